#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/number_format_buffer.hpp"
#include "kernel/core/reply_number.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using lv::core::format_debug;
using lv::core::format_display;
using lv::core::format_json_number;

using lv::core::kInf;
using lv::core::kNaN;

struct Case {
  double value;
  const char* display;
  const char* debug;
  const char* json;
  const char* reply;
};

TEST(NumberFormat, TableOfForms) {
  const Case cases[] = {
      {0.0, "0", "0.0", "0.0", "0.0"},
      {-0.0, "-0", "-0.0", "-0.0", "-0.0"},
      {1.0, "1", "1.0", "1.0", "1.0"},
      {-1.0, "-1", "-1.0", "-1.0", "-1.0"},
      {0.5, "0.5", "0.5", "0.5", "0.5"},
      {100.0, "100", "100.0", "100.0", "100.0"},
      {2.5, "2.5", "2.5", "2.5", "2.5"},
      {0.1, "0.1", "0.1", "0.1", "0.1"},
      {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333", "0.3333333333333333", "0.3333333333333333"},
      {123456.789, "123456.789", "123456.789", "123456.789", "123456.789"},
      {1e-4, "0.0001", "0.0001", "0.0001", "0.0001"},
      {1e-5, "0.00001", "1e-5", "0.00001", "0.00001"},
      {1.5e-5, "0.000015", "1.5e-5", "0.000015", "0.000015"},
      {9.9e-6, "0.0000099", "9.9e-6", "9.9e-6", "9.9e-6"},
      {1e-6, "0.000001", "1e-6", "1e-6", "1e-6"},
      {1e-7, "0.0000001", "1e-7", "1e-7", "1e-7"},
      {2.5e-7, "0.00000025", "2.5e-7", "2.5e-7", "2.5e-7"},
      {-2.5e-7, "-0.00000025", "-2.5e-7", "-2.5e-7", "-2.5e-7"},
      {1e15, "1000000000000000", "1000000000000000.0", "1000000000000000.0", "1000000000000000.0"},
      {1e16, "10000000000000000", "1e16", "1e+16", "1e16"},
      {1.5e20, "150000000000000000000", "1.5e20", "1.5e+20", "1.5e20"},
      {-1.5e20, "-150000000000000000000", "-1.5e20", "-1.5e+20", "-1.5e20"},
      {9007199254740993.0, "9007199254740992", "9007199254740992.0", "9007199254740992.0", "9007199254740992.0"},
      {1e300, nullptr, "1e300", "1e+300", "1e300"},
      {5e-324, nullptr, "5e-324", "5e-324", "5e-324"},
      {kNaN, "NaN", "NaN", "null", "null"},
      {kInf, "inf", "inf", "null", "null"},
      {-kInf, "-inf", "-inf", "null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value=" << c.value);
    if (c.display != nullptr) {
      EXPECT_EQ(format_display(c.value), c.display);
    }
    EXPECT_EQ(format_debug(c.value), c.debug);
    EXPECT_EQ(format_json_number(c.value), c.json);
    EXPECT_EQ(lv::core::format_reply_number(c.value), c.reply);
  }
}

TEST(NumberFormat, DisplayOfLargeAndTinyValuesStaysPositional) {
  const std::string big = format_display(1e300);
  EXPECT_EQ(big, "1" + std::string(300, '0'));
  const std::string tiny = format_display(5e-324);
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
  EXPECT_EQ(format_display(-std::numeric_limits<double>::max()).size(), 310u);
}

TEST(NumberFormat, ListsAndNamedRecords) {
  const double v[] = {2.0, 0.0, 3.0};
  EXPECT_EQ(lv::core::format_debug_list(v), "[2.0, 0.0, 3.0]");
  const double p[] = {1.0, 2.0, 3.0};
  EXPECT_EQ(lv::core::format_debug_named("Point3", p), "Point3 [1.0, 2.0, 3.0]");
  EXPECT_EQ(lv::core::format_debug_list({}), "[]");
}

TEST(NumberFormat, SinglePrecisionUsesShortestFloatDigits) {
  EXPECT_EQ(lv::core::format_debug_f32(0.1f), "0.1");
  EXPECT_EQ(lv::core::format_display_f32(0.1f), "0.1");
  EXPECT_EQ(lv::core::format_debug_f32(1.0f), "1.0");
  EXPECT_EQ(lv::core::format_debug_f32(1e20f), "1e20");
  EXPECT_EQ(lv::core::format_display_f32(-0.0f), "-0");
  // The appending form writes the same text after what is there.
  std::string out = "v";
  for (const float f : {1.5f, 100.0f, -0.0f, 1e20f, 1e-7f}) {
    out += ' ';
    lv::core::append_display_f32(out, f);
  }
  EXPECT_EQ(out, "v 1.5 100 -0 100000000000000000000 0.0000001");
  // The buffer form writes the same texts, the longest included.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = -std::numeric_limits<float>::denorm_min();
  const float big = -std::numeric_limits<float>::max();
  for (const float f : {1.5f, -0.0f, 1e20f, 123456789.0f, nan, inf, -inf, tiny, big}) {
    char buf[lv::core::kMaxDisplayF32Length];
    char* end = lv::core::write_display_f32(buf, f);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(end - buf)), lv::core::format_display_f32(f));
    EXPECT_LE(static_cast<std::size_t>(end - buf), lv::core::kMaxDisplayF32Length);
  }
}

