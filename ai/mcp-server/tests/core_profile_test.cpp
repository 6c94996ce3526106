// The core tool profile: the operation normalizer, add_feature's rewrite,
// and calls through the core server and a scripted desktop (the fetch
// before part edits, the no-body refusal, decorated failures, the short
// get_part), and the fifteen tools it lists.
#include "ai/mcp-server/src/profile/core_profile.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/mcp-server/src/profile/failure_hints.hpp"
#include "ai/mcp-server/src/profile/operation_normalizer.hpp"
#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::result_text;
using test::ServerFixture;

// Every text of a result, as the AI client reads it.
std::string all_text(const protocol::ToolOutcome& o) { return o ? join_text_items(o->content) : std::string(); }

// Each batch is rewritten in place, compared as compact JSON text, then rewritten again. One table
// covers the separate rules (moving fields into the feature, other names for hole points, the
// symmetric shortcut, the first solid's "add"), because they act on the same batch and can affect
// each other.
TEST(OperationNormalizer, Table) {
  struct Case {
    // Must be a JSON array, since the loop dereferences as_array(). Elements need not be objects:
    // the bare 7 in one batch has to come through unchanged.
    const char* batch;
    // Whether the part already has a body before the batch runs. Only with false may a solid lose
    // its "add"; the last row has the same kind of extrude with true and keeps it.
    bool has_body;
    // Compared character for character, so keys are written in alphabetical order ("feature"
    // before "op") whatever order the batch used.
    const char* expected;
  };
  // Symmetric x=30, y="h/2" gives the corners (-x,-y), (x,-y), (x,y), (-x,y) and replaces points
  // already given. The negated number turns into a double (-30.0, and -0.0 for 0) while the
  // positive one stays as written. With x alone, or with an array, nothing is expanded. Another
  // name for the points is taken only when "points" is absent, and then just one: "holes" is used
  // and "positions" stays behind. An operation or target beside a missing or non-object feature is
  // dropped.
  const Case cases[] = {
      // operation and target move into the feature; the feature's own value wins.
      {R"([{"op":"add_feature","operation":"cut","feature":{"type":"extrude"}}])", true,
       R"([{"feature":{"operation":"cut","type":"extrude"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","target":"b1","feature":{"type":"fillet","target":"b0"}}])", true,
       R"([{"feature":{"target":"b0","type":"fillet"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","operation":"cut","target":"b0","feature":"e1"}])", true,
       R"([{"feature":"e1","op":"add_feature"}])"},
      {R"([{"op":"add_feature","operation":"cut"}])", true, R"([{"op":"add_feature"}])"},
      // Other elements are not touched.
      {R"([{"op":"Add_feature","operation":"cut"},7,{"op":"update_feature","operation":"cut"}])", true,
       R"([{"op":"Add_feature","operation":"cut"},7,{"op":"update_feature","operation":"cut"}])"},
      // Hole positions under other names, and the symmetric shortcut.
      {R"([{"op":"add_feature","feature":{"type":"hole","centers":[[1,2]]}}])", true,
       R"([{"feature":{"points":[[1,2]],"type":"hole"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","feature":{"type":"hole","points":[[0,0]],"centers":[[1,2]]}}])", true,
       R"([{"feature":{"centers":[[1,2]],"points":[[0,0]],"type":"hole"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","feature":{"type":"hole","holes":[[1,1]],"positions":[[2,2]]}}])", true,
       R"([{"feature":{"points":[[1,1]],"positions":[[2,2]],"type":"hole"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","feature":{"type":"hole","points":[[0,0]],"symmetric":{"x":30,"y":"h/2"}}}])", true,
       R"x([{"feature":{"points":[[-30.0,"-(h/2)"],[30,"-(h/2)"],[30,"h/2"],[-30.0,"h/2"]],"type":"hole"},)x"
       R"("op":"add_feature"}])"},
      {R"([{"op":"add_feature","feature":{"type":"hole","symmetric":{"x":0,"y":2.5}}}])", true,
       R"([{"feature":{"points":[[-0.0,-2.5],[0,-2.5],[0,2.5],[-0.0,2.5]],"type":"hole"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","feature":{"type":"hole","symmetric":{"x":30}}}])", true,
       R"([{"feature":{"symmetric":{"x":30},"type":"hole"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","feature":{"type":"hole","symmetric":[30,20]}}])", true,
       R"([{"feature":{"symmetric":[30,20],"type":"hole"},"op":"add_feature"}])"},
      // The first solid of an empty part loses "add" only.
      {R"([{"op":"add_feature","feature":{"type":"sketch","operation":"add"}},)"
       R"({"op":"add_feature","feature":{"type":"extrude","operation":"add"}},)"
       R"({"op":"add_feature","feature":{"type":"extrude","operation":"add"}}])",
       false,
       R"([{"feature":{"operation":"add","type":"sketch"},"op":"add_feature"},)"
       R"({"feature":{"type":"extrude"},"op":"add_feature"},)"
       R"({"feature":{"operation":"add","type":"extrude"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","feature":{"type":"box","operation":"cut"}},)"
       R"({"op":"add_feature","feature":{"type":"box","operation":"add"}}])",
       false,
       R"([{"feature":{"operation":"cut","type":"box"},"op":"add_feature"},)"
       R"({"feature":{"operation":"add","type":"box"},"op":"add_feature"}])"},
      // Holes and fillets do not count as a body; capitals are not matched.
      {R"([{"op":"add_feature","feature":{"type":"hole"}},{"op":"add_feature","feature":{"type":"fillet"}},)"
       R"({"op":"add_feature","feature":{"type":"Box","operation":"add"}},)"
       R"({"op":"add_feature","feature":{"type":"cylinder","operation":"Add"}},)"
       R"({"op":"add_feature","operation":"add","feature":{"type":"sphere"}}])",
       false,
       R"([{"feature":{"type":"hole"},"op":"add_feature"},{"feature":{"type":"fillet"},"op":"add_feature"},)"
       R"({"feature":{"operation":"add","type":"Box"},"op":"add_feature"},)"
       R"({"feature":{"operation":"Add","type":"cylinder"},"op":"add_feature"},)"
       R"({"feature":{"operation":"add","type":"sphere"},"op":"add_feature"}])"},
      {R"([{"op":"add_feature","feature":{"type":"extrude","operation":"add"}}])", true,
       R"([{"feature":{"operation":"add","type":"extrude"},"op":"add_feature"}])"},
  };
  for (const Case& c : cases) {
    // Prints the batch with a failure, since the rows share the same two comparisons and the line
    // number alone would not tell them apart.
    SCOPED_TRACE(c.batch);
    JsonValue batch = parse(c.batch);
    // The rewrite goes through the pointer into `batch`, so the comparison below sees the changed
    // elements without a returned value.
    normalize_add_feature_ops(*batch.as_array(), c.has_body);
    EXPECT_EQ(compact(batch), c.expected);
    // A second pass with the same flag changes nothing more.
    normalize_add_feature_ops(*batch.as_array(), c.has_body);
    // Holds with has_body false too: in the two-extrude row the first extrude has no operation
    // left by now, yet still counts as the first solid, so the second keeps its "add".
    EXPECT_EQ(compact(batch), c.expected);
  }
  // An integer comes back as a double, hence "-20.0" and not "-20".
  EXPECT_EQ(compact(negate_value(parse("20"))), "-20.0");
  EXPECT_EQ(compact(negate_value(parse("-1.5"))), "1.5");
  // The brackets make the minus apply to the whole expression; without them "a+b" would become
  // "-a+b".
  EXPECT_EQ(compact(negate_value(parse(R"("w/2")"))), R"x("-(w/2)")x");
  // A value that is neither number nor text has no negative and is returned as it came.
  EXPECT_EQ(compact(negate_value(parse("[1]"))), "[1]");
  EXPECT_EQ(compact(negate_value(parse("null"))), "null");
}

