/*
 * Checks how decode_part_op turns a JSON record into a typed operation, and the exact message when
 * it cannot. A record is either an object with the operation word under `op`, or an array with the
 * word first and the fields following by position. The JSON itself must parse in each case, so
 * every expected error comes from the decoding step. No document takes part, which is why records
 * that could never be applied may still count as valid here.
 */
#include "core/part/ops/part_op.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "kernel/json/json.hpp"

namespace lv::part {
namespace {

json::JsonValue parse_op(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::JsonValue();
}

// The reading error of the record, or "" when it reads.
std::string decode_error(std::string_view text) {
  // Decoding works on a value that is already parsed, so its errors must carry no position in the
  // text. An empty result means success, and the table of valid records compares against exactly
  // that.
  auto op = decode_part_op(parse_op(text));
  if (op) return "";
  EXPECT_FALSE(op.error().has_position());
  return op.error().message;
}

// The message lists the words in this order, so both the order and the punctuation are part of
// what is checked.
constexpr std::string_view kAllWords =
    "`add_feature`, `update_feature`, `delete_feature`, `move_feature`, `suppress_feature`, `set_parameter`, "
    "`delete_parameter`, `rename_part`, `set_rollback`, `add_reference`, `update_reference`, `remove_reference`, "
    "`edit_sketch`, `set_material`, `set_appearance`";

// When a record has several problems, the expected text shows which is found first. The word is
// judged before the fields: "inspect_dxf" is reported and `zzz` is not. An `after` of the wrong
// type is reported before the missing `feature`.
TEST(DecodePartOp, ErrorTexts) {
  struct Case {
    std::string_view record;
    std::string expected;
  };
  // In an array that is too short, the number in the message is the position of the first field
  // that cannot be left out, not the count given. ["set_appearance"] may omit body and faces but
  // not the look, hence 2; ["set_material"] may omit the body, hence 1. In an array that is too
  // long it is the number of fields without the word: "f1", null and 3 make 3.
  const Case cases[] = {
      {"{}", "missing field `op`"},
      {"[]", "missing field `op`"},
      {R"("add_feature")", R"(invalid type: string "add_feature", expected internally tagged enum Op)"},
      {"null", "invalid type: null, expected internally tagged enum Op"},
      {R"({"op": 3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"op": "Add_Feature"})", fmt::format("unknown variant `Add_Feature`, expected one of {}", kAllWords)},
      {R"({"op": "inspect_dxf", "zzz": 1})", fmt::format("unknown variant `inspect_dxf`, expected one of {}", kAllWords)},
      {R"({"op": "rename_part", "name": "Bracket", "id": "x"})", "unknown field `id`, expected `name`"},
      {R"({"op": "update_feature", "id": "f1", "patch": {}, "after": "f0"})",
       "unknown field `after`, expected `id` or `patch`"},
      {R"({"op": "set_appearance", "clear_faces": true})",
       "unknown field `clear_faces`, expected one of `body`, `faces`, `appearance`, `replace`, `clearFaces`"},
      {R"({"op": "suppress_feature", "id": "f1"})", "missing field `suppressed`"},
      {R"({"op": "suppress_feature", "id": "f1", "suppressed": "true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"op": "update_feature"})", "missing field `id`"},
      {R"({"op": "add_feature", "after": 5})", "invalid type: integer `5`, expected a string"},
      // "min" sorts before "name" and is read first.
      {R"({"op": "set_parameter", "name": 5, "min": "1"})", R"(invalid type: string "1", expected f64)"},
      {R"({"op": "set_parameter", "name": "w", "value": true})",
       "data did not match any variant of untagged enum Expr"},
      {R"({"op": "set_parameter", "name": null})", "invalid type: null, expected a string"},
      {R"({"op": "set_parameter", "name": "w", "max": 2.5e0, "min": [1]})", "invalid type: sequence, expected f64"},
      {R"({"op": "set_appearance", "replace": null})", "invalid type: null, expected a boolean"},
      {R"({"op": "set_material", "material": 5})", "data did not match any variant of untagged enum MaterialSpec"},
      {R"({"op": "edit_sketch", "id": "s1", "edits": {}})", "invalid type: map, expected a sequence"},
      {R"({"op": "delete_feature", "id": 1.5})", "invalid type: floating point `1.5`, expected a string"},
      {R"({"op": "delete_feature", "id": 5.0})", "invalid type: floating point `5.0`, expected a string"},
      {R"(["set_appearance"])", "invalid length 2, expected struct variant Op::SetAppearance with 5 elements"},
      {R"(["set_material"])", "invalid length 1, expected struct variant Op::SetMaterial with 2 elements"},
      {R"(["update_feature", "f1"])", "invalid length 1, expected struct variant Op::UpdateFeature with 2 elements"},
      {R"(["delete_feature"])", "invalid length 0, expected struct variant Op::DeleteFeature with 1 element"},
      {R"(["delete_feature", "f1", "f2"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["move_feature", "f1", null, 3])", "invalid length 3, expected 2 elements in sequence"},
      {R"([7])", "invalid type: integer `7`, expected variant identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(decode_error(c.record), c.expected);
  }
}

TEST(DecodePartOp, ValidRecords) {
  // Decoding checks shape, not sense. A feature of 12 and an empty part name both decode, and are
  // refused only when applied. The array with three nulls is long enough because the two flags
  // after them have defaults.
  const std::string_view valid[] = {
      R"({"op": "set_rollback"})",
      R"(["set_rollback"])",
      R"({"op": "update_feature", "id": "f1", "patch": null})",
      R"({"op": "add_feature", "feature": 12})",
      R"({"op": "set_material", "material": null})",
      R"({"op": "set_material"})",
      R"({"op": "set_material", "material": ""})",
      R"({"op": "edit_sketch", "id": "s1", "edits": []})",
      R"(["set_appearance", null, null, null])",
      R"({"op": "rename_part", "name": ""})",
  };
  for (std::string_view v : valid) {
    SCOPED_TRACE(v);
    EXPECT_EQ(decode_error(v), "");
  }
}

TEST(DecodePartOp, FieldsAndDefaults) {
  // Only the name is required; the optional fields missing from the end of the array stay unset.
  auto param = decode_part_op(parse_op(R"(["set_parameter", "w"])"));
  ASSERT_TRUE(param.has_value());
  const auto& p = std::get<SetParameter>(*param);
  EXPECT_EQ(p.name, "w");
  EXPECT_FALSE(p.value || p.min || p.max || p.unit || p.description);

  auto expr = decode_part_op(parse_op(R"({"op": "set_parameter", "name": "w", "value": "w * 2", "min": 3})"));
  ASSERT_TRUE(expr.has_value());
  const auto& e = std::get<SetParameter>(*expr);
  // A value given as a string is kept as expression text, which text() returns. The whole number 3
  // is accepted for `min`, which holds a floating-point number.
  ASSERT_TRUE(e.value && e.value->text());
  EXPECT_EQ(*e.value->text(), "w * 2");
  EXPECT_EQ(e.min, 3.0);

  auto look = decode_part_op(parse_op(R"({"op": "set_appearance"})"));
  ASSERT_TRUE(look.has_value());
  const auto& a = std::get<SetAppearance>(*look);
  // The two flags default to false and the other fields to unset, so one condition covers them
  // all.
  EXPECT_FALSE(a.body || a.faces || a.appearance || a.replace || a.clear_faces);

  auto flags = decode_part_op(parse_op(R"({"op": "set_appearance", "body": "b0", "clearFaces": true, "appearance": {}})"));
  ASSERT_TRUE(flags.has_value());
  EXPECT_TRUE(std::get<SetAppearance>(*flags).clear_faces);
  // An empty object is a look that was given, unlike an absent one. The difference matters when
  // applying: merge_appearance clears the look when the value is absent, but merges nothing over
  // it when the object is empty.
  EXPECT_TRUE(std::get<SetAppearance>(*flags).appearance.has_value());

  auto positional = decode_part_op(parse_op(R"(["delete_feature", "f1"])"));
  ASSERT_TRUE(positional.has_value());
  EXPECT_EQ(std::get<DeleteFeature>(*positional).id, "f1");
  // The word can be recovered from the decoded operation, and is the same one the record began
  // with.
  EXPECT_EQ(part_op_word(*positional), "delete_feature");

  auto null_patch = decode_part_op(parse_op(R"({"op": "update_feature", "id": "f1", "patch": null})"));
  ASSERT_TRUE(null_patch.has_value());
  // The explicit null is kept as a null value instead of counting as a missing field, which would
  // have been an error for `patch`.
  EXPECT_TRUE(std::get<UpdateFeature>(*null_patch).patch.is_null());
}

}  // namespace
}  // namespace lv::part
