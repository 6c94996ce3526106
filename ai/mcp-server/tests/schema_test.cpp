/*
 * Checks both sides of a tool's arguments: the JSON Schema made from a record type, and the
 * reading of actual arguments into that record. Schemas are compared as compact text, so member
 * order and each keyword count. Schema and reader are expected to agree, for example on which
 * fields are required and where extra members are refused. The last test shows how a reading error
 * is turned into the answer of a tool.
 */
#include "ai/mcp-server/src/server/arg_record.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "ai/mcp-server/tests/test_records.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

// In the test records' namespace, whose names shadow the server's own.
namespace lv::mcp::test_records {
namespace {

using json::JsonValue;

using test::parse;

using test::compact;

TEST(InputSchema, WorkedExampleOperationStatusArgs) {
  const JsonValue generated = args::generate_schema<OperationStatusArgs>();
  EXPECT_EQ(compact(generated),
            R"({"description":"Arguments of `operation_status`.",)"
            R"("properties":{)"
            R"("cancel":{"description":"Stop a running change before it commits.","type":"boolean"},)"
            R"("operation_id":{"description":"The id from a still_running, busy or still-opening answer, e.g. \"op12\".","type":"string"},)"
            R"("request_id":{"description":"Or the request_id you sent with the change.","type":"string"},)"
            R"("wait_seconds":{"description":"Seconds to wait for the outcome, 0 to 120. Default 0.","type":"number"}},)"
            R"("title":"OperationStatusArgs","type":"object"})");
  // The generated schema has a title and a description at its root; the input schema keeps
  // neither. There is no required list, because each member of this record may be left out.
  const auto input = args::input_schema<OperationStatusArgs>();
  const json::JsonObject* o = input->as_object();
  ASSERT_NE(o, nullptr);
  std::vector<std::string> keys;
  for (const auto& m : *o) keys.push_back(m.key);
  // No "$schema": 2020-12 is the dialect MCP assumes.
  EXPECT_EQ(keys, (std::vector<std::string>{"properties", "type"}));
  // Generated once, shared afterwards.
  EXPECT_EQ(args::input_schema<OperationStatusArgs>().get(), input.get());
}

