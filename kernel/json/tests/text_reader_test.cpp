/*
 * Exercises the JSON text reader in two ways: read_raw_json_value turns a whole text into a value
 * tree, and TextReader lets a caller pull pieces out one call at a time. Most tests walk a table
 * of texts and compare either the value or the exact error message, so wording and positions are
 * part of what is pinned. With TextReader, calls share one position in the text: a container is
 * opened, its elements or keys are asked for one by one, each value is read or skipped before the
 * next request, and then the container is closed. The number tests also lean on the writer, whose
 * output has to read back to the same bits.
 */
#include "kernel/json/text_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "kernel/json/writer.hpp"

namespace lv::json {
namespace {

// One malformed text and the error it must give. Lines count from 1, while a column of 0 means
// nothing has been consumed on that line yet.
struct SyntaxCase {
  std::string text;
  std::string message;
  std::size_t line;
  std::size_t column;
};

TEST(TextReader, SyntaxMessagesAndPositions) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value", 1, 0},
      {"  \n  ", "EOF while parsing a value", 2, 2},
      {"[", "EOF while parsing a list", 1, 1},
      {"[1", "EOF while parsing a list", 1, 2},
      {"[1,", "EOF while parsing a value", 1, 3},
      {"{", "EOF while parsing an object", 1, 1},
      {R"({"a")", "EOF while parsing an object", 1, 4},
      {R"({"a":)", "EOF while parsing a value", 1, 5},
      {R"({"a":1)", "EOF while parsing an object", 1, 6},
      {R"({"a":1,)", "EOF while parsing a value", 1, 7},
      {R"("abc)", "EOF while parsing a string", 1, 4},
      {R"("ab\)", "EOF while parsing a string", 1, 4},
      {R"("\u12)", "EOF while parsing a string", 1, 5},
      {"nul", "EOF while parsing a value", 1, 3},
      {"1.", "EOF while parsing a value", 1, 2},
      {"1e+", "EOF while parsing a value", 1, 3},
      {R"({"a" 1})", "expected `:`", 1, 6},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
      {"nulx", "expected ident", 1, 4},
      {"[tru]", "expected ident", 1, 5},
      {"x", "expected value", 1, 1},
      {"[,]", "expected value", 1, 2},
      {"[1,\n2,\n x]", "expected value", 3, 2},
      {"+1", "expected value", 1, 1},
      {".5", "expected value", 1, 1},
      {R"("a\x")", "invalid escape", 1, 4},
      {R"("\u12G4")", "invalid escape", 1, 6},
      {"01", "invalid number", 1, 2},
      {"-", "invalid number", 1, 1},
      {"-a", "invalid number", 1, 2},
      {"1.x", "invalid number", 1, 3},
      {"1ex", "invalid number", 1, 3},
      {"1e400", "number out of range", 1, 5},
      {"[-1.5e309]", "number out of range", 1, 9},
      {"\"\xff\"", "invalid unicode code point", 1, 2},
      {"\"\xc0\x80\"", "invalid unicode code point", 1, 2},
      {"\"\xed\xa0\x80\"", "invalid unicode code point", 1, 2},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
      {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 2},
      {"{1:2}", "key must be a string", 1, 2},
      {R"({"a":1,2:3})", "key must be a string", 1, 8},
      {R"("\uD800\u0041")", "lone leading surrogate in hex escape", 1, 13},
      {R"("\uDC00")", "lone leading surrogate in hex escape", 1, 7},
      {"[1,]", "trailing comma", 1, 4},
      {"[1,\n]", "trailing comma", 2, 1},
      {R"({"a":1,})", "trailing comma", 1, 8},
      {"1 2", "trailing characters", 1, 3},
      {"{} x", "trailing characters", 1, 4},
      {"[]]", "trailing characters", 1, 3},
      {R"("\uD800x")", "unexpected end of hex escape", 1, 8},
      {R"("\uD800\n")", "unexpected end of hex escape", 1, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = read_raw_json_value(c.text);
    // ASSERT leaves the whole test at the first text that is wrongly accepted, because there would
    // be no error to inspect below.
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, c.message);
    EXPECT_EQ(v.error().line, c.line);
    EXPECT_EQ(v.error().column, c.column);
  }
}

