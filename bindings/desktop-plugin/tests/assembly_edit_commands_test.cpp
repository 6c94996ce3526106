// The assembly commands that edit, solve and analyse, over the loopback on
// real assemblies: events only after committed changes and before the
// reply, the binding's refusals before any job, and the reply forms.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bindings/desktop-plugin/assembly_commands.hpp"
#include "bindings/desktop-plugin/loopback.hpp"
#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/tests/command_fixture.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

using document::testing::parse_json;
using testing::fresh_state;
using testing::reply_value;
using testing::TempFolder;

// A fixed box from a part file and a free embedded box 20 mm along x.
struct Rig {
  // The initialisers run in declaration order: folder, state, loop, then id. The loopback and the
  // opened assembly therefore share one state, and id comes last because opening needs both the
  // folder and the state.
  Rig() : state(fresh_state()), loop(state), id(testing::open_two_boxes(*state, folder)) {}
  // Puts the model id first and appends members verbatim inside the object, so a non-empty members
  // text must begin with its own comma: `, "ops": []` gives {"modelId": "...", "ops": []}.
  Reply call(std::string_view name, std::string_view members) {
    return loop.call(std::string(name), fmt::format(R"({{"modelId": "{}"{}}})", id, members));
  }
  // Counts the events logged since the last clear_messages; replies in the same log are skipped.
  // Tests clear the log after the fixture is built, so the count starts from zero.
  std::size_t events() const {
    std::size_t n = 0;
    for (const LoggedMessage& m : loop.messages()) n += m.kind == LoggedMessage::Kind::Event ? 1 : 0;
    return n;
  }
  // Asks through get_assembly, which adds a reply to the log but no event, so it can be called
  // between two events() checks without upsetting them.
  double revision() {
    return *reply_value(loop.call("get_assembly", fmt::format(R"({{"modelId": "{}"}})", id)))
                .find("report")
                ->find("revision")
                ->as_f64();
  }
  TempFolder folder{"asmedit"};
  std::shared_ptr<document::LumovessaState> state;
  Loopback loop;
  std::string id;
};

// For refusals in either form: the result is a JSON object for an error with code and message, or
// a plain JSON string for a binding refusal. Looking up "message" makes sense just for the object
// form.
json::JsonValue error_of(const Reply& reply) {
  EXPECT_FALSE(reply.ok) << reply.json;
  return parse_json(reply.json);
}

TEST(AssemblyEditCommands, NewAssemblyAnnouncesItBeforeItsReply) {
  Loopback loop(fresh_state());
  // A missing name and a name of blanks both end as the default "Assembly".
  for (std::string_view args : {"{}", R"({"name": "   "})"}) {
    SCOPED_TRACE(args);
    // Both rounds use one loopback, so without this the second round would find four messages
    // instead of two.
    loop.clear_messages();
    const Reply created = loop.call("new_assembly", std::string(args));
    const json::JsonValue v = reply_value(created);
    EXPECT_EQ(lv_json_member_names(created.json), (std::vector<std::string>{"modelId", "document", "report"}));
    EXPECT_EQ(*v.find("document")->find("name")->as_string(), "Assembly");
    EXPECT_EQ(*v.find("document")->find("units")->as_string(), "mm");
    const std::vector<LoggedMessage> log = loop.messages();
    // Stops before log[0] and log[1] are read. The order matters as well as the number: a listener
    // hears of the new model before the caller gets its reply.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, kModelChangedEvent);
    EXPECT_EQ(*parse_json(log[0].json).find("modelId")->as_string(), *v.find("modelId")->as_string());
    EXPECT_EQ(parse_json(log[0].json).find("source"), nullptr);
    EXPECT_EQ(log[1].kind, LoggedMessage::Kind::Reply);
  }
}