// Checks how loose add_feature arguments become an apply_operations call holding a single
// add_feature operation.
TEST(CoreProfile, AddFeatureRewrite) {
  struct Case {
    const char* arguments;
    const char* expected;
  };
  // Fields outside the feature move into it unless it already has them: distance 5 inside beats 9
  // outside, while sketch is added. "after" goes on the operation instead. "modelId" stands in for
  // a missing "model_id"; when both are present it is treated as an ordinary field and lands in
  // the feature. A feature given as text cannot take fields, so size is lost. Without either id
  // model_id becomes null, but an empty object stays empty.
  const Case cases[] = {
      {R"({"modelId":"m1","id":"b1","type":"box","size":[10,10,10]})",
       R"({"model_id":"m1","operations":[{"feature":{"id":"b1","size":[10,10,10],"type":"box"},"op":"add_feature"}]})"},
      {R"({"model_id":"m1","feature":{"type":"extrude","distance":5},"distance":9,"sketch":"s1"})",
       R"({"model_id":"m1","operations":[{"feature":{"distance":5,"sketch":"s1","type":"extrude"},"op":"add_feature"}]})"},
      {R"({"model_id":"m1","feature":{"id":"f1","type":"fillet"},"after":"e1"})",
       R"({"model_id":"m1","operations":[{"after":"e1","feature":{"id":"f1","type":"fillet"},"op":"add_feature"}]})"},
      {R"({"model_id":"m1","feature":{"type":"box"},"dry_run":true,"request_id":"r1"})",
       R"({"model_id":"m1","operations":[{"feature":{"dry_run":true,"request_id":"r1","type":"box"},)"
       R"("op":"add_feature"}]})"},
      {R"({"model_id":"m1","feature":"box","size":[1,2,3]})",
       R"({"model_id":"m1","operations":[{"feature":"box","op":"add_feature"}]})"},
      {R"({"model_id":"m1","modelId":"m2","feature":{"type":"box"}})",
       R"({"model_id":"m1","operations":[{"feature":{"modelId":"m2","type":"box"},"op":"add_feature"}]})"},
      {R"({"feature":{"type":"box"}})",
       R"({"model_id":null,"operations":[{"feature":{"type":"box"},"op":"add_feature"}]})"},
      {"{}", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(compact(JsonValue(add_feature_arguments(*parse(c.arguments).as_object()))), c.expected);
  }
}

// The reply is compared as exact text, so line breaks, the two-space indent and key order count as
// well as the content.
TEST(CoreProfile, ShortensPartReplies) {
  // Wraps the text as a one-item tool result and returns the shortened text, checking on the way
  // that the error flag is carried over.
  const auto shortened = [](const char* text, bool error = false) {
    protocol::ToolResult r{{protocol::TextContent{text}}, error};
    const auto out = shorten_part_reply(std::move(r));
    EXPECT_EQ(out.is_error, error);
    return std::get<protocol::TextContent>(out.content.at(0)).text;
  };
  // The document is dropped and its parameters survive as "name = value" strings, whether the
  // value is a number (80) or an expression (w/2). The features next to the document stay.
  EXPECT_EQ(shortened(R"({"document":{"parameters":[{"name":"w","value":80},{"name":"d","value":"w/2"}]},)"
                      R"("features":["e1 (extrude) ok"]})"),
            "{\n  \"parameters\": [\"w = 80\", \"d = w/2\"],\n  \"features\": [\"e1 (extrude) ok\"]\n}");
  // A document without parameters leaves no empty "parameters" list behind.
  EXPECT_EQ(shortened(R"({"modelId":"m1","document":{"features":[]}})"), "{\n  \"modelId\": \"m1\"\n}");
  // Text that does not parse, and JSON whose top level is not an object, pass through untouched.
  EXPECT_EQ(shortened("not json"), "not json");
  EXPECT_EQ(shortened(R"([{"document":1}])"), R"([{"document":1}])");
}

// A desktop whose part m1 has no body until `bodies` says so.
struct CoreDesktop {
  // `bodies` is JSON text pasted into the report, so "[]" means no body and an array with one
  // object means one body. The handler holds its own copy.
  explicit CoreDesktop(std::string bodies = "[]") : f(ToolProfile::Core) {
    f.serve([bodies](const std::string& method, const JsonValue& params) -> std::string {
      // The desktop is asked with "modelId", whichever spelling the tool call used.
      const std::string* id = params.find("modelId") ? params.find("modelId")->as_string() : nullptr;
      if (id == nullptr || *id != "m1") {
        // The handler returns only the "error" or "result" member, without the braces of a whole
        // reply. Doubled braces are fmt's escape for a literal one.
        return fmt::format(R"("error":{{"code":"not_found","message":"no open model with id '{}'"}})",
                           id ? *id : "?");
      }
      // Both methods give the same fixed report, so applying operations never gives the part a
      // body: it stays as empty or full as the constructor made it.
      if (method == "get_document" || method == "apply_operations") {
        return fmt::format(
            R"("result":{{"document":{{"name":"Plate","parameters":[{{"name":"width","value":80}}],)"
            R"("features":[]}},"report":{{"revision":3,"features":[],"bodies":{}}}}})",
            bodies);
      }
      // Any other method on m1, such as export_model or save_part, gets this one success reply.
      return std::string(R"("result":{"path":"/tmp/x.step","bytes":10})");
    });
  }
  // The methods the desktop was asked for, in the order they arrived; this is how the tests count
  // fetches.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const std::string& line : f.requests()) out.push_back(*parse(line).find("method")->as_string());
    return out;
  }
  // Needs at least one request to have reached the desktop. It returns a copy because the parsed
  // line is gone when the statement ends.
  JsonValue last_params() const { return *parse(f.requests().back()).find("params"); }
  ServerFixture f;
};

