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

}  // namespace
}  // namespace lv::json
