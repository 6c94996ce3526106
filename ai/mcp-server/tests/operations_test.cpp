/*
 * Checks a batch of part operations before it is sent on, along with the helpers that build such
 * batches and their request parameters. `check_operations` takes the argument as JSON and yields
 * either the normalised array or one refusal text, and the tests compare that text in full because
 * its wording tells the caller how to correct the call. The published schema is held to the same
 * names and limits. `set_parameter_ops` starts from a map of names to values and produces
 * operations of the same form.
 */
#include "ai/mcp-server/src/modeling/operations.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/mcp-server/src/modeling/parameter_values.hpp"
#include "ai/mcp-server/src/modeling/part_change.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp::modeling {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;

// The names in the order the refusals list them. SchemaOfTheList spells out the same names again,
// so a new operation has to be added in both places.
constexpr std::string_view kOps =
    "add_feature, update_feature, delete_feature, move_feature, suppress_feature, set_parameter, delete_parameter, "
    "rename_part, set_rollback, add_reference, update_reference, remove_reference, set_material, set_appearance, "
    "edit_sketch";

// An array, a string holding an array, a string holding one object and a bare object all end as
// the same one-element batch. Only one layer of string is opened, and only around the whole
// argument: a string within a string is refused, and so is a string as an element of the array.
TEST(CheckOperations, FormsOfTheBatch) {
  const std::string op = R"({"op":"delete_feature","id":"f1"})";
  const std::string batch = R"([{"id":"f1","op":"delete_feature"}])";  // members by name
  struct Case {
    std::string operations;
    std::string batch;  // compact, or the refusal
  };
  // A bare object counts as a batch of one only if it has an `op` member: `{"op":5}` fails as
  // operations[0], while `{}` fails as not being a batch. For the text `[1,` the parser's position
  // is passed on, column 3 being the last of its three characters. Checking stops at the first bad
  // element: in the last row index 0 passes, index 1 lacks its id, and the unknown op at index 2
  // is not mentioned.
  const std::vector<Case> cases = {
      {fmt::format("[{}]", op), batch},
      {compact(JsonValue(fmt::format("[{}]", op))), batch},
      {compact(JsonValue(fmt::format(" {} ", op))), batch},
      {op, batch},
      {R"({"op":5})", fmt::format("operations[0]: missing string field `op` (one of {})", kOps)},
      {compact(JsonValue(compact(JsonValue(op)))),
       R"(`operations` must be an array of operation objects, e.g. [{"op": "set_parameter", "name": "width", "value": 80}])"},
      {R"("[1,")",
       "`operations` must be a JSON array of operation objects (got a string that is not valid JSON: EOF while parsing "
       "a value at line 1 column 3)"},
      {"[]", "`operations` is empty; send at least one operation"},
      {"null", R"(`operations` must be an array of operation objects, e.g. [{"op": "set_parameter", "name": "width", "value": 80}])"},
      {"{}", R"(`operations` must be an array of operation objects, e.g. [{"op": "set_parameter", "name": "width", "value": 80}])"},
      {R"(["{\"op\":\"rename_part\"}"])",
       R"(operations[0]: must be an object with an `op` field, got "{\"op\":\"rename_part\"}")"},
      {R"([{"op":"Delete_feature","id":"f"}])",
       fmt::format(R"(operations[0]: unknown op "Delete_feature"; valid ops: {}. To add a feature use {{"op": )"
                   R"("add_feature", "feature": {{...}}}})",
                   kOps)},
      {R"([{"op":"rename_part","name":"A"},{"op":"delete_feature"},{"op":"nope"}])",
       R"(operations[1] (delete_feature): missing `id`. Example: {"op":"delete_feature","id":"f3"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operations);
    const auto r = check_operations(parse(c.operations));
    // Success and refusal are folded into one string, so a single expected column serves both
    // kinds of row.
    EXPECT_EQ(r ? compact(JsonValue(*r)) : r.error(), c.batch);
  }
  // The count is checked before any element: 200 pass, 201 are refused.
  json::JsonArray many(kMaxOperations, parse(op));
  EXPECT_TRUE(check_operations(JsonValue(many)));
  // The 201st element is a bare number, which would be refused under its own index if the elements
  // were looked at first.
  many.push_back(JsonValue(5));
  EXPECT_EQ(check_operations(JsonValue(many)).error(),
            "at most 200 operations per call (got 201); split the work into smaller batches");
}

// Covers the checks that need nothing but the operation itself. Anything that depends on the part
// is let through: a feature type of `teapot` passes because only a non-blank string is asked for,
// even though the refusal lists the known types. Likewise delete_parameter accepts the name `2x`,
// which set_parameter would refuse as badly formed.
TEST(CheckOperations, LocalChecksOfEachOp) {
  struct Case {
    const char* op;
    // A leading \x01 marks a refusal that continues the label directly, as in `operations[0]
    // (set_parameter).value: must be ...`; the others follow it after a colon and a space.
    const char* refusal;  // empty: passes
  };
  // Null is judged member by member. It is accepted for move_feature's `after`, for `body` and
  // `appearance`, and for `faces`, where it means that no faces are given and so no body is
  // needed. It is refused for add_feature's `after` and for `unit`. A set_parameter without a
  // value passes, but a blank or boolean value does not. In add_reference the presence of image
  // and placement is tested before the image's contents, and a `dataUrl` makes up for a `path` of
  // the wrong type.
  const Case cases[] = {
      {R"({"op":"add_feature","type":"box"})",
       R"(missing `feature` object. The feature fields must be wrapped: {"op": "add_feature", "feature": {"id": "...", "type": "...", ...}}.)"},
      {R"({"op":"add_feature"})", "missing `feature` object."},
      {R"({"op":"add_feature","feature":[]})", "`feature` must be an object"},
      {R"({"op":"add_feature","feature":{"type":"  "}})",
       "feature needs a string `type` (one of sketch, extrude, revolve, box, cylinder, sphere, hole, fillet, chamfer, "
       "linear_pattern, circular_pattern, mirror, plane, loft, sweep, shell, draft, import, delete_face, offset_face, "
       "move_face, resize_hole, thread, boundary)"},
      {R"({"op":"add_feature","feature":{"type":"teapot"}})", ""},
      {R"({"op":"add_feature","feature":{"type":"box","id":""}})", "feature `id` must be a non-empty string"},
      {R"({"op":"add_feature","feature":{"type":"box"},"after":null})", "`after` must be a feature id string"},
      {R"({"op":"update_feature","id":"base"})",
       R"(needs a `patch` object with the fields to change, e.g. {"distance": 12})"},
      {R"({"op":"update_feature","id":" ","patch":{}})",
       R"(`id` must be a non-empty string. Example: {"op":"update_feature","id":"base","patch":{"distance":12}})"},
      {R"({"op":"update_feature","id":"base","patch":{}})", ""},
      {R"({"op":"move_feature","id":"f3","after":null})", ""},
      {R"({"op":"move_feature","id":"f3","after":1})", "`after` must be a feature id string"},
      {R"({"op":"suppress_feature","id":"f3","suppressed":"yes"})", "needs boolean `suppressed`"},
      {R"({"op":"set_parameter","name":"width"})", ""},
      {R"({"op":"set_parameter","name":"width","value":"width/2"})", ""},
      {R"({"op":"set_parameter","name":" width","value":1})",
       R"(parameter name " width" is invalid; use letters, digits and _ and start with a letter or _ (e.g. "hole_d"))"},
      {R"({"op":"set_parameter","name":"   "})",
       R"(`name` must be a non-empty string. Example: {"op":"set_parameter","name":"width","value":80})"},
      {R"({"op":"set_parameter","name":"w","value":true})",
       "\x01.value: must be a number or an expression string (e.g. 80 or \"width/2\"), got true"},
      {R"({"op":"set_parameter","name":"w","value":"  "})",
       "\x01.value: must be a number or an expression string (e.g. 80 or \"width/2\"), got \"  \""},
      {R"({"op":"set_parameter","name":"w","unit":""})", ""},
      {R"({"op":"set_parameter","name":"w","unit":"MM"})", R"(`unit` must be "mm", "deg" or "")"},
      {R"({"op":"set_parameter","name":"w","unit":null})", R"(`unit` must be "mm", "deg" or "")"},
      {R"({"op":"set_parameter","name":"w","min":"0"})", "`min` must be a number"},
      {R"({"op":"set_parameter","name":"w","min":0,"max":[]})", "`max` must be a number"},
      {R"({"op":"delete_parameter","name":"2x"})", ""},
      {R"({"op":"rename_part"})", R"(missing `name`. Example: {"op":"rename_part","name":"Motor bracket"})"},
      {R"({"op":"rename_part","name":"Bracket \u202eevil"})",
       "name holds the control character U+202E; give printable text"},
      {R"({"op":"rename_part","name":"Motor bracket (rev. B) \u00e9"})", ""},
      {R"({"op":"set_rollback","to":3})",
       R"(`to` must be a feature id, "@start", or omitted (roll to the end), e.g. {"op":"set_rollback","to":"f3"})"},
      {R"({"op":"set_rollback"})", ""},
      {R"({"op":"add_reference","reference":{}})", "reference needs a `image` object"},
      {R"({"op":"add_reference","reference":{"image":{},"plane":{}}})", "reference needs a `placement` object"},
      {R"({"op":"add_reference","reference":{"image":{"path":1},"plane":{},"placement":{}}})",
       "image needs `path` (absolute PNG/JPEG file) or `dataUrl`"},
      {R"({"op":"add_reference","reference":{"image":{"path":1,"dataUrl":"data:"},"plane":{},"placement":{}}})", ""},
      {R"({"op":"update_reference","id":"photo"})",
       R"(needs a `patch` object, e.g. {"calibration": {"p1": [0, 0], "p2": [60, 0], "distance": 100}})"},
      {R"({"op":"remove_reference","id":"photo"})", ""},
      {R"({"op":"set_material","body":null,"material":""})", ""},
      {R"({"op":"set_material","body":0,"material":"x"})", R"(`body` must be a body id string such as "b0")"},
      {R"({"op":"set_material","material":4})",
       R"(needs `material`: a library id (list_materials), a custom {"name", "density"} object, or null to remove, e.g. {"op":"set_material","material":"aluminium_6061"})"},
      {R"({"op":"set_appearance","appearance":null,"faces":null})", ""},
      {R"({"op":"set_appearance","appearance":{},"faces":{},"body":null})",
       "face appearance needs `body` (the body the faces belong to)"},
      {R"({"op":"set_appearance","appearance":{},"faces":"top","body":"b0"})", "`faces` must be a face selector object"},
      {R"({"op":"set_appearance"})",
       R"(needs `appearance` (object, or null to remove), e.g. {"op":"set_appearance","appearance":{"color":"#2a5db0","finish":"satin"}})"},
      {R"({"op":"edit_sketch","id":"s1","edits":[]})", ""},
      {R"({"op":"edit_sketch","id":"s1","edits":[{"edit":"trim"},{}]})", "edits[1] needs a string `edit` (e.g. \"offset\")"},
      {R"({"op":"edit_sketch","id":"s1","edits":{}})",
       "needs an `edits` array of sketch edits (trim, extend, split, offset, fillet, chamfer, mirror, move, rotate, "
       "scale, linear_pattern, circular_pattern, explode, construction, delete, project)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    const JsonValue op = parse(c.op);
    // The label is built from the row's own op, so every row needs a string there; operations
    // without one are covered in FormsOfTheBatch.
    const std::string label = fmt::format("operations[0] ({})", *op.find("op")->as_string());
    // The operation is passed bare and becomes a batch of one, which is why the index in the label
    // is 0.
    const auto r = check_operations(op);
    std::string expected = c.refusal;
    if (expected.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else if (expected.starts_with('\x01')) {
      // Drops the marker character, leaving `.value` attached to the label.
      EXPECT_EQ(r.error(), label + expected.substr(1));
    } else {
      EXPECT_EQ(r.error(), label + ": " + expected);
    }
  }
}

// The schema describes all operations with one object type, so its properties are the union of
// their members and only `op` can be required. Which members go with which op is left to
// `check_operations`.
TEST(CheckOperations, SchemaOfTheList) {
  const JsonValue s = operations_schema();
  EXPECT_EQ(compact(*s.find("items")->find("properties")->find("op")->find("enum")),
            compact(parse(fmt::format("[\"{}\"]", fmt::join(std::vector<std::string>{
                                                                 "add_feature",     "update_feature",   "delete_feature",
                                                                 "move_feature",    "suppress_feature", "set_parameter",
                                                                 "delete_parameter", "rename_part",     "set_rollback",
                                                                 "add_reference",   "update_reference", "remove_reference",
                                                                 "set_material",    "set_appearance",   "edit_sketch"},
                                                             "\",\"")))));
  // A count of the union, so a member added for any operation changes it.
  EXPECT_EQ(s.find("items")->find("properties")->as_object()->size(), 18u);
  EXPECT_EQ(compact(*s.find("items")->find("properties")->find("unit")->find("enum")), R"(["mm","deg",""])");
  EXPECT_EQ(compact(*s.find("items")->find("required")), R"(["op"])");
  // The limits repeat what `check_operations` enforces: an empty list is refused, 200 operations
  // pass and 201 do not.
  EXPECT_EQ(compact(*s.find("minItems")), "1");
  EXPECT_EQ(compact(*s.find("maxItems")), "200");
  EXPECT_EQ(compact(operations_schema()), compact(s));
}

// Follows a map of parameter values through reading, the heading shown to the user and the
// operations sent. Both outputs list the names in byte order, not in the order written.
TEST(ParameterValues, OpsHeadingAndRefusals) {
  // Dereferences the result at once, so it is only for text that can be read; values that can't be
  // are tested at the end without it.
  auto read = [](std::string_view text) { return *args::ArgType<ParameterValues>::read(parse(text)); };
  const ParameterValues values = read(R"({"width":120,"hole_d":"m6_clear + 0.2","Width":3,"_x":-0.0,"big":1e20,"t":0.1,"h":12.5})");
  // Byte order puts `Width` (W is 0x57) before `_x` (0x5F) and the lower-case names, and `h`
  // before the longer `hole_d`. Numbers are printed plainly: -0.0 as 0 and 1e20 with all its
  // digits. Expressions are quoted, so they can't be taken for numbers.
  EXPECT_EQ(set_parameters_heading(values),
            "Set Width = 3, _x = 0, big = 100000000000000000000, h = 12.5, hole_d = \"m6_clear + 0.2\", t = 0.1, "
            "width = 120");
  const auto ops = set_parameter_ops(read(R"({"width":120,"hole_d":" m6_clear + 0.2 ","n":"120"})"));
  ASSERT_TRUE(ops);
  // A number is held as floating point, so 120 goes out as 120.0. A string stays a string even if
  // it looks like a number, and its outer blanks are kept.
  EXPECT_EQ(compact(JsonValue(*ops)),
            R"([{"name":"hole_d","op":"set_parameter","value":" m6_clear + 0.2 "},{"name":"n","op":"set_parameter",)"
            R"("value":"120"},{"name":"width","op":"set_parameter","value":120.0}])");
  struct Case {
    const char* values;
    const char* refusal;
  };
  // Names are visited in byte order and the first failure is reported. In the first row `A` passes
  // and `a-b` is refused, so the empty expression under `b` is not reached. An expression of only
  // a space and a tab counts as empty.
  const Case cases[] = {
      {R"({"b":"","A":1,"a-b":2})", R"(parameter name "a-b" is invalid; use letters, digits and _ and start with a letter or _)"},
      {R"({"2*hole_d":1})", R"(parameter name "2*hole_d" is invalid; use letters, digits and _ and start with a letter or _)"},
      {R"({"länge":1})", R"(parameter name "länge" is invalid; use letters, digits and _ and start with a letter or _)"},
      {R"({"":1})", R"(parameter name "" is invalid; use letters, digits and _ and start with a letter or _)"},
      {R"({"w":" \t"})", R"(value of "w" is an empty expression)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    EXPECT_EQ(set_parameter_ops(read(c.values)).error(), c.refusal);
  }
  // These values are neither a number nor a string, so they fail in reading, before
  // `set_parameter_ops` could be called.
  for (const char* bad : {"true", "null", "[]", "{}"}) {
    EXPECT_EQ(args::ArgType<ParameterValues>::read(parse(fmt::format(R"({{"w":{}}})", bad))).error().message,
              "data did not match any variant of untagged enum Expr");
  }
}

// Letters in a parameter name are ASCII only, so `länge` is refused, while a lone underscore is a
// complete name.
TEST(PartChange, NamesIdsAndParams) {
  for (const char* ok : {"width", "_x1", "A_B_9", "_"}) EXPECT_TRUE(valid_parameter_name(ok)) << ok;
  for (const char* bad : {"", "1x", "hole-d", "w ", "länge"}) EXPECT_FALSE(valid_parameter_name(bad)) << bad;
  struct Case {
    const char* ops;
    // True if some add_feature operation has no `id` member in its feature.
    bool missing;
  };
  // Only the presence of the member counts, so an id of null is not missing here, though a feature
  // that is a string or is left out altogether is. The op is matched exactly: `Add_feature`, a
  // bare number and a numeric op are passed over without an error.
  const Case cases[] = {
      {R"([{"op":"add_feature","feature":{"type":"box"}}])", true},
      {R"([{"op":"add_feature","feature":{"type":"box","id":null}},{"op":"add_feature","feature":{"id":""}}])", false},
      {R"([{"op":"add_feature","feature":"box"}])", true},
      {R"([{"op":"add_feature"}])", true},
      {R"([{"op":"Add_feature","feature":{}},5,{"op":1}])", false},
  };
  for (const Case& c : cases) EXPECT_EQ(adds_feature_without_id(*parse(c.ops).as_array()), c.missing) << c.ops;
  // A false dry run and an absent request id leave no member behind, whereas `strict` is sent in
  // both calls.
  EXPECT_EQ(compact(JsonValue(part_change_params("m1", {}, false, std::nullopt))),
            R"({"modelId":"m1","ops":[],"strict":true})");
  // An optional that holds a value is sent whatever that value is, so the test is for presence and
  // not for content.
  EXPECT_EQ(compact(JsonValue(part_change_params("m1", {}, true, std::string()))),
            R"({"dryRun":true,"modelId":"m1","ops":[],"requestId":"","strict":true})");
}

}  // namespace
}  // namespace lv::mcp::modeling
