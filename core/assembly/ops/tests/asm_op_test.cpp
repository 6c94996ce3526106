/*
 * Checks read_asm_op alone, with no document: which JSON is refused and with what exact message,
 * and which records the object and array forms give. Several cases pass values that only applying
 * could refuse, which marks where reading ends.
 */
#include "core/assembly/ops/asm_op.hpp"

#include <gtest/gtest.h>

#include "kernel/json/text_reader.hpp"

namespace lv::assembly {
namespace {

// For well-formed JSON only: value() throws when the text itself cannot be parsed, so the refusals
// seen by the tests come from read_asm_op.
std::expected<AsmOp, json::JsonError> read(std::string_view text) {
  return read_asm_op(json::read_raw_json_value(text).value());
}

TEST(AsmOpReader, Refusals) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  // The rows also fix which problem is reported first. An unknown field comes before a missing
  // one: with zeta and alpha given and mate absent, alpha is named, though zeta is written first.
  // A wrong type in a known member comes before an unknown field, as with id 5 and x. Array
  // lengths do not count the tag, so the set_parameter row with seven values after its tag has
  // length 7.
  const Case cases[] = {
      {R"({"op":"rebuild","force":true})", "unknown field `force`, there are no fields"},
      {R"({"op":"Rebuild"})",
       "unknown variant `Rebuild`, expected one of `add_component`, `update_component`, `remove_component`, "
       "`add_mate`, `update_mate`, `remove_mate`, `set_parameter`, `delete_parameter`, `rename_assembly`, "
       "`set_exploded_view`, `rebuild`"},
      {"{}", "missing field `op`"},
      {"[]", "missing field `op`"},
      {R"({"id":"c1"})", "missing field `op`"},
      {R"({"op":3})", "invalid type: integer `3`, expected variant identifier"},
      {R"("rebuild")", "invalid type: string \"rebuild\", expected internally tagged enum AsmOp"},
      {"null", "invalid type: null, expected internally tagged enum AsmOp"},
      {R"(["remove_mate"])", "invalid length 0, expected struct variant AsmOp::RemoveMate with 1 element"},
      {R"(["update_component","c1"])",
       "invalid length 1, expected struct variant AsmOp::UpdateComponent with 2 elements"},
      {R"(["rename_assembly","A","B"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["rebuild",true])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["set_exploded_view"])",
       "invalid length 0, expected struct variant AsmOp::SetExplodedView with 1 element"},
      {R"(["set_parameter","w",1,2,3,"mm","d",7])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"op":"update_component","id":"c1","name":"x"})", "unknown field `name`, expected `id` or `patch`"},
      {R"({"op":"remove_component","id":"c1","patch":{}})", "unknown field `patch`, expected `id`"},
      {R"({"op":"set_parameter","name":"w","step":1})",
       "unknown field `step`, expected one of `name`, `value`, `min`, `max`, `unit`, `description`"},
      {R"({"op":"add_mate","zeta":1,"alpha":2})", "unknown field `alpha`, expected `mate`"},
      {R"({"op":"remove_component","id":5,"x":1})", "invalid type: integer `5`, expected a string"},
      {R"({"op":"remove_component","id":null})", "invalid type: null, expected a string"},
      {R"({"op":"update_mate","id":"m1"})", "missing field `patch`"},
      {R"({"op":"update_mate","patch":{}})", "missing field `id`"},
      {R"({"op":"update_mate"})", "missing field `id`"},
      {R"({"op":"set_parameter","value":3})", "missing field `name`"},
      {R"({"op":"set_parameter","name":"w","value":true})", "data did not match any variant of untagged enum Expr"},
      {R"({"op":"set_parameter","name":"w","min":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"op":"set_parameter","name":"w","max":1.5,"unit":2.5})",
       "invalid type: floating point `2.5`, expected a string"},
      {R"({"op":"rename_assembly","name":false})", "invalid type: boolean `false`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const auto op = read(c.json);
    // Ends the test on an operation that was wrongly accepted, since error() must not be called on
    // a result that holds a value.
    ASSERT_FALSE(op.has_value());
    EXPECT_EQ(op.error().message, c.message);
  }
}

// Reads accepted operations in both forms and looks at what the optional members hold.
TEST(AsmOpReader, RecordsFromBothForms) {
  EXPECT_TRUE(std::holds_alternative<Rebuild>(*read(R"({"op":"rebuild"})")));
  EXPECT_TRUE(std::holds_alternative<Rebuild>(*read(R"(["rebuild"])")));

  // Three ways to give no scale. The array form must still hold the null, as the array with the
  // tag alone is among the refusals.
  for (std::string_view text : {R"({"op":"set_exploded_view"})", R"({"op":"set_exploded_view","scale":null})",
                                R"(["set_exploded_view",null])"}) {
    SCOPED_TRACE(text);
    const auto op = read(text);
    ASSERT_TRUE(op.has_value()) << op.error().message;
    EXPECT_FALSE(std::get<SetExplodedView>(*op).scale);
  }
  const auto scaled = read(R"({"op":"set_exploded_view","scale":"2*k"})");
  EXPECT_EQ(std::get<SetExplodedView>(*scaled).scale, part::Expr(std::string("2*k")));

  // Only the name is required of set_parameter; a missing value is accepted by the reader.
  const auto bare = read(R"({"op":"set_parameter","name":"w"})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(std::get<SetAssemblyParameter>(*bare).name, "w");
  EXPECT_FALSE(std::get<SetAssemblyParameter>(*bare).value);
  // Optional members at the end of the array may be left out: "w" and 12.5 fill name and value,
  // and the other four stay empty.
  const auto short_list = read(R"(["set_parameter","w",12.5])");
  ASSERT_TRUE(short_list.has_value()) << short_list.error().message;
  // Refers into short_list, which therefore has to be a named variable that outlives it.
  const auto& p = std::get<SetAssemblyParameter>(*short_list);
  EXPECT_EQ(p.value, part::Expr(12.5));
  EXPECT_FALSE(p.min || p.max || p.unit || p.description);

  // The null is kept as the component's JSON; the refusal belongs to apply_asm_op.
  const auto added = read(R"({"op":"add_component","component":null})");
  ASSERT_TRUE(added.has_value());
  EXPECT_TRUE(std::get<AddComponent>(*added).component.is_null());
  // An empty id and a patch that is not an object both pass, because the reader checks only that
  // id is a string and keeps the patch as it is.
  const auto patched = read(R"(["update_mate","","x"])");
  ASSERT_TRUE(patched.has_value());
  EXPECT_EQ(std::get<UpdateMate>(*patched).id, "");
  EXPECT_EQ(*std::get<UpdateMate>(*patched).patch.as_string(), "x");
}

}  // namespace
}  // namespace lv::assembly
