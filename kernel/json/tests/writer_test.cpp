/*
 * Checks the text the writer produces, from single numbers and strings up to whole documents in
 * compact and pretty layout. Numbers are rendered both directly into a string and by way of a
 * JsonValue, and the two must agree. The last test closes the loop with the reader: seeded random
 * trees are written, parsed back and written again.
 */
#include "kernel/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kernel/json/text_reader.hpp"

namespace lv::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(JsonWriter, FloatText) {
  struct Case {
    double value;
    std::string text;
  };
  // The cases sit on both sides of each change of notation: 1e15 is spelled out with `.0` while
  // 1e16 takes an exponent, and 1e-5 is spelled out while 1e-6 is not. Whole values keep `.0`, so
  // they read back as floats.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {100.0, "100.0"},
      {123.0, "123.0"},
      {12.5, "12.5"},
      {2.0, "2.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {1e21, "1e+21"},
      {0.00125, "0.00125"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-6, "1.5e-6"},
      {2.5e-7, "2.5e-7"},
      {4.9406564584124654e-324, "5e-324"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    append_float(out, c.value);
    EXPECT_EQ(out, c.text);
    EXPECT_EQ(to_compact_text(plain_number(c.value)), c.text);
  }
}

TEST(JsonWriter, ModelNumbersFollowTheIntegralRule) {
  struct Case {
    double value;
    std::string text;
    JsonKind kind;
  };
  // Whole values of magnitude below 9e15 lose their fraction and print as integers; 9e15 itself is
  // already past the bound and keeps `.0`. Negative zero falls under the rule too and loses its
  // sign.
  const Case cases[] = {
      {3.0, "3", JsonKind::Number},
      {-2.0, "-2", JsonKind::Number},
      {-0.0, "0", JsonKind::Number},
      {0.1, "0.1", JsonKind::Number},
      {2.5, "2.5", JsonKind::Number},
      {9e15, "9000000000000000.0", JsonKind::Number},
      {-9e15, "-9000000000000000.0", JsonKind::Number},
      {8999999999999999.0, "8999999999999999", JsonKind::Number},
      {-8999999999999999.0, "-8999999999999999", JsonKind::Number},
      {1e16, "1e+16", JsonKind::Number},
      {1e20, "1e+20", JsonKind::Number},
      {kNaN, "null", JsonKind::Null},
      {kInf, "null", JsonKind::Null},
      {-kInf, "null", JsonKind::Null},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string direct;
    append_model_number(direct, c.value);
    EXPECT_EQ(direct, c.text);
    const JsonValue v = model_number(c.value);
    EXPECT_EQ(v.kind(), c.kind);
    // Built as a value and rendered, or written straight: the same digits.
    EXPECT_EQ(to_compact_text(v), c.text);
  }
  // Comparing values shows the alternative behind the text: 3 is unsigned, -2 is signed and 9e15
  // stays a double.
  EXPECT_EQ(model_number(3.0), JsonValue(std::uint64_t{3}));
  EXPECT_EQ(model_number(-2.0), JsonValue(std::int64_t{-2}));
  EXPECT_EQ(model_number(-0.0), JsonValue(std::uint64_t{0}));
  EXPECT_EQ(model_number(2.5), JsonValue(2.5));
  EXPECT_EQ(model_number(9e15), JsonValue(9e15));
}

TEST(JsonWriter, StringEscapes) {
  std::string out;
  // The space after \x01 and the slash after \x1f end those hex escapes, which would otherwise
  // take in any hex digits that followed. The slash, 0x7f and the two-byte UTF-8 character come
  // out unescaped.
  append_json_string(out, "q\"b\\n\nc\x01 \b\t\f\r\x1f/\x7f caf\xc3\xa9");
  EXPECT_EQ(out, "\"q\\\"b\\\\n\\nc\\u0001 \\b\\t\\f\\r\\u001f/\x7f caf\xc3\xa9\"");
  out.clear();
  // Built with an explicit length, because a literal holding only a zero byte would convert to an
  // empty string.
  append_json_string(out, std::string(1, '\0'));
  EXPECT_EQ(out, "\"\\u0000\"");
}

TEST(JsonWriter, CompactRecordInCallerOrder) {
  std::string out;
  JsonWriter w(out);
  w.begin_object().member("type", "box");
  w.key("width").model_number(10.0);
  w.key("size").begin_array().model_number(1.5).float_number(2.0).null().end_array();
  w.key("empty").begin_object().end_object();
  w.key("flag").boolean(true);
  // This is 2^64 - 1, the largest unsigned value; passing it through a double would change its
  // digits.
  w.key("id").unsigned_integer(18446744073709551615u);
  w.key("n").signed_integer(-7);
  const std::vector<std::string> texts{"a\"b", "", "c"};
  w.key("texts").strings(texts);
  w.key("none").strings({});
  w.end_object();
  // Members appear in the order of the calls, with `type` ahead of `empty`, whereas a JsonObject
  // would sort them.
  EXPECT_EQ(out,
            R"({"type":"box","width":10,"size":[1.5,2.0,null],"empty":{},"flag":true,)"
            R"("id":18446744073709551615,"n":-7,"texts":["a\"b","","c"],"none":[]})");
}

