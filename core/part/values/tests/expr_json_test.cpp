/*
 * Tests the JSON forms of expressions, points, lists and fixed words, together with their error
 * texts. An expression is either a number or a text, and that choice must survive writing and
 * reading back. Points and lists build on the expression reader, so its errors surface unchanged
 * through them. Most refusals run through error_of, which parses a text, calls a reader and
 * returns the message.
 */
#include "core/part/values/expr_json.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/part/values/tests/json_fixture.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {
namespace {

using testing_json::parse;

// T is named by the caller because it cannot be deduced from the reader, while F can. If the read
// succeeds, "<read>" comes back, so the comparison fails plainly instead of asking a good result
// for its error.
template <class T, class F>
std::string error_of(F read, const char* text) {
  std::expected<T, json::JsonError> r = read(parse(text));
  if (r) return "<read>";
  return r.error().message;
}

TEST(ExprJson, ReadsNumbersAndTexts) {
  EXPECT_EQ(read_expr(parse("10")), Expr(10.0));
  EXPECT_EQ(read_expr(parse("-2.5")), Expr(-2.5));
  EXPECT_EQ(read_expr(parse("1e3")), Expr(1000.0));
  EXPECT_EQ(read_expr(parse("\"depth*2\"")), Expr("depth*2"));
  // A text that spells a number stays an expression.
  EXPECT_EQ(read_expr(parse("\"5\"")), Expr("5"));
  // The text is kept as typed, outer and inner blanks included.
  EXPECT_EQ(read_expr(parse("\" w / 2 \"")), Expr(" w / 2 "));
  // Every wrong type gives the same message, since neither the number nor the text form fits.
  for (const char* bad : {"null", "true", "[1]", "{\"a\": 1}"}) {
    EXPECT_EQ(error_of<Expr>(read_expr, bad), "data did not match any variant of untagged enum Expr") << bad;
  }
}

TEST(ExprJson, ReadsPointsWithLengthAndTypeErrors) {
  // The lambdas fix the one-argument call, because a plain function pointer does not carry default
  // arguments. The second one picks the other wording for arrays that are too long.
  const auto p3 = [](const json::JsonValue& v) { return read_expr_point3(v); };
  const auto p3_doc = [](const json::JsonValue& v) {
    return read_expr_point3(v, TooLongArray::FewerElementsInArray);
  };
  const auto p2 = [](const json::JsonValue& v) { return read_expr_point2(v); };
  EXPECT_EQ(read_expr_point3(parse("[1, \"w\", 0]")), (ExprPoint3{1.0, "w", 0.0}));
  EXPECT_EQ(read_expr_point2(parse("[0.5, \"h/2\"]")), (ExprPoint2{0.5, "h/2"}));

  // Too short and too long are worded differently: a short array names the expected array, a long
  // one the expected number of elements.
  EXPECT_EQ(error_of<ExprPoint3>(p3, "[0, 0]"), "invalid length 2, expected an array of length 3");
  EXPECT_EQ(error_of<ExprPoint3>(p3, "[]"), "invalid length 0, expected an array of length 3");
  EXPECT_EQ(error_of<ExprPoint3>(p3, "[1, 2, 3, 4]"), "invalid length 4, expected 3 elements in sequence");
  EXPECT_EQ(error_of<ExprPoint3>(p3_doc, "[1, 2, 3, 4]"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(error_of<ExprPoint3>(p3, "\"1,2,3\""),
            "invalid type: string \"1,2,3\", expected an array of length 3");
  EXPECT_EQ(error_of<ExprPoint3>(p3, "[1, true, 3]"), "data did not match any variant of untagged enum Expr");
  // The elements are read before the length is judged.
  EXPECT_EQ(error_of<ExprPoint3>(p3, "[1, 2, 3, null]"), "invalid length 4, expected 3 elements in sequence");
  // The null is met first, so its error wins over the length of 2. In the case above the null
  // stands in fourth place, beyond the three elements a point reads, and only the length is
  // reported.
  EXPECT_EQ(error_of<ExprPoint3>(p3, "[null, 2]"), "data did not match any variant of untagged enum Expr");
  EXPECT_EQ(error_of<ExprPoint2>(p2, "[1, 2, 3]"), "invalid length 3, expected 2 elements in sequence");
  EXPECT_EQ(error_of<ExprPoint2>(p2, "{\"u\": 1, \"v\": 2}"), "invalid type: map, expected an array of length 2");
}

TEST(ExprJson, ReadsLists) {
  const auto ids = [](const json::JsonValue& v) { return read_entity_numbers(v); };
  const auto names = [](const json::JsonValue& v) { return read_id_list(v); };
  const auto points = [](const json::JsonValue& v) { return read_expr_point3_list(v); };
  // 4294967295 is the largest 32-bit unsigned value; the next number is refused rather than
  // wrapped to 0.
  EXPECT_EQ(read_entity_numbers(parse("[3, 7, 4294967295]")),
            (std::vector<std::uint32_t>{3, 7, 4294967295u}));
  EXPECT_EQ(read_id_list(parse("[]")), std::vector<std::string>{});
  EXPECT_EQ(read_expr_point3_list(parse("[]")), std::vector<ExprPoint3>{});
  EXPECT_EQ(error_of<std::vector<std::uint32_t>>(ids, "[-1]"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(error_of<std::vector<std::uint32_t>>(ids, "[4294967296]"),
            "invalid value: integer `4294967296`, expected u32");
  // A number written with a fraction is refused even when it is whole.
  EXPECT_EQ(error_of<std::vector<std::uint32_t>>(ids, "[2.0]"), "invalid type: floating point `2.0`, expected u32");
  EXPECT_EQ(error_of<std::vector<std::uint32_t>>(ids, "[\"3\"]"), "invalid type: string \"3\", expected u32");
  EXPECT_EQ(error_of<std::vector<std::uint32_t>>(ids, "3"), "invalid type: integer `3`, expected a sequence");
  EXPECT_EQ(error_of<std::vector<std::string>>(names, "[\"f1\", 2]"), "invalid type: integer `2`, expected a string");
  // Every list element must itself be a point, so three bare numbers are not taken as one point;
  // the first already fails.
  EXPECT_EQ(error_of<std::vector<ExprPoint3>>(points, "[1, 2, 3]"),
            "invalid type: integer `1`, expected an array of length 3");
}

TEST(ExprJson, ReadsWordsByTheCommonRules) {
  const auto op = [](const json::JsonValue& v) { return read_word_of<SolidOperation>(v); };
  // A word may be plain text or the only key of a map whose value is null or an empty map. Any
  // other value under the key is refused, as is a map with no key or two.
  EXPECT_EQ(read_word_of<SolidOperation>(parse("\"cut\"")), SolidOperation::Cut);
  EXPECT_EQ(read_word_of<SolidOperation>(parse("{\"cut\": null}")), SolidOperation::Cut);
  EXPECT_EQ(read_word_of<SolidOperation>(parse("{\"cut\": {}}")), SolidOperation::Cut);
  EXPECT_EQ(read_word_of<SignedAxis>(parse("\"-Y\"")), SignedAxis::MinusY);
  EXPECT_EQ(error_of<SolidOperation>(op, "\"Cut\""),
            "unknown variant `Cut`, expected one of `new`, `add`, `cut`, `intersect`");
  EXPECT_EQ(error_of<SolidOperation>(op, "{\"cut\": 1}"), "invalid type: integer `1`, expected unit");
  EXPECT_EQ(error_of<SolidOperation>(op, "{}"), "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of<SolidOperation>(op, "{\"add\": null, \"cut\": null}"),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(error_of<SolidOperation>(op, "2"), "invalid type: integer `2`, expected string or map");
  const auto axis = [](const json::JsonValue& v) { return read_word_of<AxisName>(v); };
  const auto signed_axis = [](const json::JsonValue& v) { return read_word_of<SignedAxis>(v); };
  EXPECT_EQ(error_of<AxisName>(axis, "\"x\""), "unknown variant `x`, expected one of `X`, `Y`, `Z`");
  // The sign is part of the word here, so a bare Z is unknown although AxisName accepts it.
  EXPECT_EQ(error_of<SignedAxis>(signed_axis, "\"Z\""),
            "unknown variant `Z`, expected one of `+X`, `-X`, `+Y`, `-Y`, `+Z`, `-Z`");
  EXPECT_EQ(word_text(BoundsSide::MinZ), "min_z");
  EXPECT_EQ(word_text(SurfaceKind::Freeform), "freeform");
}

TEST(ExprJson, WritesByTheIntegralRuleAndReadsBack) {
  struct Case {
    Expr value;
    const char* text;
  };
  // Whole numbers lose their fraction only below 9e15 in size: 8999999999999999 is written as an
  // integer, 9e15 itself keeps ".0". Negative zero is written as 0, and infinity, which JSON
  // cannot express, as null.
  const Case cases[] = {
      {5.0, "5"},        {0.1, "0.1"},           {-3.0, "-3"},        {-0.0, "0"},
      {9e15, "9000000000000000.0"}, {1e16, "1e+16"},   {8999999999999999.0, "8999999999999999"}, {2.5, "2.5"},
      {"w/2", "\"w/2\""}, {INFINITY, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    json::JsonWriter w(out);
    write_expr(w, c.value);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(json::to_compact_text(expr_to_value(c.value)), c.text);
    // Infinity is left out of the round trip because its null would not read back as an
    // expression. Testing is_text first keeps number() from being dereferenced for a text.
    if (c.value.is_text() || std::isfinite(*c.value.number())) {
      EXPECT_EQ(read_expr(parse(out)), c.value);
    }
  }
  std::string out;
  json::JsonWriter w(out);
  write_expr_point3_list(w, {{1.0, "a", 0.5}, {0.0, 0.0, -1.0}});
  // Coordinates follow the same number rule one by one, so 1.0 and 0.5 in a single point are
  // written as 1 and 0.5.
  EXPECT_EQ(out, "[[1,\"a\",0.5],[0,0,-1]]");
  EXPECT_EQ(read_expr_point3_list(parse(out)), (std::vector<ExprPoint3>{{1.0, "a", 0.5}, {0.0, 0.0, -1.0}}));
  EXPECT_EQ(json::to_compact_text(expr_point2_to_value({1.0, "b"})), "[1,\"b\"]");
  EXPECT_EQ(json::to_compact_text(entity_numbers_to_value({4, 7})), "[4,7]");
}

}  // namespace
}  // namespace lv::part
