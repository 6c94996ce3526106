/*
 * Pins down how values and objects behave once built: key order, replacement of repeated keys,
 * which alternative a number lands in, and the path reported for a null. Objects are mostly
 * checked through their compact text, so key order becomes a plain string comparison.
 */
#include "kernel/json/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::json {
namespace {

TEST(JsonObject, KeysInByteOrderLastInsertWins) {
  JsonObject o;
  o.insert("b", 1);
  o.insert("a", 2);
  o.insert("B", 3);
  o.insert("a", 4);
  // The second `a` replaces 2 with 4 instead of adding a member, and `B` (0x42) comes before `a`
  // (0x61).
  EXPECT_EQ(to_compact_text(JsonValue(o)), R"({"B":3,"a":4,"b":1})");

  // Prefixes sort first; upper case before lower case; `direction` before
  // `distance` before `draftAngle`.
  auto v = read_raw_json_value(
      R"({"draftAngle":1,"distance":2,"direction":3,"cornerRadius":4,"corner":5,"Zoom":6,"zoom":7})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_compact_text(*v),
            R"({"Zoom":6,"corner":5,"cornerRadius":4,"direction":3,"distance":2,"draftAngle":1,"zoom":7})");
}

TEST(JsonObject, RepeatedKeyInTextKeepsLastValue) {
  auto v = read_raw_json_value(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v);
  // The size shows that the repeated key left one member; the lookup alone would not prove that.
  ASSERT_EQ(v->as_object()->size(), 2u);
  EXPECT_EQ(*v->find("a"), JsonValue(3));
}

TEST(JsonObject, TakeAndErase) {
  JsonObject o;
  o.insert("x", "one");
  o.insert("y", true);
  auto taken = o.take("x");
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, JsonValue("one"));
  EXPECT_FALSE(o.take("x"));
  EXPECT_TRUE(o.erase("y"));
  EXPECT_TRUE(o.empty());
}

TEST(JsonValue, NumbersKeepTheirKindAndNonFiniteBecomesNull) {
  EXPECT_EQ(JsonValue(std::int64_t{5}), JsonValue(std::uint64_t{5}));
  EXPECT_EQ(JsonValue(std::int64_t{5}).as_number()->index(), 0u);
  EXPECT_EQ(JsonValue(-5).as_number()->index(), 1u);
  // A non-negative value given as signed moves to alternative 0, so 7 has one form however it was
  // built.
  EXPECT_EQ(JsonValue(JsonNumber(std::in_place_index<1>, 7)).as_number()->index(), 0u);
  EXPECT_NE(JsonValue(5), JsonValue(5.0));
  EXPECT_TRUE(JsonValue(std::numeric_limits<double>::quiet_NaN()).is_null());
  EXPECT_TRUE(JsonValue(-std::numeric_limits<double>::infinity()).is_null());
  // Wrapping the infinity in a JsonNumber first does not get round the change to null.
  EXPECT_TRUE(JsonValue(JsonNumber(std::in_place_index<2>, std::numeric_limits<double>::infinity())).is_null());
  EXPECT_EQ(JsonValue(-3).as_f64(), -3.0);
  EXPECT_FALSE(JsonValue("3").as_f64());
  EXPECT_EQ(JsonValue("text").kind(), JsonKind::String);
  EXPECT_EQ(JsonValue(std::string_view("sv")), JsonValue(std::string("sv")));
  EXPECT_TRUE(JsonValue(true).is_bool());
  EXPECT_EQ(JsonValue(nullptr), JsonValue());
}

TEST(FindFirstNull, PathOfTheFirstNullDepthFirst) {
  JsonObject inner;
  inner.insert("x", 1);
  inner.insert("y", JsonValue());
  JsonArray list;
  list.push_back(JsonValue(2));
  list.push_back(JsonValue(inner));
  JsonObject top;
  top.insert("a", 0);
  top.insert("b", JsonValue(list));
  top.insert("c", JsonValue());

  std::string path;
  EXPECT_TRUE(find_first_null(JsonValue(top), path));
  // `a`, `b[0]` and `b[1].x` hold numbers, so `b[1].y` is met before the null in `c`. No dot leads
  // the path because it began empty.
  EXPECT_EQ(path, "b[1].y");

  std::string prefixed = ".material";
  EXPECT_TRUE(find_first_null(JsonValue(inner), prefixed));
  // The path is appended to the caller's text, and a search that finds nothing leaves that text as
  // it was.
  EXPECT_EQ(prefixed, ".material.y");

  std::string untouched = "p";
  EXPECT_FALSE(find_first_null(JsonValue(list[0]), untouched));
  EXPECT_EQ(untouched, "p");
  std::string whole;
  EXPECT_TRUE(find_first_null(JsonValue(), whole));
  EXPECT_EQ(whole, "");
}

}  // namespace
}  // namespace lv::json
