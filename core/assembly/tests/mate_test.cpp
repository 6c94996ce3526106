/*
 * Reads mates from JSON text and from parsed JSON values, and checks that the two readers agree
 * except where only one of them can see the problem. A table pins the accepted forms and the exact
 * messages, and the other tests check defaults, the array form, lists of mates, error positions
 * and the mapping between a kind and its text. Expressions are stored as given; nothing here
 * evaluates them.
 */
#include "core/assembly/mate.hpp"

#include <gtest/gtest.h>

#include "kernel/json/tests/record_support.hpp"

namespace lv::assembly {
namespace {

using namespace json::testing_support;

// Shared by the table and by the direct lookup at the end, so a new kind has to be added here in
// its place in the list.
constexpr std::string_view kKinds =
    "one of `coincident`, `concentric`, `distance`, `angle`, `parallel`, `perpendicular`, `tangent`, `fixed`, "
    "`lock`, `gear`, `rack_pinion`, `cam`, `symmetric`, `width`";
// These thirteen names follow the positions of the array form, where type is third and a is
// fourth.
constexpr std::string_view kMembers =
    "one of `id`, `name`, `type`, `a`, `b`, `value`, `min`, `max`, `ratio`, `c`, `d`, `flip`, `suppressed`";

TEST(MateReaders, TextAndValueSideBySide) {
  struct Case {
    const char* json;
    std::string text;
    std::string value;
  };
  const std::string unknown_kind = "unknown variant `Gear`, expected " + std::string(kKinds);
  const std::string unknown_member = "unknown field `kind`, expected " + std::string(kMembers);
  // Only type and a are required. In the array form the first required position that is missing
  // sets the reported length: [] and ["m9"] both say 2, because id and name may be absent but type
  // at index 2 may not, and an array that ends after type says 3. Null stands for absent only in
  // optional members such as name and value; id, flip and suppressed may be left out but refuse
  // null. As with references, only the text reader sees a repeated member.
  const Case cases[] = {
      {R"({"type":"fixed","a":{"component":"c1"}})", "ok", "ok"},
      {R"({"type":{"gear":null},"a":{"component":"c1"}})", "ok", "ok"},
      {R"({"type":"Gear","a":{"component":"c1"}})", unknown_kind, unknown_kind},
      {R"({"type":{"gear":{}},"a":{"component":"c1"}})", "invalid type: map, expected unit",
       "invalid type: map, expected unit"},
      {R"({"type":{},"a":{"component":"c1"}})", "expected value", "invalid value: map, expected map with a single key"},
      {R"({"type":{"gear":null,"cam":null},"a":{"component":"c1"}})", "expected value",
       "invalid value: map, expected map with a single key"},
      {R"({"type":5,"a":{"component":"c1"}})", "expected value", "invalid type: integer `5`, expected string or map"},
      {R"({})", "missing field `type`", "missing field `type`"},
      {R"({"type":"fixed"})", "missing field `a`", "missing field `a`"},
      {R"({"type":"fixed","a":null})", "invalid type: null, expected struct MateRef",
       "invalid type: null, expected struct MateRef"},
      {R"({"kind":"fixed"})", unknown_member, unknown_member},
      {R"({"type":"distance","a":{"component":"c1"},"value":null})", "ok", "ok"},
      {R"({"type":"distance","a":{"component":"c1"},"value":"d/2"})", "ok", "ok"},
      {R"({"type":"distance","a":{"component":"c1"},"value":true})",
       "data did not match any variant of untagged enum Expr", "data did not match any variant of untagged enum Expr"},
      {R"({"type":"distance","a":{"component":"c1"},"value":[1]})",
       "data did not match any variant of untagged enum Expr", "data did not match any variant of untagged enum Expr"},
      {R"({"type":"distance","a":{"component":"c1"},"value":1,"value":2})", "duplicate field `value`", "ok"},
      {R"({"name":null,"type":"fixed","a":{"component":"c1"}})", "ok", "ok"},
      {R"({"id":null,"type":"fixed","a":{"component":"c1"}})", "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {R"({"type":"fixed","a":{"component":"c1"},"suppressed":null})", "invalid type: null, expected a boolean",
       "invalid type: null, expected a boolean"},
      {R"({"type":"fixed","a":{"component":"c1"},"flip":1})", "invalid type: integer `1`, expected a boolean",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["m9",null,"distance",{"component":"c1"},{"component":"c2"},10])", "ok", "ok"},
      {R"(["m9",null,"distance"])", "invalid length 3, expected struct Mate with 13 elements",
       "invalid length 3, expected struct Mate with 13 elements"},
      {R"(["m9"])", "invalid length 2, expected struct Mate with 13 elements",
       "invalid length 2, expected struct Mate with 13 elements"},
      {R"([])", "invalid length 2, expected struct Mate with 13 elements",
       "invalid length 2, expected struct Mate with 13 elements"},
      {R"([null,null,"fixed",{"component":"c1"}])", "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {R"(["m",null,"fixed",{"component":"c1"},null,null,null,null,null,null,null,false,false,1])",
       "trailing characters", "invalid length 14, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct Mate", "invalid type: integer `5`, expected struct Mate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(from_text(c.json, read_mate)), c.text);
    EXPECT_EQ(outcome(from_value(c.json, mate_from_value)), c.value);
  }
}

TEST(MateReaders, DefaultsAndPositionalForm) {
  const auto fixed = from_text(R"({"type":"fixed","a":{"component":"c1"}})", read_mate);
  ASSERT_TRUE(fixed);
  // Compares the whole record, so any member left out of the JSON must end up equal to the
  // struct's own default.
  EXPECT_EQ(*fixed, (Mate{.type = MateKind::Fixed, .a = MateRef{.component = "c1"}}));

  // Six positions are given: id, name, type, a, b and value. The remaining seven fall back to
  // their defaults.
  const auto distance = from_text(R"(["m9",null,"distance",{"component":"c1"},{"component":"c2"},10])", read_mate);
  ASSERT_TRUE(distance);
  EXPECT_EQ(distance->id, "m9");
  EXPECT_EQ(distance->type, MateKind::Distance);
  EXPECT_EQ(distance->b->component, "c2");
  EXPECT_EQ(distance->value, part::Expr(10.0));
  // A short array must leave the optional tail unset, not filled with zeros.
  EXPECT_FALSE(distance->min || distance->max || distance->ratio || distance->c || distance->d);
  EXPECT_EQ(*from_value(R"(["m9",null,"distance",{"component":"c1"},{"component":"c2"},10])", mate_from_value),
            *distance);

  // Expressions stay unevaluated; a kind given as a one-member object is the kind.
  const auto gear = from_value(R"({"type":{"gear":null},"a":{"component":"c1"},"ratio":"za/zb"})", mate_from_value);
  EXPECT_EQ(gear->type, MateKind::Gear);
  EXPECT_EQ(gear->ratio, part::Expr("za/zb"));
}

TEST(MateReaders, ListAndPositions) {
  EXPECT_EQ(outcome(from_text(R"({"a":1})", read_mates)), "invalid type: map, expected a sequence");
  EXPECT_EQ(outcome(from_value(R"({"a":1})", mates_from_value)), "invalid type: map, expected a sequence");
  const auto r = from_text("[\n  {\"type\": \"Gear\", \"a\": {\"component\": \"c1\"}}\n]", read_mates);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().line, 2U);
  // Two blanks, the brace and the name put the opening quote of "Gear" at column 12, so column 17
  // is its closing quote: the kind is judged once the whole word is read.
  EXPECT_EQ(r.error().column, 17U);
  EXPECT_EQ(mate_kind_id("rack_pinion"), MateKind::RackPinion);
  EXPECT_EQ(mate_kind_text(MateKind::RackPinion), "rack_pinion");
  // Kind names are case sensitive: "lock" is a kind and "Lock" is refused, with the same list as
  // in the table.
  EXPECT_EQ(mate_kind_id("Lock").error().message, "unknown variant `Lock`, expected " + std::string(kKinds));
}

}  // namespace
}  // namespace lv::assembly
