/*
 * Pins down how numbers and points become message text and how values are rounded to six decimals,
 * by running tables of inputs and comparing the results exactly. Infinities and not-a-number go
 * through both paths.
 */
#include "core/check/check_numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::check {
namespace {

TEST(CheckNumbers, NumberText) {
  struct Case {
    double x;
    const char* text;
  };
  // Rounding acts on the stored binary value: 0.125 is an exact tie and goes to the even 0.12,
  // while 0.005 is stored slightly above its tie and gives 0.01.
  const Case cases[] = {
      {6.6, "6.6"},   {6.0, "6"},     {2.048, "2.05"}, {0.004, "0"},  {-0.001, "-0"},
      {100.0, "100"}, {0.125, "0.12"}, {0.005, "0.01"}, {12.5, "12.5"}, {2.5, "2.5"},
      {0.04, "0.04"}, {-3.456, "-3.46"}, {1e21, "1000000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_check_number(c.x), c.text) << c.x;
  EXPECT_EQ(format_check_point(core::Vector3{0, 0, 1}), "[0, 0, 1]");
  EXPECT_EQ(format_check_point(core::Point3{1.005, -2.5, 30}), "[1, -2.5, 30]");
}

TEST(CheckNumbers, SixDecimals) {
  struct Case {
    double x;
    double rounded;
  };
  // Ties go away from zero. 1.7e308 must come back unchanged, although multiplying it by a million
  // would overflow.
  const Case cases[] = {
      {1.23456789, 1.234568}, {-1.23456749, -1.234567}, {0.0000005, 0.000001}, {-0.0000005, -0.000001},
      {2.0, 2.0},             {1e300, 1e300},           {1.7e308, 1.7e308},
  };
  for (const Case& c : cases) EXPECT_EQ(round_six_decimals(c.x), c.rounded) << c.x;
  EXPECT_TRUE(std::isnan(round_six_decimals(std::nan(""))));
  EXPECT_EQ(round_six_decimals(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace lv::check