// Standard JSON Schema only: an optional member is one that may be left out
// (not one whose type admits null), numbers carry no "format", enumerations
// are written where they are used and described by their field, union
// alternatives have no titles.
TEST(InputSchema, RequiredDefsAndFieldRules) {
  EXPECT_EQ(compact(*args::input_schema<ModelIdArgs>()),
            R"({"properties":{"model_id":{"description":"The open model's id.","type":"string"}},)"
            R"("required":["model_id"],"type":"object"})");
  // A tool without arguments still gets an object schema with empty properties, and repeated calls
  // share one instance.
  EXPECT_EQ(compact(*args::no_argument_schema()), R"({"properties":{},"type":"object"})");
  EXPECT_EQ(args::no_argument_schema().get(), args::no_argument_schema().get());

  // This is a copy of the shared schema. p and defs are references into it, so it has to outlive
  // both.
  const JsonValue render = *args::input_schema<RenderArgs>();
  const JsonValue& p = *render.find("properties");
  struct Case {
    const char* field;
    const char* schema;
  };
  // One row for each kind of field. A field whose type is a record becomes a bare $ref, while an
  // enumeration lists its words in place with the field's own description. Limits depend on the
  // type: minItems and maxItems for lists, minLength and maxLength for text, minimum and maximum
  // for numbers. A field with a default shows it, and one that takes any value has just a
  // description.
  const Case cases[] = {
      {"model_id", R"({"description":"Model to render.","type":"string"})"},
      {"views", R"({"description":"Views to render.","items":{"$ref":"#/$defs/ViewSpec"},"maxItems":6,"minItems":1,"type":"array"})"},
      {"projection", R"({"description":"Camera projection.","enum":["ortho","persp"],"type":"string"})"},
      {"section", R"({"$ref":"#/$defs/SectionArgs"})"},
      {"quality", R"({"default":"standard","description":"Quality.","enum":["draft","standard","render"],"type":"string"})"},
      {"width", R"({"description":"Image width in pixels.","maximum":4096,"minimum":64,"type":"integer"})"},
      {"hide", R"({"description":"Bodies to hide.","items":{"type":"string"},"maxItems":50,"minItems":1,"type":"array"})"},
      {"scene", R"({"description":"Render every open model.","type":"boolean"})"},
      {"extra", R"({"description":"Anything."})"},
      {"params", R"({"additionalProperties":true,"description":"Free-form parameters.","type":"object"})"},
      {"max_items", R"({"description":"Listing limit.","minimum":0,"type":"integer"})"},
      {"label", R"({"description":"A caption.","maxLength":80,"minLength":1,"type":"string"})"},
      {"target", R"({"description":"A body id or a selector.","type":["string","object"]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ASSERT_NE(p.find(c.field), nullptr);
    EXPECT_EQ(compact(*p.find(c.field)), c.schema);
  }
  // Only views has to be given. quality is not optional in the record, but its default lets a
  // caller leave it out.
  EXPECT_EQ(compact(*render.find("required")), R"(["views"])");
  const JsonValue& defs = *render.find("$defs");
  std::vector<std::string> names;
  for (const auto& m : *defs.as_object()) names.push_back(m.key);
  // CustomView is used only inside ViewSpec and yet stands beside it, since nested records are
  // collected into the one $defs at the root. The enumerations are absent here because they are
  // written in place.
  EXPECT_EQ(names, (std::vector<std::string>{"CustomView", "SectionArgs", "ViewSpec"}));
  EXPECT_EQ(compact(*defs.find("ViewSpec")),
            R"({"anyOf":[{"description":"A standard view.","enum":["front","back","left","right","top","bottom","iso"],"type":"string"},)"
            R"({"$ref":"#/$defs/CustomView","description":"A custom direction."}],)"
            R"("description":"A named view or a direction."})");
  // additionalProperties is false for this record alone, which matches the reader: an extra zoom
  // next to from is refused.
  EXPECT_EQ(compact(*defs.find("CustomView")),
            R"({"additionalProperties":false,"description":"A view from a direction.","properties":{"from":{"description":"Where the camera looks from.",)"
            R"("items":{"type":"number"},"maxItems":3,"minItems":3,"type":"array"}},"required":["from"],"type":"object"})");
  EXPECT_EQ(compact(*defs.find("SectionArgs")),
            R"({"description":"A section plane perpendicular to a world axis.","properties":{"axis":{"description":"x, y or z.","type":"string"},)"
            R"("flip":{"description":"Keep the other side.","type":"boolean"},"offset":{"description":"Position along the axis, mm.",)"
            R"("type":"number"}},"required":["axis"],"type":"object"})");
  EXPECT_EQ(render.find("title"), nullptr);
  EXPECT_EQ(render.find("description"), nullptr);
}

TEST(InputSchema, RootTypeCheck) {
  struct Case {
    const char* schema;
    const char* reason;  // nullptr: passes
  };
  // The type must be the single word "object". A list of types is refused even if object is among
  // them, and the message quotes what was found. T is the name passed in and appears in two of the
  // messages.
  const Case cases[] = {
      {R"({"type":"object"})", nullptr},
      {R"({"properties":{}})",
       "Schema is missing 'type' field. MCP specification requires T to have root type 'object'."},
      {R"({"type":["object","null"]})",
       "Schema 'type' field has unexpected format: [\"object\",\"null\"]. Expected \"object\"."},
      {R"({"type":"array"})", "MCP specification requires tool T to have root type 'object', but found 'array'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.schema);
    const auto r = args::prepare_input_schema(parse(c.schema), "T");
    if (c.reason == nullptr) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.reason);
    }
  }
}

TEST(ArgumentRecords, ReadingRules) {
  struct Case {
    const char* arguments;
    const char* error;  // nullptr: reads
  };
  // Fields may also come in camelCase, but giving both spellings is a duplicate, reported under
  // the snake_case name. Null counts as absent for an optional field, but not for quality, which
  // has a default and is not optional. Unknown members are passed over at the top level and
  // refused inside CustomView. A union reports only that no variant matched, so the reason within
  // the variant is lost. An enumeration is also read from an object with one member, as in
  // {"persp":null}.
  const Case cases[] = {
      {R"({"views":["front"]})", nullptr},
      {R"({"views":[{"from":[1,-1,1]}],"modelId":"m1","maxItems":5,"unknown":1})", nullptr},
      {R"({"views":["front"],"model_id":null,"projection":null,"section":null})", nullptr},
      {R"({"views":["front"],"projection":{"persp":null}})", nullptr},
      {R"({})", "missing field `views`"},
      {R"({"views":["front"],"model_id":"a","modelId":"b"})", "duplicate field `model_id`"},
      {R"({"views":["sideways"]})", "data did not match any variant of untagged enum ViewSpec"},
      {R"({"views":[{"from":[1,2,3],"zoom":2}]})", "data did not match any variant of untagged enum ViewSpec"},
      {R"({"views":["front"],"projection":"fisheye"})", "unknown variant `fisheye`, expected `ortho` or `persp`"},
      {R"({"views":["front"],"quality":"best"})",
       "unknown variant `best`, expected one of `draft`, `standard`, `render`"},
      {R"({"views":["front"],"quality":null})", "invalid type: null, expected string or map"},
      {R"({"views":["front"],"width":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"views":["front"],"width":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"views":["front"],"params":[1]})", "invalid type: sequence, expected a map"},
      {R"({"views":"front"})", "invalid type: string \"front\", expected a sequence"},
      {R"({"views":["front"],"section":{"offset":2}})", "missing field `axis`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto r = args::read_record<RenderArgs>(parse(c.arguments));
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // quality is left out here, so the record must hold its default. The two views show that a union
  // keeps the alternative that matched, a name for "iso" and a direction for the object.
  const auto read = args::read_record<RenderArgs>(parse(R"({"views":["iso",{"from":[0,0,1]}],"maxItems":5})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->quality, Quality::Standard);
  EXPECT_EQ(read->max_items, 5U);
  EXPECT_FALSE(read->scene);
  ASSERT_EQ(read->views.size(), 2U);
  EXPECT_EQ(std::get<ViewName>(read->views[0]), ViewName::Iso);
  EXPECT_EQ(std::get<CustomView>(read->views[1]).from, (std::array<double, 3>{0, 0, 1}));

  // Topic words must match in case, unlike the profile names. Only the start of the message is
  // compared, as the list of words goes on.
  const auto topic = args::read_record<TopicArgs>(parse(R"({"topic":"Overview"})"));
  ASSERT_FALSE(topic);
  EXPECT_TRUE(topic.error().message.starts_with("unknown variant `Overview`, expected one of `all`, `full`, "));
}

TEST(ArgumentRecords, RouteRefusesWhatCannotBeRead) {
  // A reading failure becomes an ordinary tool answer with is_error set and a single text entry,
  // made of a fixed prefix and the reader's message.
  const auto error = deserialize_error(json::json_error("missing field `model_id`"));
  EXPECT_TRUE(error.is_error);
  ASSERT_EQ(error.content.size(), 1U);
  EXPECT_EQ(std::get<protocol::TextContent>(error.content[0]).text,
            "failed to deserialize parameters: missing field `model_id`");
}

}  // namespace
}  // namespace lv::mcp::test_records