TEST(JsonWriter, PrettyLayout) {
  JsonObject inner;
  inner.insert("b", JsonArray{1, 2});
  inner.insert("a", JsonArray{});
  inner.insert("c", JsonObject{});
  JsonObject top;
  top.insert("name", "P");
  top.insert("inner", inner);
  // `inner` comes before `name` although it was inserted later, and empty containers stay on one
  // line at any level.
  EXPECT_EQ(to_pretty_text(JsonValue(top)),
            "{\n"
            "  \"inner\": {\n"
            "    \"a\": [],\n"
            "    \"b\": [\n"
            "      1,\n"
            "      2\n"
            "    ],\n"
            "    \"c\": {}\n"
            "  },\n"
            "  \"name\": \"P\"\n"
            "}");
  EXPECT_EQ(to_pretty_text(JsonValue(JsonArray{})), "[]");
  EXPECT_EQ(to_pretty_text(JsonValue(JsonObject{})), "{}");
  EXPECT_EQ(to_pretty_text(JsonValue("x")), "\"x\"");
}

// A random value tree from a fixed seed: every kind, awkward numbers and
// strings.
JsonValue random_value(std::mt19937_64& rng, int depth) {
  // Past depth 3 only kinds 0 to 4 are drawn, which are scalars, so the recursion ends at depth 4
  // at the latest.
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 4 : 6);
  switch (kind(rng)) {
    case 0: return JsonValue();
    case 1: return JsonValue(rng() % 2 == 0);
    case 2: return JsonValue(static_cast<std::uint64_t>(rng()));
    // Setting the top bit makes the number negative, so this case does produce the signed
    // alternative; a non-negative value would be stored as unsigned.
    case 3: return JsonValue(static_cast<std::int64_t>(rng() | (std::uint64_t{1} << 63)));
    case 4: {
      // Random bit patterns cover subnormals, huge and tiny exponents.
      double d = std::bit_cast<double>(static_cast<std::uint64_t>(rng()));
      // NaN and infinities would turn into null, so negative zero takes their place and gets its
      // own round trip.
      if (!std::isfinite(d)) d = -0.0;
      if (rng() % 4 == 0) return JsonValue(rng() % 2 == 0 ? "k\"\\\n\x01 caf\xc3\xa9" : "");
      return JsonValue(d);
    }
    case 5: {
      JsonArray a;
      const auto n = rng() % 5;
      for (std::uint64_t i = 0; i < n; ++i) a.push_back(random_value(rng, depth + 1));
      return a;
    }
    default: {
      JsonObject o;
      const auto n = rng() % 5;
      for (std::uint64_t i = 0; i < n; ++i) {
        // The 60 characters from `A` to `|` include the backslash, so some keys need escaping.
        // Keys may repeat within one object, in which case the later value stays.
        o.insert(std::string(1, static_cast<char>('A' + rng() % 60)), random_value(rng, depth + 1));
      }
      return o;
    }
  }
}

TEST(JsonWriter, RoundTripsAreEqualAndByteIdentical) {
  constexpr std::uint64_t kSeed = 20261216;
  std::mt19937_64 rng(kSeed);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(testing::Message() << "seed=" << kSeed << " case=" << i);
    // The trace names the seed and the case, so a failing tree can be generated again.
    const JsonValue v = random_value(rng, 0);
    for (const Layout layout : {Layout::Compact, Layout::Pretty}) {
      const std::string text = write_json(v, layout);
      const auto back = read_raw_json_value(text);
      ASSERT_TRUE(back) << to_string(back.error()) << "\n" << text;
      EXPECT_EQ(*back, v) << text;
      // Comparing the text as well catches what value equality may not show, such as the sign of a
      // zero.
      EXPECT_EQ(write_json(*back, layout), text);
    }
  }
}

}  // namespace
}  // namespace lv::json
