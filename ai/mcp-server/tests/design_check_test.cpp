// check_design: argument reading, the checks in their order, the request
// and the shaping of the desktop's report.
#include "ai/mcp-server/src/check/design_check.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/mcp-server/src/modeling/reference.hpp"
#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::check {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::result_text;
using test::ServerFixture;

// Shared by the refused build_direction rows below. The view covers a whole string literal, so
// data() is null-terminated and can stand as the const char* outcome of a row; a view cut out of a
// longer text would not do here.
constexpr std::string_view kDirection = "build_direction must be \"+Z\", \"-Z\", \"+X\", ... or [x, y, z]";

// These arguments fail while they are being read, before a value is trimmed or judged. The
// snake_case and camelCase spellings are one field, so giving both is a duplicate even when the
// values agree or one is blank: body_id " " next to bodyId "b0" is refused, not merged. Variant
// names must match exactly, so CNC and print-fdm both fail.
TEST(DesignCheck, ArgumentReading) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "missing field `model_id`"},
      {R"({"model_id":null})", "invalid type: null, expected a string"},
      {R"({"model_id":"m1","process":"CNC"})",
       "unknown variant `CNC`, expected one of `cnc`, `print_fdm`, `print_sla`, `injection`, `sheet_metal`, `general`"},
      {R"({"model_id":"m1","process":"print-fdm"})",
       "unknown variant `print-fdm`, expected one of `cnc`, `print_fdm`, `print_sla`, `injection`, `sheet_metal`, "
       "`general`"},
      {R"({"model_id":"m1","params":5})", "invalid type: integer `5`, expected a map"},
      {R"({"model_id":"m1","params":[]})", "invalid type: sequence, expected a map"},
      {R"({"model_id":"m1","max_issues":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"model_id":"m1","body_id":" ","bodyId":"b0"})", "duplicate field `body_id`"},
      {R"({"model_id":"m1","buildDirection":"+Z","build_direction":"+Z"})", "duplicate field `build_direction`"},
      {R"({"model_id":"m1","maxIssues":1,"max_issues":1})", "duplicate field `max_issues`"},
  };
  for (const auto& [arguments, message] : cases) f.expect_unreadable("check_design", arguments, message);
  // 2.5 is refused by its type rather than cut to 2. Just the start of the message is compared,
  // which leaves the wording after "floating point" free.
  EXPECT_TRUE(f.error_result("check_design", R"({"model_id":"m1","max_issues":2.5})")
                  .starts_with("failed to deserialize parameters: invalid type: floating point"));
  // One fixture served the whole table, and its handler would have answered a request with
  // success, so a single empty list here covers the rows above.
  EXPECT_TRUE(f.requests().empty());
}

