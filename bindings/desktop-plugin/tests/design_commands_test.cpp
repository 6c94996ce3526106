/*
 * Tests the design check and feature recognition commands on a plain plate opened in a fresh
 * state. Requests go through a Loopback on that state, and the check's reply is also compared with
 * a report obtained by calling the core directly on the same model. The refusal cases fix the
 * order of checks: arguments are read first and the model is looked up afterwards. One last test
 * skips the commands and feeds a hand-built result to the JSON writer, to reach combinations that
 * the plate does not give.
 */
#include "bindings/desktop-plugin/design_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bindings/desktop-plugin/analysis_requests.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "core/check/check_report.hpp"
#include "core/check/run/design_check.hpp"
#include "core/part/recognize/recognition_json.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

using document::testing::parse_json;
using testing::fresh_state;
using testing::reply_value;

// One 40 x 30 x 6 box with no other feature, so recognition has six flat faces to report and no
// holes, bosses, fillets or chamfers.
constexpr std::string_view kPlate = R"({"schema": "lumovessa.part/1", "name": "Plate", "units": "mm",
  "parameters": [], "features": [{"id": "f1", "type": "box", "size": [40, 30, 6], "corner": [0, 0, 0]}]})";

struct OpenPlate {
  // The state is built first because open_part adds the plate to it and returns the id that the
  // requests then use. Loopbacks are made from the same state, otherwise they would not know this
  // id.
  OpenPlate() : state(fresh_state()) {
    auto doc = part::read_part_document(parse_json(kPlate));
    EXPECT_TRUE(doc);
    id = document::testing::open_part(*state, std::move(*doc));
  }
  std::shared_ptr<document::LumovessaState> state;
  std::string id;
};

// The reply without its run time, which differs from call to call.
json::JsonValue without_ms(json::JsonValue v) {
  // The value is taken by copy, so the caller's reply keeps its "ms". as_object gives null for
  // anything but an object, which then comes back unchanged.
  if (json::JsonObject* o = v.as_object()) o->erase("ms");
  return v;
}

TEST(CheckDesignCommand, AnswersTheCoresReportWithoutAnEvent) {
  OpenPlate plate;
  Loopback loop(plate.state);
  const Reply r = loop.call("check_design", fmt::format(R"({{"modelId": "{}", "heatmap": "none"}})", plate.id));
  const json::JsonValue v = reply_value(r);
  // No process: the core checks for the general process.
  EXPECT_EQ(*v.find("process")->as_string(), "general");
  EXPECT_EQ(*v.find("processLabel")->as_string(), "General");
  EXPECT_EQ(v.find("heatmap"), nullptr);
  EXPECT_EQ(lv_json_member_names(r.json),
            (std::vector<std::string>{"modelId", "revision", "process", "processLabel", "buildDirection", "limits",
                                      "summary", "issues", "groups", "checks", "holes", "stats", "exact", "notes",
                                      "ms"}));
  // The same report as the core's for the request the reader makes.
  auto request = decode_check_args(parse_json(fmt::format(R"({{"modelId": "{}"}})", plate.id)));
  // The direct request leaves out the heatmap, while the command asked for "none". The equality
  // below therefore also shows that both lead to the same report.
  ASSERT_TRUE(request);
  auto report = check::run_design_check(*plate.state, plate.id, *request);
  ASSERT_TRUE(report);
  EXPECT_EQ(without_ms(v), without_ms(parse_json(check::write_check_report(*report))));
  // The check reads the model without changing it, so the log may hold replies but no event.
  for (const LoggedMessage& m : loop.messages()) EXPECT_NE(m.kind, LoggedMessage::Kind::Event) << m.name;
}