TEST(TextReader, ReadsBytes) {
  const std::vector<std::uint8_t> bytes = {'{', '"', 'a', '"', ':', '[', '1', ']', '}'};
  const auto v = read_raw_json_value(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(v);
  EXPECT_EQ(to_compact_text(*v), R"({"a":[1]})");
  // 0xC3 starts a two-byte UTF-8 sequence, and the quote after it is not a continuation byte, so
  // the string is rejected instead of ending there.
  const std::vector<std::uint8_t> bad = {'"', 0xC3, '"'};
  EXPECT_EQ(read_raw_json_value(std::span<const std::uint8_t>(bad)).error().message, "invalid unicode code point");
}

TEST(TextReader, PositionSuffixInErrorText) {
  const auto v = read_raw_json_value("{\n  \"a\": [1, 2,]\n}");
  ASSERT_FALSE(v);
  // Column 14 is the closing bracket, not the comma at column 13: the comma is only known to be
  // trailing once the bracket is seen.
  EXPECT_EQ(to_string(v.error()), "trailing comma at line 2 column 14");
}

TEST(TextReader, NestingLimit) {
  const auto nested = [](std::size_t depth, bool objects) {
    std::string s;
    // With objects set, odd levels open an object and even levels an array, so depth 3 gives
    // [{"k":[]}]. At depth 128 the innermost level is an object with no value after its key, so
    // the expected message also requires the limit to be reported before that gap is reached.
    for (std::size_t i = 0; i < depth; ++i) s += objects && i % 2 == 1 ? "{\"k\":" : "[";
    // Closes in reverse order. The decrement sits in the condition because i is unsigned and a
    // test for i >= 0 would never end.
    for (std::size_t i = depth; i-- > 0;) s += objects && i % 2 == 1 ? "}" : "]";
    return s;
  };
  for (const bool objects : {false, true}) {
    SCOPED_TRACE(objects ? "arrays and objects" : "arrays");
    // 127 open containers are the most that are accepted; the 128th fails whichever kind it is.
    EXPECT_TRUE(read_raw_json_value(nested(127, objects)));
    const auto deep = read_raw_json_value(nested(128, objects));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  }
  const auto deep = read_raw_json_value(std::string(200, '['));
  ASSERT_FALSE(deep);
  // The error falls on the bracket that crosses the limit, the 128th, and not at the end of the
  // 200 characters.
  EXPECT_EQ(to_string(deep.error()), "recursion limit exceeded at line 1 column 128");

  // Skipping a value obeys the same limit.
  const std::string deep_text = nested(130, false);
  TextReader r(deep_text);
  const auto skipped = r.skip_value();
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error().message, "recursion limit exceeded");
}

TEST(TextReader, IntegersKeptApartFromFloats) {
  struct Case {
    std::string text;
    JsonNumber expected;
  };
  // The alternative index records how a number was read: 0 for non-negative integers, 1 for
  // negative integers, 2 for floats. A fraction or an exponent makes a float even when the value
  // is whole, so "5.0" and "1e2" are both index 2.
  const Case cases[] = {
      {"0", JsonNumber(std::in_place_index<0>, 0)},
      {"5", JsonNumber(std::in_place_index<0>, 5)},
      {"18446744073709551615", JsonNumber(std::in_place_index<0>, UINT64_MAX)},
      {"-1", JsonNumber(std::in_place_index<1>, -1)},
      {"-9223372036854775808", JsonNumber(std::in_place_index<1>, INT64_MIN)},
      {"5.0", JsonNumber(std::in_place_index<2>, 5.0)},
      {"1e2", JsonNumber(std::in_place_index<2>, 100.0)},
      {"-2.5E-3", JsonNumber(std::in_place_index<2>, -0.0025)},
      // Beyond the 64-bit ranges an integer reads as a float.
      {"18446744073709551616", JsonNumber(std::in_place_index<2>, 18446744073709551616.0)},
      {"-9223372036854775809", JsonNumber(std::in_place_index<2>, -9223372036854775808.0)},
      {"123456789012345678901234567890", JsonNumber(std::in_place_index<2>, 1.2345678901234568e29)},
      // Negative zero is a float, never a negative integer.
      {"-0", JsonNumber(std::in_place_index<2>, -0.0)},
      // Underflow reads as zero or a subnormal.
      {"1e-400", JsonNumber(std::in_place_index<2>, 0.0)},
      {"4.9406564584124654e-324", JsonNumber(std::in_place_index<2>, 4.9406564584124654e-324)},
      {"1.7976931348623157e308", JsonNumber(std::in_place_index<2>, 1.7976931348623157e308)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = read_raw_json_value(c.text);
    ASSERT_TRUE(v) << to_string(v.error());
    ASSERT_TRUE(v->is_number());
    EXPECT_EQ(v->as_number()->index(), c.expected.index());
    EXPECT_EQ(*v->as_number(), c.expected);
  }
  const auto negative_zero = read_raw_json_value("-0");
  // -0.0 == 0.0 holds for doubles, so the equality check in the table cannot see a lost sign; the
  // sign bit is tested separately.
  EXPECT_TRUE(std::signbit(std::get<2>(*negative_zero->as_number())));
}

TEST(TextReader, FloatTextReadsBackExactly) {
  // Shortest texts of random bit patterns and of short decimals (which take
  // the exact fast path), plus long spellings that must round correctly.
  constexpr std::uint64_t kSeed = 1216;
  std::mt19937_64 rng(kSeed);
  std::uniform_int_distribution<int> digits(0, 999999);
  std::uniform_int_distribution<int> power(-30, 30);
  for (int i = 0; i < 200000; ++i) {
    // Even rounds reinterpret 64 random bits as a double, which reaches subnormals and extreme
    // exponents. Odd rounds build values of at most six digits scaled by a power of ten from -30
    // to 30.
    double x = i % 2 == 0 ? std::bit_cast<double>(static_cast<std::uint64_t>(rng()))
                          : digits(rng) * std::pow(10.0, power(rng));
    // Random bits can form infinities or NaNs, which JSON numbers cannot express.
    if (!std::isfinite(x)) continue;
    std::string text;
    append_float(text, x);
    const auto v = read_raw_json_value(text);
    ASSERT_TRUE(v) << "seed=" << kSeed << " " << text;
    // Comparing bits instead of values also catches a zero that comes back with the wrong sign.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*v->as_f64()), std::bit_cast<std::uint64_t>(x))
        << "seed=" << kSeed << " " << text;
  }
  struct Case {
    std::string text;
    double expected;
  };
  // Above 2^53 = 9007199254740992 doubles are 2 apart, so odd integers there are ties that go to
  // the even significand: ...993 rounds down to ...992, but ...995 rounds up to ...996. The last
  // case lies just below the smallest normal double and must stay subnormal.
  const Case cases[] = {
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // an integer: exact u64
      {"9007199254740993.0", 9007199254740992.0},
      {"9007199254740995.0", 9007199254740996.0},
      {"1e22", 1e22},
      {"1e23", 1e23},
      {"0.000000000000000000000000000001", 1e-30},
      {"123456789012345678901234567890e-20", 1234567890.1234567},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = read_raw_json_value(c.text);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->as_f64(), c.expected);
  }
}