// These arguments can be read; now the tool trims them, judges them and either sends one request
// or refuses. Two rows hold two mistakes each and so fix the order of the checks: a blank model_id
// is reported before a bad build_direction, and a bad build_direction before max_issues 0.
TEST(DesignCheck, RequestsAndRefusals) {
  struct Case {
    const char* arguments;
    const char* outcome;  // the params sent, or the refusal
  };
  // In the second row {"cnc":null} counts as the plain name cnc, " b2 " is trimmed to b2, and
  // maxIssues 3 is absent from the params because the cap shapes the answer here. A blank body_id,
  // and null for process or build_direction, count as not given; process then becomes general. The
  // unknown key build_direction_x is ignored, while nulls inside params pass through untouched.
  const Case cases[] = {
      {R"({"model_id":" m1 "})", R"({"modelId":"m1","process":"general"})"},
      {R"({"modelId":"m1","process":{"cnc":null},"params":{},"buildDirection":"up","bodyId":" b2 ","maxIssues":3})",
       R"({"bodyId":"b2","buildDirection":"up","modelId":"m1","params":{},"process":"cnc"})"},
      {R"({"model_id":"m1","process":null,"params":{"minWall":null,"x":[1]},"build_direction":[0.0,0.7071,0.7071],"body_id":" "})",
       R"({"buildDirection":[0.0,0.7071,0.7071],"modelId":"m1","params":{"minWall":null,"x":[1]},"process":"general"})"},
      {R"({"model_id":"m1","build_direction":[0,0,1],"build_direction_x":1})",
       R"({"buildDirection":[0,0,1],"modelId":"m1","process":"general"})"},
      {R"({"model_id":"m1","build_direction":null})", R"({"modelId":"m1","process":"general"})"},
      {R"({"model_id":"m1","build_direction":[0,0]})", kDirection.data()},
      {R"({"model_id":"m1","build_direction":[0,0,"1"]})", kDirection.data()},
      {R"({"model_id":"m1","build_direction":1})", kDirection.data()},
      {R"({"model_id":"m1","build_direction":true})", kDirection.data()},
      {R"({"model_id":"m1","build_direction":{"x":1}})", kDirection.data()},
      {R"({"model_id":"","build_direction":1})", "model_id is required (from lumovessa_status or list_models)"},
      {R"({"model_id":"m1","build_direction":1,"max_issues":0})", kDirection.data()},
      {R"({"model_id":"m1","max_issues":0})", "max_issues must be at least 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // A fresh server for each row keeps the recorded requests to that row, so requests[0] below is
    // its own.
    ServerFixture f;
    f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
    const auto o = f.call("check_design", c.arguments);
    const auto requests = f.requests();
    // Params are a JSON object and start with a brace; the refusal texts in the table do not, so
    // the first character picks the branch.
    if (c.outcome[0] == '{') {
      ASSERT_EQ(requests.size(), 1u);
      const JsonValue r = parse(requests[0]);
      EXPECT_EQ(*r.find("method")->as_string(), "check_design");
      // The comparison is by text, so the expected params must list their keys in alphabetical
      // order and keep the spelling of the numbers: [0,0,1] stays whole and [0.0,0.7071,0.7071]
      // keeps its 0.0.
      EXPECT_EQ(compact(*r.find("params")), c.outcome);
    } else {
      EXPECT_TRUE(requests.empty());
      // Stops the test on a missing outcome, whose text could not be read below.
      ASSERT_TRUE(o && o->is_error);
      EXPECT_EQ(result_text(o), std::string("Invalid arguments [bad_request]: ") + c.outcome);
    }
  }
}

// Builds a JSON array of n issues. The ids run from 0 to n-1, so a test can see which issues a cap
// kept, and the value has six decimals, so rounding shows. issues(0) gives []. The doubled braces
// are fmt's escape for literal ones.
std::string issues(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{}{{\"id\":{},\"value\":1.234567}}", i ? "," : "", i);
  return "[" + out + "]";
}

TEST(DesignCheck, ReportShaping) {
  const std::string next_issues =
      "2 error(s), 0 warning(s). Explain them to the user (value vs limit, where), propose fixes as apply_operations "
      "batches (change the responsible parameter/feature; use location.point in near selectors), ask before "
      "changing the design, then run check_design again.";
  const std::string next_clean = "No errors or warnings for this process. Mention any infos to the user as advice.";
  const std::string units = "mm, mm², degrees; ratios are multiples of the hole diameter / pocket width";
  {
    // 41 issues are one more than the default cap lets through, so this report is cut and the
    // rest, 41 - 40 = 1, is counted.
    const JsonValue v = parse(design_check_text(
        parse(fmt::format(R"({{"issues":{},"summary":{{"errors":2,"warnings":0,"infos":39}},"heatmap":[1],"ms":12.5}})",
                          issues(41))),
        kDefaultMaxIssues));
    EXPECT_EQ(v.find("issues")->as_array()->size(), 40u);
    // Issue 0 is still first, so the cap cuts from the end of the desktop's order. 1.234567 comes
    // out with four decimals.
    EXPECT_EQ(compact(v.find("issues")->as_array()->at(0)), R"({"id":0,"value":1.2346})");
    EXPECT_EQ(*v.find("issuesNotListed")->as_string(),
              "1 more issues (lower severity) not listed; pass max_issues to see more");
    EXPECT_EQ(v.find("heatmap"), nullptr);
    EXPECT_EQ(v.find("ms"), nullptr);
    EXPECT_EQ(*v.find("next")->as_string(), next_issues);
    EXPECT_EQ(*v.find("units")->as_string(), units);
  }
  {
    // Exactly 40 issues meet the cap without exceeding it, so no count is added. The 3 infos do
    // not bring up the error text, since errors and warnings are both 0.
    const JsonValue v = parse(design_check_text(
        parse(fmt::format(R"({{"issues":{},"summary":{{"errors":0,"warnings":0,"infos":3}}}})", issues(40))),
        kDefaultMaxIssues));
    EXPECT_EQ(v.find("issues")->as_array()->size(), 40u);
    EXPECT_EQ(v.find("issuesNotListed"), nullptr);
    EXPECT_EQ(*v.find("next")->as_string(), next_clean);
  }
  // Counts that are no whole numbers read as 0; a cap of 3 keeps the first 3.
  {
    // The string "2" and the fraction 1.5 both fall to 0, which selects the clean text. The "next"
    // that came with the reply is overwritten, and 5 - 3 = 2 issues are reported as not listed.
    const JsonValue v = parse(design_check_text(
        parse(fmt::format(R"({{"issues":{},"summary":{{"errors":"2","warnings":1.5}},"next":"x"}})", issues(5))), 3));
    EXPECT_EQ(compact(*v.find("issues")), R"([{"id":0,"value":1.2346},{"id":1,"value":1.2346},{"id":2,"value":1.2346}])");
    EXPECT_EQ(*v.find("issuesNotListed")->as_string(),
              "2 more issues (lower severity) not listed; pass max_issues to see more");
    EXPECT_EQ(*v.find("next")->as_string(), next_clean);
  }
  // A reply that is an array gets its numbers rounded and no units or next. Both sides go through
  // the same function, so the layout of the text is not fixed here.
  EXPECT_EQ(design_check_text(parse("[1.234567]"), 1), design_check_text(parse("[1.2346]"), 1));
  // Backs up the equality above, which two equally empty texts would also meet.
  EXPECT_EQ(parse(design_check_text(parse("[1.234567]"), 1)).as_array()->size(), 1u);
}

// "up" is a string, so the tool sends it on without judging it. The desktop refuses it, and its
// code and message must reach the client with a hint after them.
TEST(DesignCheck, DesktopFailuresAndCatalogue) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("error":{"code":"bad_request","message":"unknown build direction 'up'"})");
  });
  const auto o = f.call("check_design", R"({"model_id":"m1","build_direction":"up"})");
  ASSERT_TRUE(o && o->is_error);
  EXPECT_TRUE(result_text(o).starts_with("Lumovessa error [bad_request]: unknown build direction 'up'\nHint: "));

  // The registry stays in a local because the entry found in it is used down to the end of the
  // test.
  const ToolRegistry full = build_tool_registry(ToolProfile::Full);
  const ToolEntry* tool = full.find("check_design");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->definition.annotations->title, "Design check");
  EXPECT_EQ(tool->definition.annotations->read_only_hint, true);
  EXPECT_FALSE(tool->definition.annotations->destructive_hint);
  EXPECT_FALSE(tool->definition.annotations->idempotent_hint);
  const JsonValue& schema = *tool->definition.input_schema;
  EXPECT_EQ(compact(*schema.find("required")), R"(["model_id"])");
  // The process names must stand inline in the schema, with no reference for a client to resolve.
  EXPECT_EQ(schema.find("$defs"), nullptr);
  const JsonValue& process = *schema.find("properties")->find("process");
  // Same names in the same order as the unknown-variant message in ArgumentReading lists them; a
  // new process has to be added to both expectations.
  EXPECT_EQ(compact(*process.find("enum")),
            R"(["cnc","print_fdm","print_sla","injection","sheet_metal","general"])");
  EXPECT_EQ(*process.find("type")->as_string(), "string");
  // The rules and the reading of holes are in the reference topic the
  // description names.
  EXPECT_NE(tool->definition.description.find("Rules: topic \"design_check\"."), std::string::npos);
  const std::string topic = modeling::reference_text(modeling::ReferenceTopic::DesignCheck);
  EXPECT_NE(topic.find("a Ø8.6 opening is not an \"M10 tap drill\""), std::string::npos);
  EXPECT_NE(topic.find("Infos are advice, not defects."), std::string::npos);
}

}  // namespace
}  // namespace lv::mcp::check
