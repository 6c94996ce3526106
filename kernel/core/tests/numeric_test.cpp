/*
 * Pins the edge behaviour of conversion from double to integer, of a minimum and maximum that pass
 * over NaN, of a total order on doubles, and of switches read from the environment. Results are
 * compared by bits or by sign where == would not tell -0.0 from 0.0. The environment tests change
 * the variables of the running process, so each one works on a name of its own, starts with it
 * unset and unsets it at the end.
 */
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using lv::core::saturating_cast;

using lv::core::kInf;
using lv::core::kNaN;

// Fractions are cut toward zero before the range matters: -2.9 gives -2 in the signed types and 0
// in the unsigned ones, and -0.5 gives 0 in all four.
TEST(Numeric, SaturatingCastClampsAndMapsNaNToZero) {
  struct Case {
    double value;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
  };
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  constexpr auto i32max = std::numeric_limits<std::int32_t>::max();
  constexpr auto i32min = std::numeric_limits<std::int32_t>::min();
  constexpr auto u32max = std::numeric_limits<std::uint32_t>::max();
  // The powers of two sit on or just past a type's limits. 2^63 and 2^64 are exact doubles while
  // i64max and u64max are not and round up to them, so a bounds check against the converted limit
  // has to count equality as out of range: 9223372036854775808.0 gives i64max, yet fits
  // std::uint64_t unchanged.
  const Case cases[] = {
      {kNaN, 0, 0, 0, 0},
      {-kNaN, 0, 0, 0, 0},
      {0.0, 0, 0, 0, 0},
      {2.9, 2, 2, 2, 2},
      {-2.9, -2, 0, -2, 0},
      {-0.5, 0, 0, 0, 0},
      {kInf, i32max, u32max, i64max, u64max},
      {-kInf, i32min, 0, i64min, 0},
      {2147483647.0, i32max, 2147483647u, 2147483647, 2147483647u},
      {2147483648.0, i32max, 2147483648u, 2147483648, 2147483648u},
      {-2147483649.0, i32min, 0, -2147483649, 0},
      {4294967296.0, i32max, u32max, 4294967296, 4294967296u},
      {9223372036854775808.0, i32max, u32max, i64max, 9223372036854775808u},
      {-9223372036854775808.0, i32min, 0, i64min, 0},
      {18446744073709551616.0, i32max, u32max, i64max, u64max},
      {1e300, i32max, u32max, i64max, u64max},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value=" << c.value);
    EXPECT_EQ(saturating_cast<std::int32_t>(c.value), c.i32);
    EXPECT_EQ(saturating_cast<std::uint32_t>(c.value), c.u32);
    EXPECT_EQ(saturating_cast<std::int64_t>(c.value), c.i64);
    EXPECT_EQ(saturating_cast<std::uint64_t>(c.value), c.u64);
  }
  // A float source and a narrow target follow the same rule: 300.0 stops at 255 and does not wrap
  // to 44.
  EXPECT_EQ(saturating_cast<std::size_t>(3.0f), 3u);
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
}

TEST(Numeric, MinMaxSkipNaN) {
  EXPECT_EQ(lv::core::fmax_skip_nan(kNaN, 2.0), 2.0);
  EXPECT_EQ(lv::core::fmax_skip_nan(2.0, kNaN), 2.0);
  EXPECT_EQ(lv::core::fmin_skip_nan(kNaN, -3.0), -3.0);
  EXPECT_EQ(lv::core::fmin_skip_nan(1.0, -3.0), -3.0);
  // With no number on either side the answer stays NaN, and std::isnan is needed because NaN
  // equals nothing, itself included.
  EXPECT_TRUE(std::isnan(lv::core::fmax_skip_nan(kNaN, kNaN)));
  EXPECT_TRUE(std::isnan(lv::core::fmin_skip_nan(-kNaN, kNaN)));
}