TEST(CheckDesignCommand, LimitsFollowTheThreeStatesOfAParam) {
  OpenPlate plate;
  Loopback loop(plate.state);
  // Takes the whole params text, so a case can pass an object, an array or null. The limit is
  // returned by value and so outlives the local reply it was found in.
  const auto min_wall = [&](std::string_view params) {
    const json::JsonValue v = reply_value(loop.call(
        "check_design", fmt::format(R"({{"modelId": "{}", "process": "cnc", "params": {}}})", plate.id, params)));
    return *v.find("limits")->find("minWall");
  };
  // An explicit null switches the limit off, and the reply still writes the member, as null.
  // Leaving the member out, as in the next case, keeps the default of the chosen process.
  const json::JsonValue off = min_wall(R"({"minWall": null})");
  EXPECT_TRUE(off.is_null());
  const json::JsonValue kept = min_wall("{}");
  EXPECT_TRUE(kept.is_number());
  EXPECT_EQ(*kept.as_f64(), *check::default_limits(check::Process::Cnc).min_wall);
  // Parameters can also be given by position; minWall is the first, so [2.5] sets it to 2.5.
  EXPECT_EQ(*min_wall("[2.5]").as_f64(), 2.5);
  // A null params counts as no parameters given, the same as {}, and not as every limit switched
  // off.
  EXPECT_EQ(min_wall("null"), kept);
}

