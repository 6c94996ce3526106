// measure: argument reading (forms, aliases, member order, messages), the
// choice between explicit entities and the user's selection, the checks
// that send nothing, the requests and the rounded answer.
#include "ai/mcp-server/src/measure/measure_tool.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::measure {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::result_text;
using test::ServerFixture;

// The text an answer must carry under `units`. AnswerAndFailures compares it byte for byte, the
// superscript characters included.
constexpr std::string_view kUnits = "lengths mm, areas mm², volumes mm³, angles degrees";

// Every row must fail while the arguments are being read, before the tool looks at what they mean.
// An entity may come as an object or as an array of kind, body_id, id, point and model_id in that
// order, so an empty array is refused at length 0 and a sixth element is one too many. Ids must be
// whole numbers from 0 to 4294967295: 4294967296 is refused for its range, and 3.0 for its type
// although its value is whole.
TEST(MeasureTool, ArgumentReading) {
  ServerFixture f;
  // The server is ready to answer, so an empty request list at the end shows that the refusal came
  // first and not that there was nobody to ask.
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  // The first failure met decides the message, so several rows hold two faults to pin down the
  // order. In `{"kind":"x","body_id":5}` the body_id is reported although kind is written first.
  // `bodyId` sorts before `body_id` because `I` is 0x49 and `_` is 0x5F; the second spelling is
  // then a duplicate, and a null under the first spelling still counts as having been given.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"modelId":"m1","model_id":"m1"})", "duplicate field `model_id`"},
      {R"({"modelId":null,"model_id":"m1"})", "duplicate field `model_id`"},
      {R"({"model_id":5})", "invalid type: integer `5`, expected a string"},
      {R"({"a":{"body_id":"b0"}})", "missing field `kind`"},
      {R"({"a":{"kind":"vertex"}})", "unknown variant `vertex`, expected one of `face`, `edge`, `body`, `point`"},
      {R"({"a":{"kind":"Face"}})", "unknown variant `Face`, expected one of `face`, `edge`, `body`, `point`"},
      {R"({"a":[]})", "invalid length 0, expected struct EntityArg with 5 elements"},
      {R"({"a":["face","b0",1,null,"m1",6]})", "invalid length 6, expected fewer elements in array"},
      {R"({"a":"face"})", "invalid type: string \"face\", expected struct EntityArg"},
      {R"({"a":{"kind":"face","id":-1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"a":{"kind":"face","id":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"a":{"kind":"face","id":3.0}})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"a":{"kind":"face","id":"7"}})", "invalid type: string \"7\", expected u32"},
      {R"({"a":{"kind":"point","point":[1,2]}})", "invalid length 2, expected an array of length 3"},
      {R"({"a":{"kind":"point","point":[1,2,3,4]}})", "invalid length 4, expected fewer elements in array"},
      {R"({"a":{"kind":"point","point":[1,"2",3]}})", "invalid type: string \"2\", expected f64"},
      // Members are examined in byte order of their names.
      {R"({"a":{"kind":"x","body_id":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"a":{"kind":"x"},"model_id":5})", "unknown variant `x`, expected one of `face`, `edge`, `body`, `point`"},
      {R"({"a":{"kind":"body","bodyId":"b0","body_id":5}})", "duplicate field `body_id`"},
      // The duplicate is found before either value is read.
      {R"({"a":{"kind":"body","bodyId":5,"body_id":"b0"}})", "duplicate field `body_id`"},
  };
  for (const auto& [arguments, message] : refused) f.expect_unreadable("measure", arguments, message);
  EXPECT_TRUE(f.requests().empty());
}

// Follows accepted arguments through to the request. Either spelling of a name goes out in
// camelCase, point coordinates go out as floating point (1 becomes 1.0), and members the tool
// doesn't know, such as `face` and `units` here, are dropped. A body id is sent as written, so `
// b0 ` keeps its spaces.
TEST(MeasureTool, ExplicitEntitiesSent) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{"exact":true})"); });
  struct Case {
    const char* arguments;
    // Compact text with the members in name order, whatever order the arguments used.
    const char* params;
  };
  const Case cases[] = {
      {R"({"model_id":"m1","a":{"kind":"face","bodyId":"b0","id":4294967295}})",
       R"({"a":{"bodyId":"b0","id":4294967295,"kind":"face"},"modelId":"m1"})"},
      // The entity's own model serves when the tool's is not given; b's never does.
      {R"({"a":{"kind":"body","body_id":" b0 ","modelId":"m2","face":3},"b":{"kind":"point","point":[1,2.5,-3],"model_id":"m3"},"units":"in"})",
       R"({"a":{"bodyId":" b0 ","kind":"body","modelId":"m2"},"b":{"kind":"point","modelId":"m3","point":[1.0,2.5,-3.0]},"modelId":"m2"})"},
      // The array form; every field given is sent, whatever the kind.
      {R"({"modelId":"","a":["edge","b1",0,[0,0,0]]})",
       R"({"a":{"bodyId":"b1","id":0,"kind":"edge","point":[0.0,0.0,0.0]},"modelId":""})"},
  };
  for (const Case& c : cases) f.text("measure", c.arguments);
  const auto requests = f.requests();
  // One fixture serves all the calls, so requests are paired with cases by position. A case that
  // sent nothing or sent twice would shift the rest, and the loop would index past `cases`; hence
  // the assertion that stops the test.
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(cases[i].arguments);
    // Kept in a named value because `find` returns pointers into it, and two checks use them.
    const JsonValue r = parse(requests[i]);
    EXPECT_EQ(*r.find("method")->as_string(), "measure");
    EXPECT_EQ(compact(*r.find("params")), cases[i].params);
  }
}