TEST(TextReader, StringEscapes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("q\"b\\s\/")", "q\"b\\s/"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\"\x7f\"", "\x7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = read_raw_json_value(c.text);
    ASSERT_TRUE(v) << to_string(v.error());
    EXPECT_EQ(*v->as_string(), c.expected);
  }
  // Member names are compared after unescaping.
  const auto v = read_raw_json_value(R"({"\u0061":1,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_object()->size(), 1u);
}

TEST(TextReader, PullReadingOfArraysAndObjects) {
  TextReader r(R"( {"xs": [1, 2.5, -3], "name": "n\"1", "skip": {"deep": [null, true]}, "flag": false} )");
  ASSERT_TRUE(r.begin_object("a map"));
  std::vector<double> xs;
  std::string name;
  // Starts as true so that the false in the text is seen to have been read.
  bool flag = true;
  for (;;) {
    auto key = r.next_key();
    ASSERT_TRUE(key) << to_string(key.error());
    // Success with an empty inner result means there are no more keys; failure is the outer
    // result. The object still has to be closed with end_object.
    if (!*key) break;
    const std::string k(**key);
    if (k == "xs") {
      ASSERT_TRUE(r.begin_array("a sequence"));
      for (;;) {
        auto more = r.next_element();
        ASSERT_TRUE(more);
        if (!*more) break;
        auto x = r.read_f64();
        ASSERT_TRUE(x);
        xs.push_back(*x);
      }
      ASSERT_TRUE(r.end_array());
    } else if (k == "name") {
      name = *r.read_string();
    } else if (k == "flag") {
      flag = *r.read_bool();
    } else {
      // An unwanted value must still be consumed, nested containers included, before the next key
      // can be asked for.
      ASSERT_TRUE(r.skip_value());
    }
  }
  ASSERT_TRUE(r.end_object());
  // The text ends in a space, so finish has to accept trailing whitespace.
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(xs, (std::vector<double>{1.0, 2.5, -3.0}));
  EXPECT_EQ(name, "n\"1");
  EXPECT_FALSE(flag);
  EXPECT_EQ(r.depth(), 0u);
}

TEST(TextReader, EndingAnArrayEarly) {
  struct Case {
    std::string text;
    std::string message;  // empty: success
  };
  // end_array is called after two elements without asking for a third. In "[1, 2, 3]" it moves
  // past the comma and fails on the 3 at column 8; a bracket in that place is a trailing comma
  // instead.
  const Case cases[] = {
      {"[1, 2]", ""},
      {"[1, 2, 3]", "trailing characters at line 1 column 8"},
      {"[1, 2, ]", "trailing comma at line 1 column 8"},
      {"[1, 2 3]", "trailing characters at line 1 column 7"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    ASSERT_TRUE(r.begin_array("a tuple of size 2"));
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(*r.next_element());
      ASSERT_TRUE(r.read_f64());
    }
    const auto end = r.end_array();
    EXPECT_EQ(end ? std::string() : to_string(end.error()), c.message);
  }
}