TEST(AssemblyEditCommands, TransactionsStrictAndLenient) {
  Rig rig;
  rig.loop.clear_messages();
  const std::string good = R"({"op": "rename_assembly", "name": "Rig"})";
  const std::string bad = R"({"op": "remove_component", "id": "c9"})";
  // "ops" must be an array.
  EXPECT_FALSE(rig.call("apply_assembly_operations", R"(, "ops": {})").ok);
  EXPECT_FALSE(rig.call("apply_assembly_operations", R"(, "ops": "x")").ok);
  EXPECT_FALSE(rig.call("apply_assembly_operations", R"(, "ops": [], "strict": "no")").ok);
  // Strict by default: the second op fails, nothing applies, no event.
  const json::JsonValue strict =
      error_of(rig.call("apply_assembly_operations", fmt::format(R"(, "ops": [{}, {}])", good, bad)));
  // Operation indexes count from zero, so the failing second operation is "op 1" in the message
  // and 1 in opIndex.
  EXPECT_TRUE(strict.find("message")->as_string()->starts_with("op 1: ")) << *strict.find("message")->as_string();
  EXPECT_EQ(*strict.find("hint")->as_string(), "nothing was applied; fix this op and resend the whole transaction");
  EXPECT_EQ(*strict.find("opIndex")->as_f64(), 1.0);
  EXPECT_EQ(rig.events(), 0u);
  // The valid rename came first in the list, so an unchanged revision shows that it was dropped
  // along with the failing operation.
  EXPECT_EQ(rig.revision(), 1.0);
  // Lenient: the failure listed, the rest applied and announced.
  const Reply lenient =
      rig.call("apply_assembly_operations", fmt::format(R"(, "ops": [{}, {}], "strict": false)", good, bad));
  const json::JsonValue v = reply_value(lenient);
  EXPECT_EQ(lv_json_member_names(lenient.json),
            (std::vector<std::string>{"document", "report", "applied", "opErrors", "committed", "dryRun"}));
  EXPECT_EQ(*v.find("applied")->as_f64(), 1.0);
  ASSERT_EQ(v.find("opErrors")->as_array()->size(), 1u);
  EXPECT_EQ(*(*v.find("opErrors")->as_array())[0].find("opIndex")->as_f64(), 1.0);
  EXPECT_EQ(*v.find("committed")->as_bool(), true);
  EXPECT_EQ(rig.events(), 1u);
  // The same rename again changes nothing: not committed, no event; a dry
  // run neither.
  const json::JsonValue same = reply_value(rig.call("apply_assembly_operations", fmt::format(R"(, "ops": [{}])", good)));
  // The name is already "Rig" after the lenient call, so the operation is valid but leaves the
  // document equal to what it was.
  EXPECT_EQ(*same.find("committed")->as_bool(), false);
  const json::JsonValue dry = reply_value(rig.call(
      "apply_assembly_operations", R"(, "ops": [{"op": "rename_assembly", "name": "Trial"}], "dryRun": true)"));
  // A dry run answers with the document as it would become, while the event count and revision
  // below show that none of it was kept.
  EXPECT_EQ(*dry.find("document")->find("name")->as_string(), "Trial");
  EXPECT_EQ(*dry.find("dryRun")->as_bool(), true);
  EXPECT_EQ(*dry.find("committed")->as_bool(), false);
  EXPECT_EQ(rig.events(), 1u);
  // The assembly started at 1 and the lenient call is the one commit in this test, so the strict
  // failure, the repeated rename and the dry run add nothing.
  EXPECT_EQ(rig.revision(), 2.0);
}