// These arguments read without error but make no sense together, so the refusal is a tool result
// with the code bad_request instead of a reading error. The prefix `a:` or `b:` names the entity
// at fault. A body_id of blanks counts as missing, and a model given only on b does not satisfy
// the need for one.
TEST(MeasureTool, ChecksSendNothing) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  const std::pair<const char*, const char*> cases[] = {
      {R"({"model_id":"m1","b":{"kind":"body","body_id":"b0"}})",
       "give a (and optionally b), or neither to measure the selection"},
      {R"({"a":{"kind":"body","body_id":"b0"},"b":{"kind":"body","body_id":"b0","model_id":"m1"}})",
       "model_id is required when a is given"},
      {R"({"model_id":"m1","a":{"kind":"face","body_id":"  ","id":3}})",
       "a: a face or edge needs body_id and id (from get_selection)"},
      {R"({"model_id":"m1","a":{"kind":"edge","body_id":"b0"}})",
       "a: a face or edge needs body_id and id (from get_selection)"},
      {R"({"model_id":"m1","a":{"kind":"body"}})", "a: a body needs body_id"},
      {R"({"model_id":"m1","a":{"kind":"body","body_id":"b0"},"b":{"kind":"point"}})",
       "b: a point needs point: [x, y, z] (mm)"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments);
    const auto o = f.call("measure", arguments);
    // `result_text` needs a result to read, so a missing one ends the test here.
    ASSERT_TRUE(o && o->is_error);
    EXPECT_EQ(result_text(o), std::string("Invalid arguments [bad_request]: ") + message);
  }
  EXPECT_TRUE(f.requests().empty());
}