// Each block makes its own desktop, so the recorded requests start empty and the method lists can
// be compared whole.
TEST(CoreProfile, CallsThroughTheWrapper) {
  {
    // Flat fields with modelId: one operation whose feature has them; a box
    // without "add" needs no extra fetch.
    CoreDesktop d;
    const auto o = d.f.call("add_feature", R"({"modelId":"m1","id":"b1","type":"box","size":[10,10,10]})");
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->is_error) << all_text(o);
    // The single get_document belongs to the edit itself; a fetch by the wrapper would show as a
    // second one, as in the next block.
    EXPECT_EQ(d.methods(), (std::vector<std::string>{"get_document", "apply_operations"}));
    EXPECT_EQ(compact(*d.last_params().find("ops")),
              R"([{"feature":{"id":"b1","size":[10,10,10],"type":"box"},"op":"add_feature"}])");
  }
  {
    // The first solid of an empty part loses its "add" after one fetch.
    CoreDesktop d;
    d.f.call("add_feature", R"({"model_id":"m1","operation":"add","feature":{"id":"e1","type":"extrude"}})");
    EXPECT_EQ(d.methods(), (std::vector<std::string>{"get_document", "get_document", "apply_operations"}));
    EXPECT_EQ(compact(*d.last_params().find("ops")), R"([{"feature":{"id":"e1","type":"extrude"},"op":"add_feature"}])");
  }
  {
    // With a body present the same kind of "add" must reach the desktop unchanged.
    CoreDesktop d(R"([{"bodyId":"b0"}])");
    d.f.call("apply_operations",
             R"({"model_id":"m1","operations":[{"op":"add_feature","feature":{"type":"extrude","operation":"add"}}]})");
    EXPECT_EQ(compact(*d.last_params().find("ops")),
              R"([{"feature":{"operation":"add","type":"extrude"},"op":"add_feature"}])");
  }
  {
    // The camel-case id: no normalisation and no fetch by the wrapper.
    CoreDesktop d;
    d.f.call("apply_operations",
             R"({"modelId":"m1","operations":[{"op":"add_feature","operation":"add","feature":{"type":"extrude"}}]})");
    EXPECT_EQ(d.methods(), (std::vector<std::string>{"get_document", "apply_operations"}));
    // "operation" still sits beside the feature, which shows that the normalizer did not run on
    // this batch.
    EXPECT_EQ(compact(*d.last_params().find("ops")),
              R"([{"feature":{"type":"extrude"},"op":"add_feature","operation":"add"}])");
  }
  {
    // An empty part stops the export after the fetch: the refusal is a tool error, and
    // export_model itself is never sent.
    CoreDesktop d;
    const auto o = d.f.call("export_model", R"({"model_id":"m1","path":"/tmp/x.step"})");
    EXPECT_TRUE(o->is_error);
    EXPECT_EQ(all_text(o),
              "Refusing to export_model: part m1 has no body yet (nothing built, or every feature failed). Build it "
              "with add_feature, check get_part (bodyCount 1 or more, features ok), then try again.");
    EXPECT_EQ(d.methods(), (std::vector<std::string>{"get_document"}));
  }
  {
    // An unknown id: the fetch fails, the save is sent and its failure decorated.
    CoreDesktop d;
    const auto o = d.f.call("save_part", R"({"modelId":"m9","path":"/tmp/x.lvcad"})");
    EXPECT_TRUE(o->is_error);
    // Only the first and last requests are pinned; what may lie between them is left open.
    EXPECT_EQ(d.methods().front(), "get_document");
    EXPECT_EQ(d.methods().back(), "save_part");
    EXPECT_NE(all_text(o).find(R"(Correct input: {"model_id":"m1","path":"/Users/me/part.lvcad"})"),
              std::string::npos);
  }
  {
    CoreDesktop d(R"([{"bodyId":"b0"}])");
    const auto o = d.f.call("save_part", R"({"model_id":5,"path":"/tmp/x.lvcad"})");
    // A model_id of the wrong type is refused while the arguments are read, before anything is
    // sent to the desktop.
    EXPECT_TRUE(d.methods().empty());
    EXPECT_TRUE(o->is_error);
    EXPECT_TRUE(all_text(o).starts_with("failed to deserialize parameters: invalid type: integer `5`")) << all_text(o);
  }
  {
    CoreDesktop d;
    // "Plate" is the document's name, not its id. The expected text stacks the desktop's error,
    // the general hint for its code, the hint on names used as ids, and the example input.
    const auto o = d.f.call("get_part", R"({"model_id":"Plate"})");
    EXPECT_EQ(all_text(o),
              "Lumovessa error [not_found]: no open model with id 'Plate'\nHint: No such model, feature or body. Call "
              "list_models for model ids and get_part for feature and body ids; never guess ids.\nmodel_id must be "
              "the id from new_part (like \"m1\"), not the part name. Call list_models to see the open ids.\nCorrect "
              "input: {\"model_id\":\"m1\"}");
  }
  {
    CoreDesktop d;
    const std::string text = result_text(d.f.call("get_part", R"({"model_id":"m1"})"));
    const JsonValue shown = parse(text);
    // The full document must be gone from the reply; its width parameter of 80 remains as "width =
    // 80".
    EXPECT_EQ(shown.find("document"), nullptr);
    EXPECT_EQ(compact(*shown.find("parameters")), R"(["width = 80"])");
  }
  {
    // add_feature without arguments reaches apply_operations' reader; the
    // refusal becomes a tool error with the add_feature example.
    CoreDesktop d;
    const auto o = d.f.call("add_feature", "{}");
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->is_error);
    // 58 is the length of the expected text, so this compares only the start of the message; the
    // example is looked for separately.
    EXPECT_EQ(all_text(o).substr(0, 58), "failed to deserialize parameters: missing field `model_id`");
    EXPECT_NE(all_text(o).find("Correct input: {\"model_id\":\"m1\",\"feature\":"), std::string::npos);
    EXPECT_TRUE(d.methods().empty());
  }
  {
    // Tools of the full profile only do not exist here.
    CoreDesktop d;
    const auto o = d.f.call("set_view", R"({"view":"iso"})");
    // An unknown tool gives no result at all, unlike the refusals above, which are results marked
    // as errors. The assertion also ends the test before error() is read from a successful call.
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error().message, "tool not found");
  }
}