TEST(TextReader, TypedScalarsDescribeWhatTheyFound) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Scalars are consumed before the mismatch is reported, so null ends at column 4. Arrays and
  // objects are reported with nothing consumed, hence column 0.
  const Case cases[] = {
      {"null", "invalid type: null, expected f64 at line 1 column 4"},
      {" \"x\"", "invalid type: string \"x\", expected f64 at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected f64 at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected f64 at line 1 column 0"},
      {"{}", "invalid type: map, expected f64 at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    const auto x = r.read_f64();
    ASSERT_FALSE(x);
    EXPECT_EQ(to_string(x.error()), c.message);
  }

  struct UnsignedCase {
    std::string text;
    std::uint64_t max;
    std::string type;
    std::string message;
  };
  // An integer outside the range is an invalid value, while a float is an invalid type even when
  // whole. One past UINT64_MAX has already become a float when it is checked, so it is described
  // that way, in its shortest digits padded with zeros.
  const UnsignedCase unsigned_cases[] = {
      {"-1", UINT64_MAX, "usize", "invalid value: integer `-1`, expected usize"},
      {"4294967296", UINT32_MAX, "u32", "invalid value: integer `4294967296`, expected u32"},
      {"2.0", UINT64_MAX, "u64", "invalid type: floating point `2.0`, expected u64"},
      {"1e3", UINT64_MAX, "u64", "invalid type: floating point `1000.0`, expected u64"},
      {"18446744073709551616", UINT64_MAX, "u64",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"\"7\"", UINT64_MAX, "usize", "invalid type: string \"7\", expected usize"},
  };
  for (const auto& c : unsigned_cases) {
    SCOPED_TRACE(c.text);
    TextReader r(c.text);
    const auto n = r.read_unsigned(c.type, c.max);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().message, c.message);
  }
  TextReader ok("4294967295");
  // The maximum is inclusive.
  EXPECT_EQ(*ok.read_unsigned("u32", UINT32_MAX), 4294967295u);
}

// A value tagged by its only member name ({"Line":[...]}), read with the
// look-ahead calls: an empty object or a second member is "expected value".
std::string read_tagged(std::string_view text) {
  TextReader r(text);
  auto open = r.begin_object("a tagged value");
  // Errors are returned as text because gtest's ASSERT macros only work in functions returning
  // void.
  if (!open) return to_string(open.error());
  // At end of input there is no byte to match, so the comparison is false and next_key reports the
  // problem.
  if (r.peek_byte() == '}') return to_string(r.error_at_next("expected value"));
  auto key = r.next_key();
  if (!key) return to_string(key.error());
  std::string tag(**key);
  if (auto payload = r.skip_value(); !payload) return to_string(payload.error());
  const auto next = r.peek_byte();
  // error_here gives the position already reached, while error_at_next also counts the coming
  // byte: column 10 for the cut-off {"Line":[] but column 11 when a comma follows it.
  if (!next) return to_string(r.error_here("EOF while parsing an object"));
  if (*next != '}') return to_string(r.error_at_next("expected value"));
  if (auto close = r.end_object(); !close) return to_string(close.error());
  return tag;
}

TEST(TextReader, LookAheadForTaggedValues) {
  struct Case {
    std::string text;
    std::string result;
  };
  const Case cases[] = {
      {R"({"Line":[[0,0],[1,1]]})", "Line"},
      {"{}", "expected value at line 1 column 2"},
      {"{ 1:2}", "key must be a string at line 1 column 3"},
      {R"({"Line":[],"Conic":[]})", "expected value at line 1 column 11"},
      {R"({"Line":[])", "EOF while parsing an object at line 1 column 10"},
      {R"({"Line")", "EOF while parsing an object at line 1 column 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_tagged(c.text), c.result);
  }
}

TEST(TextReader, SkipNull) {
  TextReader r("[null, 3]");
  ASSERT_TRUE(r.begin_array("a sequence"));
  ASSERT_TRUE(*r.next_element());
  EXPECT_TRUE(*r.skip_null());
  ASSERT_TRUE(*r.next_element());
  // A false result leaves the 3 unread, so read_f64 can still take it.
  EXPECT_FALSE(*r.skip_null());
  EXPECT_EQ(*r.read_f64(), 3.0);
  EXPECT_TRUE(r.end_array());
}

}  // namespace
}  // namespace lv::json