TEST(NumberFormat, AppendJsonNumberAppendsToExistingText) {
  std::string out = "[";
  lv::core::append_json_number(out, 1.0);
  out += ',';
  lv::core::append_json_number(out, 1e-6);
  out += ',';
  lv::core::append_json_number(out, kNaN);
  out += ']';
  EXPECT_EQ(out, "[1.0,1e-6,null]");
}

// Every form must read back as the same double (seeded, printed on failure).
TEST(NumberFormat, EveryFormRoundTrips) {
  constexpr unsigned kSeed = 20261216;
  std::mt19937_64 rng(kSeed);
  for (int i = 0; i < 20000; ++i) {
    double v;
    do {
      v = std::bit_cast<double>(rng());
    } while (!std::isfinite(v));
    if (i % 2 == 0) v = std::ldexp(std::fmod(v, 1.0), static_cast<int>(rng() % 120) - 60);
    for (const std::string& text : {format_display(v), format_debug(v), format_json_number(v),
                                     lv::core::format_reply_number(v)}) {
      double back = 0;
      const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(res.ec, std::errc()) << "seed " << kSeed << " text " << text;
      ASSERT_EQ(res.ptr, text.data() + text.size()) << "seed " << kSeed << " text " << text;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v))
          << "seed " << kSeed << " text " << text;
    }
  }
}

}  // namespace