TEST(CoreProfile, ToolList) {
  ServerFixture f(ToolProfile::Core);
  std::vector<std::string> names;
  for (const auto& d : f.server->list_tools()) {
    names.push_back(d.name);
    EXPECT_FALSE(d.annotations) << d.name;
  }
  // The server lists the tools alphabetically, so a new tool has to be added at its sorted place
  // here.
  EXPECT_EQ(names, (std::vector<std::string>{"add_feature", "apply_operations", "close_model", "export_model",
                                             "get_part", "list_models", "lumovessa_status", "mass_properties",
                                             "modeling_reference", "new_part", "render_views", "save_part",
                                             "set_material", "set_parameters", "undo"}));
  const auto& r = f.server->registry();
  EXPECT_EQ(compact(*r.find("undo")->definition.input_schema),
            R"({"properties":{"model_id":{"description":"id from new_part, e.g. \"m1\"","type":"string"}},)"
            R"("required":["model_id"],"type":"object"})");
  EXPECT_EQ(compact(*r.find("list_models")->definition.input_schema), R"({"properties":{},"type":"object"})");
  // Values may be strings as well as numbers, so that a parameter can be set to an expression.
  EXPECT_EQ(compact(*r.find("set_parameters")->definition.input_schema->find("properties")->find("values")),
            R"({"additionalProperties":{"type":["number","string"]},"description":"parameter name -> number or )"
            R"(expression","type":"object"})");
  EXPECT_EQ(compact(*r.find("add_feature")->definition.input_schema->find("properties")->find("feature")->find(
                "properties")),
            R"({"id":{"description":"your name for it, e.g. base_sk","type":"string"},"type":{"enum":["sketch",)"
            R"("extrude","revolve","box","cylinder","sphere","hole","fillet","chamfer","shell","linear_pattern",)"
            R"("circular_pattern","mirror"],"type":"string"}})");
  EXPECT_EQ(r.find("set_material")->definition.description,
            "Assign a material to a part so mass_properties gives grams.");
  // Every entry of the list has a tool, in the list's order.
  const auto list = core_tool_list();
  // An assertion, not an expectation, because front() and back() below need a list that is not
  // empty.
  ASSERT_EQ(list.size(), 15U);
  // This list keeps an order of its own, with the status tool first, unlike the sorted names
  // above.
  EXPECT_EQ(list.front().name, "lumovessa_status");
  EXPECT_EQ(list.back().name, "modeling_reference");
  for (const CoreToolEntry& e : list) {
    SCOPED_TRACE(e.name);
    // Descriptions and schemas in the registry must equal the list's for each entry; the literal
    // schemas above pin the wording of only a few tools.
    EXPECT_EQ(r.find(e.name)->definition.description, e.description);
    EXPECT_EQ(*r.find(e.name)->definition.input_schema, e.input_schema);
    EXPECT_EQ(compact(*e.input_schema.find("type")), R"("object")");
  }
}

}  // namespace
}  // namespace lv::mcp