TEST(CheckDesignCommand, RefusalsComeBeforeAnyJob) {
  OpenPlate plate;
  Loopback loop(plate.state);
  struct Case {
    std::string args;
    std::string error;  // the reply's error text (a JSON string or object)
  };
  const Case cases[] = {
      {R"({})", R"("invalid args `modelId` for command `check_design`: command check_design missing required key modelId")"},
      {R"({"modelId": 4})", ""},
      {R"({"modelId": "m1", "bodyId": 5})", ""},
      // The reader's refusal comes before the model is looked up.
      {R"({"modelId": "m9", "params": {"minWal": 1}})", ""},
      {R"({"modelId": "m9", "process": "CNC"})", ""},
      {R"({"modelId": "m9", "buildDirection": [0, 1]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Reply r = loop.call("check_design", c.args);
    EXPECT_FALSE(r.ok);
    // An empty error text means that the case checks the refusal alone; some of these replies are
    // read in detail below.
    if (!c.error.empty()) {
      EXPECT_EQ(r.json, c.error);
    }
  }
  // No model m9 is open, yet the answer is bad_request and not not_found, which shows that the
  // misspelt field was caught before the lookup.
  const json::JsonValue unknown = parse_json(loop.call("check_design", R"({"modelId": "m9", "params": {"minWal": 1}})").json);
  EXPECT_EQ(*unknown.find("code")->as_string(), "bad_request");
  EXPECT_TRUE(unknown.find("message")->as_string()->starts_with("invalid check_design request: unknown field `minWal`"));
  EXPECT_EQ(*unknown.find("hint")->as_string(), kCheckRequestHint);
  const json::JsonValue direction = parse_json(loop.call("check_design", R"({"modelId": "m9", "buildDirection": [0, 1]})").json);
  EXPECT_EQ(*direction.find("message")->as_string(),
            "invalid check_design request: data did not match any variant of untagged enum DirectionArg");
  // With valid arguments the same id now gets as far as the lookup and fails there, the
  // counterpart of the two refusals above.
  const json::JsonValue missing = parse_json(loop.call("check_design", R"({"modelId": "m9"})").json);
  EXPECT_EQ(*missing.find("code")->as_string(), "not_found");
}

TEST(RecognizeFeaturesCommand, AnswersTheRecognitionOfAPart) {
  OpenPlate plate;
  Loopback loop(plate.state);
  // A null bodyId is taken as absent, so the answer covers the part's whole list of bodies.
  const Reply r = loop.call("recognize_features", fmt::format(R"({{"modelId": "{}", "bodyId": null}})", plate.id));
  const json::JsonValue v = reply_value(r);
  EXPECT_EQ(lv_json_member_names(r.json),
            (std::vector<std::string>{"modelId", "revision", "exact", "bodies", "notes"}));
  const json::JsonArray& bodies = *v.find("bodies")->as_array();
  ASSERT_EQ(bodies.size(), 1u);
  // Empty lists are written; a box has six planes and nothing else.
  for (std::string_view key : {"holes", "bosses", "fillets", "chamfers"}) {
    // Stops the test if the key is missing, since the next line reads through the pointer.
    ASSERT_NE(bodies[0].find(key), nullptr) << key;
    EXPECT_TRUE(bodies[0].find(key)->as_array()->empty()) << key;
  }
  EXPECT_EQ(bodies[0].find("planes")->as_array()->size(), 6u);
  // The count of omitted planes is written just when some were left out; the hand-built result in
  // the next test has 3 and does show it.
  EXPECT_EQ(bodies[0].find("planesOmitted"), nullptr);
  EXPECT_EQ(bodies[0].find("threads"), nullptr);

  // A body id of the right type that the part lacks is not_found, while the number 0 further down
  // is refused as an argument.
  const json::JsonValue unknown_body =
      parse_json(loop.call("recognize_features", fmt::format(R"({{"modelId": "{}", "bodyId": "b7"}})", plate.id)).json);
  EXPECT_EQ(*unknown_body.find("code")->as_string(), "not_found");
  EXPECT_FALSE(loop.call("recognize_features", R"({"modelId": "m1", "bodyId": 0})").ok);
  for (const LoggedMessage& m : loop.messages()) EXPECT_NE(m.kind, LoggedMessage::Kind::Event) << m.name;
}

// The reply's omission rules on a result no real body gives at once.
TEST(RecognizeFeaturesCommand, WritesTheOmissionRules) {
  using namespace part::recognize;
  // Built by hand and passed straight to the writer, so no model or kernel takes part. The
  // revision is left unset, which is why the expected member names below lack it.
  RecognitionResult result;
  result.model_id = "m2";
  BodyFeatures body;
  body.body_id = "b0";
  body.faces = 9;
  RecognizedHole hole;
  hole.id = "h1";
  // The standard, size and fit are empty here and must vanish from the text, not appear as null.
  hole.wizard = HoleWizardRef{.feature = "f2", .kind = "simple", .standard = {}, .size = {}, .fit = {}, .role = "drill", .callout = {"Ø6"}};
  body.holes.push_back(hole);
  RecognizedFillet unmeasured;
  unmeasured.id = "r1";
  RecognizedFillet infinite;
  infinite.id = "r2";
  // JSON has no infinity, so a radius that was set but is not finite is written as null. The
  // fillet before it has no radius set, and there the member is left out.
  infinite.radius = std::numeric_limits<double>::infinity();
  body.fillets = {unmeasured, infinite};
  body.planes_omitted = 3;
  result.bodies.push_back(body);
  const std::string text = recognition_text(result);
  const json::JsonValue v = parse_json(text);
  EXPECT_EQ(lv_json_member_names(text), (std::vector<std::string>{"modelId", "exact", "bodies", "notes"}));
  const json::JsonValue& b = (*v.find("bodies")->as_array())[0];
  EXPECT_EQ(*b.find("planesOmitted")->as_f64(), 3.0);
  EXPECT_EQ(b.find("threads"), nullptr);
  const json::JsonValue& wizard = *(*b.find("holes")->as_array())[0].find("wizard");
  EXPECT_EQ(wizard.find("standard"), nullptr);
  const json::JsonArray& fillets = *b.find("fillets")->as_array();
  EXPECT_EQ(fillets[0].find("radius"), nullptr);
  ASSERT_NE(fillets[1].find("radius"), nullptr);
  EXPECT_TRUE(fillets[1].find("radius")->is_null());
  // Searched in the raw text because parsing would hide the order of the members; the match also
  // shows that Ø is written as it is and not as an escape.
  EXPECT_NE(text.find(R"("wizard":{"feature":"f2","kind":"simple","role":"drill","callout":["Ø6"]})"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace lv::desktop_plugin