namespace {

TEST(NumberFormat, FixedAndExponentWithPrecision) {
  struct Case {
    double value;
    int decimals;
    const char* fixed;
    const char* exp;
  };
  const Case cases[] = {
      {2.345, 2, "2.35", "2.35e0"},  // the double lies above the tie
      {0.125, 2, "0.12", "1.25e-1"},
      {0.375, 2, "0.38", "3.75e-1"},
      {0.5, 0, "0", "5e-1"},
      {1.5, 0, "2", "2e0"},
      {2.5, 0, "2", "2e0"},
      {-0.0001, 3, "-0.000", "-1.000e-4"},
      {0.0, 1, "0.0", "0.0e0"},
      {12345.0, 2, "12345.00", "1.23e4"},
      {1.5e-7, 1, "0.0", "1.5e-7"},
      {1e100, 1, nullptr, "1.0e100"},
      {-123.456, 4, "-123.4560", "-1.2346e2"},
      {std::numeric_limits<double>::quiet_NaN(), 3, "NaN", "NaN"},
      {std::numeric_limits<double>::infinity(), 3, "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), 3, "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value=" << c.value << " decimals=" << c.decimals);
    if (c.fixed != nullptr) {
      EXPECT_EQ(lv::core::format_fixed(c.value, c.decimals), c.fixed);
    }
    EXPECT_EQ(lv::core::format_exp(c.value, c.decimals), c.exp);
  }
  // Extreme magnitudes and out-of-range precision stay bounded and exact.
  EXPECT_EQ(lv::core::format_fixed(-std::numeric_limits<double>::max(), 2).size(), 313u);
  EXPECT_EQ(lv::core::format_fixed(1.25, -3), "1");
  EXPECT_EQ(lv::core::format_fixed(1.0, 1000).size(), 2u + lv::core::kMaxFixedDecimals);
}

TEST(NumberFormat, ShortestExponentForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1234.5, "1.2345e3"}, {0.001, "1e-3"},   {100.0, "1e2"},
      {0.0, "0e0"},         {-0.0, "-0e0"},    {-2.5, "-2.5e0"},
      {0.1, "1e-1"},        {123456789.0, "1.23456789e8"},
      {5e-324, "5e-324"},   {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value=" << c.value);
    EXPECT_EQ(lv::core::format_exp_shortest(c.value), c.text);
  }
}

}  // namespace

namespace {

TEST(NumberFormat, StepRealForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      // Below 0.01 in magnitude: ten fraction digits, correctly rounded.
      {0.005, "5.0000000000E-3"},
      {0.0001234, "1.2340000000E-4"},
      {-0.009, "-9.0000000000E-3"},
      {0.00999, "9.9900000000E-3"},
      {0.0099999999999999, "1.0000000000E-2"},
      {1e-300, "1.0000000000E-300"},
      {5e-324, "4.9406564584E-324"},
      // The smallest normal value and the largest subnormal one.
      {2.2250738585072014e-308, "2.2250738585E-308"},
      {2.225073858507201e-308, "2.2250738585E-308"},
      // More than eleven shortest digits: rounded at the eleventh.
      {0.0012345678901234567, "1.2345678901E-3"},
      {0.001234567890678, "1.2345678907E-3"},
      {-0.0012345678904999, "-1.2345678905E-3"},
      // Twelve shortest digits ending in 5: the binary value lies below or
      // above that tie, and the text follows the binary value.
      {0.00123456789015, "1.2345678901E-3"},
      {0.00999999999995, "1.0000000000E-2"},
      {1.00000000005e-5, "1.0000000000E-5"},
      {9.99999999995e-200, "9.9999999999E-200"},
      // Positional with a fraction digit.
      {0.01, "0.01"},
      {-0.01, "-0.01"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {0.25, "0.25"},
      {-12.5, "-12.5"},
      {100000.0, "100000.0"},
      {123456.0, "123456.0"},
      {0.1, "0.1"},
      {0.7853981633974483, "0.7853981633974483"},
      {9999999999999998.0, "9999999999999998.0"},
      {-9007199254740993.0, "-9007199254740992.0"},
      // Seventeen significant digits.
      {0.30000000000000004, "0.30000000000000004"},
      {1.0000000000000002, "1.0000000000000002"},
      {123456789012345.67, "123456789012345.67"},
      {0.012345678901234568, "0.012345678901234568"},
      // From 1e16 on: a point and an upper-case E, as ISO 10303-21 reals need.
      {1e16, "1.0E16"},
      {1.5e20, "1.5E20"},
      {-2.25e17, "-2.25E17"},
      {1e22, "1.0E22"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157E308"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value=" << c.value);
    std::string out = "x";
    lv::core::append_step_real(out, c.value);
    EXPECT_EQ(out, std::string("x") + c.text);
    // The buffer form writes the same text within its stated room.
    char buf[lv::core::kMaxStepRealLength];
    const char* end = lv::core::write_step_real(buf, c.value);
    EXPECT_EQ(std::string(static_cast<const char*>(buf), end), c.text);
    if (std::isfinite(c.value)) {
      double back = 0;
      const auto res = std::from_chars(buf, end, back);
      EXPECT_EQ(res.ptr, end);
      // Ten fraction digits below 0.01 keep eleven significant ones; every
      // other form reads back exactly.
      if (!(c.value != 0 && std::fabs(c.value) < 0.01)) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(c.value));
      }
    }
  }
}