// The written-out minimum and maximum give the C library's bits for every
// pair whose answer is one value (signed zeros against other values, NaNs
// of either sign and payload against numbers, infinities, subnormals,
// ordinary values, in both orders), and the second of two equal values.
TEST(Numeric, MinMaxSkipNaNGiveTheLibraryBits) {
  using lv::core::fmax_skip_nan;
  using lv::core::fmin_skip_nan;
  // A quiet NaN with payload bits 0x123, to show that the payload does not affect which operand is
  // chosen.
  const double payload_nan = std::bit_cast<double>(std::uint64_t{0x7ff8000000000123});
  std::vector<double> values = {0.0,   -0.0, 1.0,   -1.0, kInf, -kInf, kNaN, -kNaN, payload_nan,
                                std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), 0.1, 1e-300};
  // Adds -3 to 3 times powers of two from 2^-32 to 2^31. Where k % 7 is 3 the value is 0.0, a
  // duplicate that the tie check below passes over.
  for (int k = 0; k < 64; ++k) values.push_back(std::ldexp(static_cast<double>(k % 7) - 3.0, k - 32));
  const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
  for (const double a : values) {
    for (const double b : values) {
      // Which of two NaNs comes back, and with what payload, is not one fixed answer, so their
      // bits are not compared.
      if (std::isnan(a) && std::isnan(b)) continue;
      if (a == b) continue;  // the tie rule below
      // volatile keeps the compiler from working out the library calls from values it already
      // knows.
      volatile double va = a;
      volatile double vb = b;
      EXPECT_EQ(bits(fmax_skip_nan(a, b)), bits(std::fmax(va, vb))) << a << " " << b;
      EXPECT_EQ(bits(fmin_skip_nan(a, b)), bits(std::fmin(va, vb))) << a << " " << b;
    }
  }
  // Signed zeros are the one equal pair whose bits reveal which operand was returned.
  EXPECT_EQ(bits(fmax_skip_nan(0.0, -0.0)), bits(-0.0));
  EXPECT_EQ(bits(fmax_skip_nan(-0.0, 0.0)), bits(0.0));
  EXPECT_EQ(bits(fmin_skip_nan(0.0, -0.0)), bits(-0.0));
  EXPECT_EQ(bits(fmin_skip_nan(-0.0, 0.0)), bits(0.0));
  // Evaluated while compiling, so the build stops if either function can no longer be used in a
  // constant expression.
  static_assert(fmax_skip_nan(1.0, 2.0) == 2.0 && fmin_skip_nan(1.0, 2.0) == 1.0);
}

// A full name counts as a prefix of itself, and a variable with an empty value still counts as
// present. The checks that expect false need an environment with no other variable under these
// prefixes, so the names must stay unlike real ones.
TEST(Numeric, EnvironmentNamePrefix) {
  constexpr const char* kName = "LV_NUMERIC_PREFIX_PROBE_SWITCH";
  ::unsetenv(kName);
  EXPECT_FALSE(lv::core::env_has_name_prefix("LV_NUMERIC_PREFIX_PROBE_"));
  ASSERT_EQ(::setenv(kName, "", 1), 0);
  EXPECT_TRUE(lv::core::env_has_name_prefix("LV_NUMERIC_PREFIX_PROBE_"));
  EXPECT_TRUE(lv::core::env_has_name_prefix(kName));
  // A prefix longer than the name, or one the value holds, is no match.
  EXPECT_FALSE(lv::core::env_has_name_prefix("LV_NUMERIC_PREFIX_PROBE_SWITCHES"));
  // The value now starts with the text asked for and the name does not, so a search that read past
  // the '=' would answer true.
  ASSERT_EQ(::setenv(kName, "LV_NUMERIC_PREFIX_OTHER_", 1), 0);
  EXPECT_FALSE(lv::core::env_has_name_prefix("LV_NUMERIC_PREFIX_OTHER_"));
  ::unsetenv(kName);
  EXPECT_FALSE(lv::core::env_has_name_prefix("LV_NUMERIC_PREFIX_PROBE_"));
}