TEST(AssemblyEditCommands, SolveReadsTheDragInBothFormsAndChangesNothing) {
  Rig rig;
  rig.loop.clear_messages();
  const Reply object =
      rig.call("solve_assembly", R"(, "drag": {"component": "c2", "grab": [20, 0, 0], "target": [25, 1, 2]})");
  // The array gives component, grab and target by position. Writing 2.0 here against 2 in the
  // object also shows that the two number forms are read alike.
  const Reply array = rig.call("solve_assembly", R"(, "drag": ["c2", [20, 0, 0], [25, 1, 2.0]])");
  EXPECT_EQ(reply_value(object), reply_value(array));
  // The matrix row by row: rotation, translation at 3, 7 and 11, last row
  // 0, 0, 0, 1.
  const json::JsonValue solved = reply_value(object);
  const json::JsonArray& transforms = *solved.find("transforms")->as_array();
  bool seen = false;
  for (const json::JsonValue& t : transforms) {
    if (*t.find("componentId")->as_string() != "c2") continue;
    seen = true;
    const json::JsonArray& m = *t.find("matrix")->as_array();
    // The checks below index up to 15, so a shorter matrix must end the test here.
    ASSERT_EQ(m.size(), 16u);
    // The translation is the placement's position (written rounded); the
    // grabbed point, the component's origin, lands on the target.
    const json::JsonArray& position = *t.find("transform")->find("position")->as_array();
    const std::array<double, 3> target{25, 1, 2};
    for (std::size_t row = 0; row < 3; ++row) {
      // The two tolerances answer different questions: 1e-9 is for two writings of the same
      // placement, 1e-3 for how closely the solver reaches the target. For row 1 this compares
      // m[7] with position[1] and then with the target's 1.
      EXPECT_NEAR(*m[row * 4 + 3].as_f64(), *position[row].as_f64(), 1e-9);
      EXPECT_NEAR(*m[row * 4 + 3].as_f64(), target[row], 1e-3);
    }
    for (std::size_t i : {12, 13, 14}) EXPECT_EQ(*m[i].as_f64(), 0.0);
    EXPECT_EQ(*m[15].as_f64(), 1.0);
  }
  // Without this a reply that left out c2 would pass, as the loop would have checked nothing.
  EXPECT_TRUE(seen);
  struct Case {
    std::string drag;
    std::string message;  // empty: a binding refusal (a JSON string)
  };
  // The first five have the wrong shape: an extra member, an extra array element, too few
  // coordinates, too many, and no target. The last two are well formed, so they get as far as the
  // assembly and are refused for the component they name.
  const Case cases[] = {
      {R"({"component": "c2", "grab": [20, 0, 0], "target": [25, 0, 0], "speed": 1})", ""},
      {R"(["c2", [20, 0, 0], [25, 0, 0], 1])", ""},
      {R"({"component": "c2", "grab": [20, 0], "target": [25, 0, 0]})", ""},
      {R"({"component": "c2", "grab": [20, 0, 0, 0], "target": [25, 0, 0]})", ""},
      {R"({"component": "c2", "grab": [20, 0, 0]})", ""},
      {R"({"component": "c9", "grab": [0, 0, 0], "target": [1, 0, 0]})", "no component 'c9'"},
      {R"({"component": "c1", "grab": [0, 0, 0], "target": [1, 0, 0]})",
       "component 'c1' is fixed and cannot be dragged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    const Reply r = rig.call("solve_assembly", fmt::format(R"(, "drag": {})", c.drag));
    ASSERT_FALSE(r.ok);
    // The expected prefix starts with a quote because a binding refusal is a bare JSON string; the
    // other refusals are objects and have to be parsed to reach the message.
    if (c.message.empty()) {
      EXPECT_TRUE(r.json.starts_with(R"("invalid args `drag` for command `solve_assembly`: )")) << r.json;
    } else {
      EXPECT_EQ(*parse_json(r.json).find("message")->as_string(), c.message);
    }
  }
  EXPECT_EQ(rig.events(), 0u);
  EXPECT_EQ(rig.revision(), 1.0);
}

TEST(AssemblyEditCommands, AnalysisCommandsReadAndChangeNothing) {
  Rig rig;
  rig.loop.clear_messages();
  // mate_options without "b": the binding's refusal.
  const Reply no_b = rig.call("mate_options", R"(, "a": {"component": "c1"})");
  ASSERT_FALSE(no_b.ok);
  EXPECT_TRUE(no_b.json.starts_with(R"("invalid args `b` for command `mate_options`)")) << no_b.json;
  // components null is absent; pairs and contacts are always arrays.
  const json::JsonValue all = reply_value(rig.call("check_interference", ""));
  json::JsonValue nulled = reply_value(rig.call("check_interference", R"(, "components": null)"));
  EXPECT_TRUE(all.find("pairs")->is_array());
  EXPECT_TRUE(all.find("contacts")->is_array());
  // Two components make a single pair.
  EXPECT_EQ(*all.find("checkedPairs")->as_f64(), 1.0);
  json::JsonValue all_without_ms = all;
  // "ms" can differ between two runs of the same check, so it is removed from both sides before
  // they are compared.
  all_without_ms.as_object()->erase("ms");
  nulled.as_object()->erase("ms");
  EXPECT_EQ(all_without_ms, nulled);
  // An empty list is a real selection of no components, unlike null, and so leaves no pair to
  // check.
  const json::JsonValue none = reply_value(rig.call("check_interference", R"(, "components": [])"));
  EXPECT_EQ(*none.find("checkedPairs")->as_f64(), 0.0);
  EXPECT_FALSE(rig.call("check_interference", R"(, "components": [1])").ok);
  EXPECT_EQ(*error_of(rig.call("check_interference", R"(, "components": ["c1", "c9"])")).find("message")->as_string(),
            "no component 'c9'");
  // The bill: "top" by default, no density, excluded or depth-0 level.
  const Reply bom = rig.call("assembly_bom", "");
  const json::JsonValue b = reply_value(bom);
  EXPECT_EQ(*b.find("structure")->as_string(), "top");
  EXPECT_EQ(b.find("density"), nullptr);
  EXPECT_EQ(b.find("excluded"), nullptr);
  ASSERT_FALSE(b.find("items")->as_array()->empty());
  for (const json::JsonValue& row : *b.find("items")->as_array()) EXPECT_EQ(row.find("level"), nullptr);
  // An integer is accepted as a density, whereas the text "7.8" in the refusals below is not
  // converted.
  EXPECT_EQ(*reply_value(rig.call("assembly_bom", R"(, "structure": "flat", "density": 7)")).find("structure")->as_string(),
            "flat");
  for (std::string_view refused : {R"(, "structure": "Indented")", R"(, "structure": 1)", R"(, "density": "7.8")"}) {
    SCOPED_TRACE(refused);
    const Reply r = rig.call("assembly_bom", refused);
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.json.starts_with(R"("invalid args)")) << r.json;
  }
  EXPECT_EQ(rig.events(), 0u);
  // Still the revision the assembly was opened with, after the refusals and the successful
  // analyses alike.
  EXPECT_EQ(rig.revision(), 1.0);
}

}  // namespace
}  // namespace lv::desktop_plugin
