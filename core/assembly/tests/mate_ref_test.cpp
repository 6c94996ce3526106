/*
 * Runs JSON through the two readers of a mate reference, one working on raw text and one on an
 * already parsed value, and compares each result or error message with a table. The two share most
 * messages but part ways where the text reader stops at a character while the value reader sees
 * the whole container. Further tests check the values read, the line and column of a text error,
 * and the writer, whose output must read back as an equal reference.
 */
#include "core/assembly/mate_ref.hpp"

#include <gtest/gtest.h>

#include "kernel/json/tests/record_support.hpp"

namespace lv::assembly {
namespace {

using namespace json::testing_support;

// Both readers must give this text word for word. The eight names stand in the same order as the
// positions of the array form, so adding, renaming or moving a member also changes the array rows
// of the table.
constexpr std::string_view kUnknownRefMember =
    "unknown field `faces`, expected one of `component`, `body`, `face`, `edge`, `vertex`, `point`, `axis`, `plane`";

TEST(MateRefReaders, TextAndValueSideBySide) {
  struct Case {
    const char* json;
    std::string text;   // outcome of the text reader
    std::string value;  // outcome of the value reader
  };
  // The columns differ for two reasons. The text reader meets input piece by piece: in a vertex of
  // four numbers it wants the closing bracket after the third and reports trailing characters,
  // while the value reader can name the length 4. It also sees a repeated member, even when the
  // first one was null, whereas the parsed value holds that member once. In the array form absent
  // tail positions count as missing members, so ["c1"] is enough, but [] lacks the required
  // component and a ninth element is one too many.
  const Case cases[] = {
      {R"({"component":"c1"})", "ok", "ok"},
      {R"({"component":"c1","axis":"Z","plane":"XY"})", "ok", "ok"},
      {R"({"component":"c1","point":"center"})", "ok", "ok"},
      {R"({"component":"c1","point":[1,2,"h/2"]})", "ok", "ok"},
      {R"({"component":"c1","point":[1,2]})", "data did not match any variant of untagged enum RefPoint",
       "data did not match any variant of untagged enum RefPoint"},
      {R"({"component":"c1","point":[1,2,true]})", "data did not match any variant of untagged enum RefPoint",
       "data did not match any variant of untagged enum RefPoint"},
      {R"({"component":"c1","vertex":[1,2]})", "invalid length 2, expected an array of length 3",
       "invalid length 2, expected an array of length 3"},
      {R"({"component":"c1","vertex":"origin"})", "invalid type: string \"origin\", expected an array of length 3",
       "invalid type: string \"origin\", expected an array of length 3"},
      {R"({"component":"c1","vertex":[1,2,3,4]})", "trailing characters",
       "invalid length 4, expected fewer elements in array"},
      {R"({"component":"c1","axis":"x"})", "unknown variant `x`, expected one of `X`, `Y`, `Z`",
       "unknown variant `x`, expected one of `X`, `Y`, `Z`"},
      {R"({"component":"c1","axis":{"X":null}})", "ok", "ok"},
      {R"({"component":"c1","axis":{"X":1}})", "invalid type: integer `1`, expected unit",
       "invalid type: integer `1`, expected unit"},
      {R"({"component":"c1","axis":{"X":{}}})", "invalid type: map, expected unit", "invalid type: map, expected unit"},
      {R"({"component":"c1","axis":{}})", "expected value", "invalid value: map, expected map with a single key"},
      {R"({"component":"c1","axis":{"X":null,"Y":null}})", "expected value",
       "invalid value: map, expected map with a single key"},
      {R"({"component":"c1","axis":5})", "expected value", "invalid type: integer `5`, expected string or map"},
      {R"({"component":"c1","plane":"xy"})", "unknown variant `xy`, expected one of `XY`, `XZ`, `YZ`",
       "unknown variant `xy`, expected one of `XY`, `XZ`, `YZ`"},
      {R"({"component":"c1","face":null})", "ok", "ok"},
      {R"({"component":"c1","faces":{}})", std::string(kUnknownRefMember), std::string(kUnknownRefMember)},
      {R"({"component":"c1","face":{"ids":[1]},"face":{"ids":[2]}})", "duplicate field `face`", "ok"},
      {R"({"component":"c1","axis":null,"axis":"X"})", "duplicate field `axis`", "ok"},
      {R"({"component":"c1","face":{"near":[[0,0,1]],"near":[[0,0,2]]}})", "duplicate field `near`", "ok"},
      {R"({"component":"c1","face":{"nearby":1}})",
       "unknown field `nearby`, expected one of `near`, `plane`, `normal`, `ids`, `surface`, `radius`, `diameter`, "
       "`concave`, `axis`, `names`",
       "unknown field `nearby`, expected one of `near`, `plane`, `normal`, `ids`, `surface`, `radius`, `diameter`, "
       "`concave`, `axis`, `names`"},
      {R"({"component":"c1","edge":{"type":"arc"}})", "unknown variant `arc`, expected one of `line`, `circle`, `curve`",
       "unknown variant `arc`, expected one of `line`, `circle`, `curve`"},
      {R"({"component":"c1","face":{"near":[[0,0,1,2]]}})", "trailing characters",
       "invalid length 4, expected fewer elements in array"},
      {R"({"component":5})", "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string"},
      {R"({})", "missing field `component`", "missing field `component`"},
      {R"(["c1"])", "ok", "ok"},
      {R"(["c1",null,null,null,null,null,"X","XY"])", "ok", "ok"},
      {R"(["c1",null,null,null,null,null,"X","XY",1])", "trailing characters",
       "invalid length 9, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct MateRef with 8 elements",
       "invalid length 0, expected struct MateRef with 8 elements"},
      {R"("c1")", "invalid type: string \"c1\", expected struct MateRef",
       "invalid type: string \"c1\", expected struct MateRef"},
      {R"(5)", "invalid type: integer `5`, expected struct MateRef", "invalid type: integer `5`, expected struct MateRef"},
      {R"(null)", "invalid type: null, expected struct MateRef", "invalid type: null, expected struct MateRef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Both readers get the same JSON, so a row fails if either message drifts. The outcome is "ok"
    // or the message without its position; positions have their own test below.
    EXPECT_EQ(outcome(from_text(c.json, read_mate_ref)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, mate_ref_from_value)), c.value);
  }
}

TEST(MateRefReaders, ReadValues) {
  const auto ref = from_text(R"({"component":"c1","body":"b2","point":[1,2,"h/2"],"axis":{"Y":null}})", read_mate_ref);
  // Stops the test here on a failed read, because the lines below dereference the result.
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->component, "c1");
  EXPECT_EQ(ref->body, "b2");
  ASSERT_TRUE(ref->point);
  // The point is either three expressions or a word. An array selects the first alternative, and
  // its entries may mix numbers with text: "h/2" is kept as written, not evaluated.
  EXPECT_EQ(ref->point->value, (std::variant<part::ExprPoint3, std::string>(part::ExprPoint3{1, 2, "h/2"})));
  EXPECT_EQ(ref->axis, part::AxisName::Y);
  // Only members that name geometry count. Here point and axis make 2, while component and body
  // add nothing.
  EXPECT_EQ(geometry_member_count(*ref), 2U);
  // A null member reads exactly like a missing one.
  EXPECT_EQ(*from_text(R"({"component":"c1","face":null})", read_mate_ref), MateRef{.component = "c1"});
  // The value reader of a repeated member keeps the last (the value holds it once).
  EXPECT_EQ(from_value(R"({"component":"c1","axis":null,"axis":"X"})", mate_ref_from_value)->axis, part::AxisName::X);
  // The reader takes any string as a point, so "Origin" with a capital is accepted and kept. Only
  // resolving the reference checks the word.
  const auto text_point = from_value(R"({"component":"c","point":"Origin"})", mate_ref_from_value);
  EXPECT_EQ(text_point->point->value, (std::variant<part::ExprPoint3, std::string>(std::string("Origin"))));
}

TEST(MateRefReaders, TextErrorsCarryTheirPosition) {
  const auto r = from_text("{\"component\": \"c1\",\n \"axis\": null,\n \"axis\": \"X\"}", read_mate_ref);
  ASSERT_FALSE(r);
  // Line and column count from 1. On the third line the blank is column 1 and the name's opening
  // quote column 2, so column 7 is the closing quote of the second "axis": the repeat is reported
  // once the name is read, before its value.
  EXPECT_EQ(json::to_string(r.error()), "duplicate field `axis` at line 3 column 7");
}

TEST(MateRefWriter, MembersInDeclarationOrder) {
  // Face and edge are left unset on purpose, to show that the writer skips absent members instead
  // of writing null. The point is the word form, while the vertex mixes numbers with an
  // expression.
  const MateRef ref{.component = "c1",
                    .body = "b1",
                    .vertex = part::ExprPoint3{1.0, 2.5, "h"},
                    .point = RefPoint{std::string("origin")},
                    .axis = part::AxisName::Z,
                    .plane = part::BasePlane::XZ};
  std::string out;
  json::JsonWriter w(out);
  write_mate_ref_text(w, ref);
  // The whole number 1.0 is written as 1 and 2.5 keeps its fraction, while the expression "h"
  // stays a quoted string. The comparison is exact, so spacing and member order are part of the
  // format.
  EXPECT_EQ(out,
            R"({"component":"c1","body":"b1","vertex":[1,2.5,"h"],"point":"origin","axis":"Z","plane":"XZ"})");
  // What is written reads back equal.
  EXPECT_EQ(*from_text(out, read_mate_ref), ref);
}

}  // namespace
}  // namespace lv::assembly