// With neither a nor b given, or both null, the tool first asks for the selection and then
// measures it. Each row fixes what is selected and expects either the second request or a refusal
// after the first.
TEST(MeasureTool, TheUsersSelection) {
  struct Case {
    const char* arguments;
    const char* selection;
    const char* outcome;  // the measure params, or the refusal
  };
  // Items are copied member by member, so `extra` is dropped, and a vertex turned into a body
  // loses its id 3.5. The number of items is tested before their shape: three bare numbers are
  // refused for being three. A result that is no object counts as an empty selection. Some item
  // must name a model even when the argument does: m5 passes because the edge names m1, while m1
  // alone is refused when no item has a modelId.
  const Case cases[] = {
      {"{}", R"({"items":[{"kind":"face","bodyId":"b0","id":7,"modelId":"m1","extra":1}]})",
       R"({"a":{"bodyId":"b0","id":7,"kind":"face","modelId":"m1"},"modelId":"m1"})"},
      // A vertex is measured as its body; the argument's model wins at the top.
      {R"({"model_id":"m5","a":null,"b":null})",
       R"({"items":[{"kind":"vertex","bodyId":"b2","id":3.5},{"kind":"edge","bodyId":"b1","id":2,"modelId":"m1"}]})",
       R"({"a":{"bodyId":"b2","kind":"body"},"b":{"bodyId":"b1","id":2,"kind":"edge","modelId":"m1"},"modelId":"m5"})"},
      {"{}", R"({"items":[]})",
       "nothing is selected: ask the user to click one or two faces/edges in Lumovessa (Ctrl/Cmd-click for a second), "
       "or pass a and b"},
      {"{}", "[1,2,3]",
       "nothing is selected: ask the user to click one or two faces/edges in Lumovessa (Ctrl/Cmd-click for a second), "
       "or pass a and b"},
      {"{}", R"({"items":[1,2,3]})", "3 items are selected; measure takes one or two: pass a and b explicitly"},
      {R"({"model_id":"m1"})", R"({"items":[{"kind":"face","bodyId":"b0","id":1}]})",
       "the selection has no modelId"},
      // The selection passes, the entity check refuses the selected face of an empty body id.
      {"{}", R"({"items":[{"kind":"face","bodyId":"","id":1,"modelId":"m1"}]})",
       "a: a face or edge needs body_id and id (from get_selection)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    // A new fixture for each row restarts the request numbering, which the expected `"id":1` below
    // relies on.
    ServerFixture f;
    // The handler captures its own copy as a std::string, which also lets the literal in front be
    // joined to it with `+`.
    const std::string selection = c.selection;
    f.serve([selection](const std::string& method, const JsonValue&) {
      return method == "get_selection" ? R"("result":)" + selection : std::string(R"("result":{"area":1.23456})");
    });
    const auto o = f.call("measure", c.arguments);
    const auto requests = f.requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(compact(parse(requests[0])), R"({"id":1,"method":"get_selection","params":{}})")
        << requests[0];
    // Expected params are a JSON object and the refusals are sentences, so the first character
    // tells the two kinds of row apart.
    if (c.outcome[0] == '{') {
      ASSERT_EQ(requests.size(), 2u);
      EXPECT_EQ(compact(*parse(requests[1]).find("params")), c.outcome);
      EXPECT_FALSE(o->is_error);
    } else {
      // Exactly one request: the selection was read, but no measure call followed.
      EXPECT_EQ(requests.size(), 1u);
      ASSERT_TRUE(o && o->is_error);
      EXPECT_EQ(result_text(o), std::string("Invalid arguments [bad_request]: ") + c.outcome);
    }
  }
}

// Numbers are rounded to four decimals at every depth: 12.34567 gives 12.3457, 0.00005 gives
// 0.0001, and -0.00001 gives 0.0 without a minus sign. Integers such as 7 stay integers. The
// server's own `units` value is replaced.
TEST(MeasureTool, AnswerAndFailures) {
  const JsonValue answer = parse(measurement_text(
      parse(R"({"a":12.34567,"b":0.00005,"c":-2.71828,"d":-0.00001,"n":7,"units":"in","p":[1.23456,2]})")));
  EXPECT_EQ(compact(answer),
            R"({"a":12.3457,"b":0.0001,"c":-2.7183,"d":0.0,"n":7,"p":[1.2346,2],"units":")" + std::string(kUnits) +
                "\"}");
  // An array at the top is rounded too. Comparing two calls tests this without fixing the layout
  // of the text.
  EXPECT_EQ(measurement_text(parse("[1.23456]")), measurement_text(parse("[1.2346]")).substr(0));
  EXPECT_EQ(measurement_text(parse("\"x\"")), "\"x\"");

  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("error":{"code":"not_found","message":"no model 'm9'"})");
  });
  // The entity is complete, so it passes the tool's checks and the failure shown is the server's.
  // Its code appears in the heading and a hint follows on a second line.
  const auto failed = f.call("measure", R"({"model_id":"m9","a":{"kind":"body","body_id":"b0"}})");
  ASSERT_TRUE(failed && failed->is_error);
  EXPECT_EQ(result_text(failed),
            "Lumovessa error [not_found]: no model 'm9'\nHint: Check the path or id. For files use an absolute path "
            "that exists; for models call list_models to get valid model ids.");
}

// Checks what a client is told about the tool, which has to agree with what the reader accepts.
TEST(MeasureTool, Catalogue) {
  const ToolRegistry full = build_tool_registry(ToolProfile::Full);
  const ToolEntry* tool = full.find("measure");
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->definition.annotations->title, "Measure");
  EXPECT_EQ(tool->definition.annotations->read_only_hint, true);
  EXPECT_FALSE(tool->definition.annotations->destructive_hint);
  EXPECT_FALSE(tool->definition.annotations->idempotent_hint);
  EXPECT_TRUE(tool->definition.description.starts_with("Measure with the kernel: "));
  EXPECT_TRUE(tool->definition.description.ends_with("Values measured on a display mesh are marked approximate."));
  const JsonValue& schema = *tool->definition.input_schema;
  // No argument is required, since a call with `{}` measures the selection.
  EXPECT_EQ(schema.find("required"), nullptr);
  EXPECT_EQ(schema.find("properties")->find("model_id")->find("default"), nullptr);
  EXPECT_EQ(schema.find("properties")->find("a")->find("default"), nullptr);
  const JsonValue& entity = *schema.find("$defs")->find("EntityArg");
  // Only kind is needed in the schema; which other members are needed depends on the kind and is
  // left to the checks that ChecksSendNothing covers.
  EXPECT_EQ(compact(*entity.find("required")), R"(["kind"])");
  EXPECT_EQ(entity.find("properties")->find("model_id")->find("default"), nullptr);
  const JsonValue& point = *entity.find("properties")->find("point");
  // Both limits are 3, matching the reader, which refuses points of two and of four numbers.
  EXPECT_EQ(compact(*point.find("minItems")), "3");
  EXPECT_EQ(compact(*point.find("maxItems")), "3");
  EXPECT_EQ(compact(*entity.find("properties")->find("kind")),
            R"({"description":"face, edge (with body_id, id), body (with body_id) or point (with point).",)"
            R"("enum":["face","edge","body","point"],"type":"string"})");
  // The variants are written out under `kind` itself, so no separate definition may remain.
  EXPECT_EQ(schema.find("$defs")->find("EntityKind"), nullptr);
}

}  // namespace
}  // namespace lv::mcp::measure