// operator< would not do as the comparator here: NaN compares false with every value, which breaks
// the strict weak ordering std::stable_sort requires.
TEST(Numeric, TotalOrderSortsEveryClassOfDouble) {
  const double neg_nan = -kNaN;
  std::vector<double> values = {kNaN, 1.0, -0.0, kInf, 0.0, -kInf, neg_nan, -1.0,
                                std::numeric_limits<double>::denorm_min(), -2.5};
  std::stable_sort(values.begin(), values.end(), lv::core::total_order_less);
  ASSERT_EQ(values.size(), 10u);
  // NaN matches nothing under == and the two zeros match each other, so these places are told
  // apart by the sign bit.
  EXPECT_TRUE(std::isnan(values[0]) && std::signbit(values[0]));
  EXPECT_EQ(values[1], -kInf);
  EXPECT_EQ(values[2], -2.5);
  EXPECT_EQ(values[3], -1.0);
  EXPECT_TRUE(values[4] == 0.0 && std::signbit(values[4]));
  EXPECT_TRUE(values[5] == 0.0 && !std::signbit(values[5]));
  EXPECT_EQ(values[6], std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(values[7], 1.0);
  EXPECT_EQ(values[8], kInf);
  EXPECT_TRUE(std::isnan(values[9]) && !std::signbit(values[9]));

  EXPECT_EQ(lv::core::total_order_compare(1.0, 1.0), 0);
  EXPECT_EQ(lv::core::total_order_compare(-0.0, 0.0), -1);
  EXPECT_EQ(lv::core::total_order_compare(kNaN, kInf), 1);
  // A sort's comparator must be false for an element against itself, NaN included.
  EXPECT_FALSE(lv::core::total_order_less(kNaN, kNaN));
}

// The value is not interpreted: "0" leaves the switch on, and only unsetting the variable turns it
// off. A null name answers false.
TEST(Numeric, EnvSwitchIsOnWhenPresentEvenIfEmpty) {
  constexpr const char* kName = "KN_LV_CORE_TEST_SWITCH";
  ::unsetenv(kName);
  EXPECT_FALSE(lv::core::env_switch(kName));
  ::setenv(kName, "", 1);
  EXPECT_TRUE(lv::core::env_switch(kName));
  ::setenv(kName, "0", 1);
  EXPECT_TRUE(lv::core::env_switch(kName));
  ::unsetenv(kName);
  EXPECT_FALSE(lv::core::env_switch(nullptr));
}

// Here a variable can be set and still read as off, when its value is ill-formed UTF-8.
TEST(Numeric, Utf8SwitchNeedsValidText) {
  constexpr const char* kName = "KN_LV_CORE_TEST_UTF8_SWITCH";
  struct Case {
    const char* value;  // nullptr: unset
    bool on;
  };
  const Case cases[] = {
      {nullptr, false}, {"", true}, {"0", true}, {"all", true}, {"\xC3\xA9t\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},     // four bytes
      {"\xFF", false},                 // never a UTF-8 byte
      {"a\x80", false},                // stray continuation byte
      {"\xC0\xAF", false},             // overlong
      {"\xED\xA0\x80", false},         // surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xE2\x82", false},             // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value=" << (c.value ? c.value : "(unset)"));
    // A null row removes the variable, so that no row depends on what an earlier one left behind.
    if (c.value) {
      ::setenv(kName, c.value, 1);
    } else {
      ::unsetenv(kName);
    }
    EXPECT_EQ(lv::core::env_switch_utf8(kName), c.on);
  }
  ::unsetenv(kName);
  EXPECT_FALSE(lv::core::env_switch_utf8(nullptr));
  // The length is passed because a view built from the literal alone would end at the embedded
  // NUL, which is itself valid text.
  EXPECT_TRUE(lv::core::valid_utf8(std::string_view("a\0b", 3)));
}

}  // namespace