TEST(NumberFormat, StepExponentForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1e-6, "1.0E-6"},   {0.5, "5.0E-1"},       {1.25, "1.25E0"},   {1234.5, "1.2345E3"},
      {0.0, "0.0E0"},     {-0.0, "-0.0E0"},      {-2.5, "-2.5E0"},   {1e16, "1.0E16"},
      {5e-324, "5.0E-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value=" << c.value);
    std::string out;
    lv::core::append_step_exponent(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace

namespace {

// The standard library's scientific text with the exponent as the system
// writes it: "1.25e-06" -> "1.25e-6", "1e+16" -> "1e16", "e" -> `marker`.
std::string normalized_scientific(const char* begin, const char* end, char marker) {
  const char* e = std::find(begin, end, 'e');
  std::string out(begin, e);
  out += marker;
  const char* p = e + 1;
  if (*p == '-') out += '-';
  if (*p == '+' || *p == '-') ++p;
  while (p + 1 < end && *p == '0') ++p;
  out.append(p, end);
  return out;
}

// The significant digits of a number text: no sign, point, exponent,
// leading or trailing zeros ("-0.00150" and "1.5e-3" give "15").
std::string significant_digits(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

// The shortest digits come from another conversion than the standard
// library's; both must give the same digits for every value (seeded,
// printed on failure): every power of two (the uneven intervals around
// them), random bit patterns of both widths, random subnormals.
TEST(NumberFormat, ShortestDigitsAgreeWithTheStandardConversion) {
  std::vector<double> doubles;
  for (int e = -1074; e <= 1023; ++e) doubles.push_back(std::ldexp(1.0, e));
  constexpr unsigned kSeed = 20270101;
  std::mt19937_64 rng(kSeed);
  constexpr int kRandomValues = 200000;
  for (int i = 0; i < kRandomValues; ++i) {
    doubles.push_back(std::bit_cast<double>(rng()));
    doubles.push_back(std::bit_cast<double>(rng() & 0x800fffffffffffffULL));  // subnormal
  }
  for (const double v : doubles) {
    if (!std::isfinite(v)) continue;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    ASSERT_EQ(lv::core::format_exp_shortest(v), normalized_scientific(buf, res.ptr, 'e'))
        << "seed " << kSeed << " bits " << std::hex << std::bit_cast<std::uint64_t>(v);
  }
  for (int i = 0; i < kRandomValues; ++i) {
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (!std::isfinite(f)) continue;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    const std::string text = lv::core::format_debug_f32(f);
    ASSERT_EQ(significant_digits(text), significant_digits(std::string(buf, res.ptr)))
        << "seed " << kSeed << " bits " << std::hex << std::bit_cast<std::uint32_t>(f) << " text " << text;
    float back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << "seed " << kSeed;
  }
}

// Below 0.01 the STEP form is the value rounded to ten fraction digits:
// it must agree with the standard library's correctly rounded conversion on
// random values of every such magnitude and on values whose shortest digits
// are eleven or twelve digits, ending in 5 or not (seeded, printed on
// failure).
TEST(NumberFormat, StepSmallValuesAgreeWithCorrectRounding) {
  constexpr unsigned kSeed = 20270102;
  std::mt19937_64 rng(kSeed);
  std::vector<double> values;
  constexpr int kRandomValues = 100000;
  for (int i = 0; i < kRandomValues; ++i) {
    // Random significand bits below 2^-7 (< 0.01), down into the subnormals.
    const std::uint64_t exponent = rng() % 1017;
    values.push_back(std::bit_cast<double>((rng() & 0x800fffffffffffffULL) | (exponent << 52)));
    // Twelve-digit decimals, every tenth ending in 5, read as doubles.
    const std::uint64_t digits = 100000000000ULL + rng() % 900000000000ULL;
    const std::string text = std::to_string(i % 10 == 0 ? digits - digits % 10 + 5 : digits) + "e-" +
                             std::to_string(14 + rng() % 290);
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    values.push_back(v);
    values.push_back(-std::nextafter(v, 1.0));
  }
  for (const double v : values) {
    if (v == 0 || !(std::fabs(v) < 0.01)) continue;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 10);
    std::string out;
    lv::core::append_step_real(out, v);
    ASSERT_EQ(out, normalized_scientific(buf, res.ptr, 'E'))
        << "seed " << kSeed << " bits " << std::hex << std::bit_cast<std::uint64_t>(v);
  }
}

// From 0.01 up to 1e16 the STEP form is the shortest positional text that
// reads back as the value, with ".0" on a whole number: it must agree with
// the standard library's shortest fixed conversion on random values of every
// such magnitude, on whole numbers below and above 2^53 and on the values
// next to them (seeded, printed on failure).
TEST(NumberFormat, StepPositionalValuesAgreeWithTheStandardConversion) {
  constexpr unsigned kSeed = 20270104;
  std::mt19937_64 rng(kSeed);
  std::vector<double> values = {0.01, 0.1, 0.099999999999999992, 1.0, 9.999999999999998, 10.0, 9007199254740991.0,
                                9007199254740992.0, 9007199254740994.0, 9999999999999998.0};
  constexpr int kRandomValues = 100000;
  for (int i = 0; i < kRandomValues; ++i) {
    // Random significand bits from 2^-7 (0.0078) to 2^54 (1.8e16).
    const std::uint64_t exponent = 1023 - 7 + rng() % 61;
    const double v = std::bit_cast<double>((rng() & 0x800fffffffffffffULL) | (exponent << 52));
    const auto whole = static_cast<double>(static_cast<std::int64_t>(rng() >> (10 + rng() % 54)));
    values.insert(values.end(), {v, std::nextafter(v, 0.0), whole, -whole, std::nextafter(whole, 1e300),
                                 std::round(v * 1000.0) / 1000.0});
  }
  for (const double v : values) {
    if (v == 0 || !(std::fabs(v) >= 0.01 && std::fabs(v) < 1e16)) continue;
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string expected(buf, res.ptr);
    if (expected.find('.') == std::string::npos) expected += ".0";
    char out[lv::core::kMaxStepRealLength];
    const char* end = lv::core::write_step_real(out, v);
    ASSERT_EQ(std::string(static_cast<const char*>(out), end), expected)
        << "seed " << kSeed << " bits " << std::hex << std::bit_cast<std::uint64_t>(v);
  }
}

TEST(NumberFormat, IntegerDigits) {
  std::vector<std::uint64_t> values = {0, 1, 9, std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t p = 10; p != 0 && p <= 10000000000000000000ULL; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1});
    if (p > std::numeric_limits<std::uint64_t>::max() / 10) break;
  }
  constexpr unsigned kSeed = 20270103;
  std::mt19937_64 rng(kSeed);
  for (int i = 0; i < 1000; ++i) values.push_back(rng() >> (rng() % 64));
  for (const std::uint64_t n : values) {
    char expected[32];
    const auto res = std::to_chars(expected, expected + sizeof expected, n);
    char buf[lv::core::kMaxIntegerLength];
    const char* end = lv::core::write_integer(buf, n);
    ASSERT_EQ(std::string(static_cast<const char*>(buf), end), std::string(expected, res.ptr)) << "seed " << kSeed;
  }
}

}  // namespace
