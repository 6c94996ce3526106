#include "kernel/meshing/integration_arithmetic.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace lv::meshing {
namespace {

constexpr double kArithmeticInf = std::numeric_limits<double>::infinity();
constexpr double kArithmeticNan = std::numeric_limits<double>::quiet_NaN();

std::uint64_t arithmetic_bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The rounding answers as std::round, bit for bit: the half-way cases go
// away from zero, a zero keeps the sign of its argument, and beyond the
// range of the short way (2^52) the library decides again.
TEST(IntegrationArithmetic, RoundHalfAwayAnswersAsTheLibrary) {
  const double below_half = std::nextafter(0.5, 0.0);
  const std::vector<double> values{0.0,
                                   -0.0,
                                   0.3,
                                   -0.3,
                                   below_half,
                                   -below_half,
                                   0.5,
                                   -0.5,
                                   std::nextafter(0.5, 1.0),
                                   1.5,
                                   -1.5,
                                   2.5,
                                   -2.5,
                                   std::nextafter(2.5, 0.0),
                                   3.0,
                                   -7.0,
                                   1e-320,
                                   -1e-320,
                                   12345.49999999,
                                   -987654321.5,
                                   0x1p52 - 0.5,
                                   -(0x1p52 - 0.5),
                                   0x1p52 - 1.5,
                                   0x1p52,
                                   0x1p53 + 2.0,
                                   -0x1p60,
                                   1e300,
                                   kArithmeticInf,
                                   -kArithmeticInf};
  for (const double x : values) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << "x=" << x);
    EXPECT_EQ(arithmetic_bits(round_half_away(x)), arithmetic_bits(std::round(x)));
  }
  EXPECT_TRUE(std::isnan(round_half_away(kArithmeticNan)));
}

// The test of a distance against a limit answers as std::hypot(a, b) <=
// limit: far inside and outside, at the limit to the last bits (where the
// squares cannot decide), with squares that overflow or fall below the
// normal range, limits outside the short way's range, and NaN and
// infinite sides.
TEST(IntegrationArithmetic, HypotWithinAnswersAsTheLibrary) {
  struct Case {
    double a;
    double b;
    double limit;
  };
  std::vector<Case> cases{
      {0.0, 0.0, 1e-6},         {3e-7, 4e-7, 1e-6},      {6e-7, 8e-7, 1e-6},     {-6e-7, 8e-7, 1e-6},
      {6e-7, 8.1e-7, 1e-6},     {2e-6, 0.0, 1e-6},       {0.0, -2e-6, 1e-6},     {1e-170, 1e-170, 1e-6},
      {1e-160, 0.0, 1e-100},    {2e-100, 0.0, 1e-100},   {1e200, 1e200, 1e-6},   {1e200, 0.0, 1e100},
      {1e-210, 0.0, 1e-200},    {2e-200, 0.0, 1e-200},   {1e-200, 1e-200, 0.0},  {0.0, 0.0, 0.0},
      {1e150, 0.0, 1e200},      {1e210, 0.0, 1e200},     {5.0, 0.0, kArithmeticInf},       {kArithmeticInf, 0.0, kArithmeticInf},
      {kArithmeticInf, 0.0, 1e-6},        {kArithmeticInf, kArithmeticNan, 1e-6},      {kArithmeticNan, 0.0, 1e-6},      {0.0, 0.0, kArithmeticNan},
      {1e-7, 1e-7, -1.0},
  };
  // At the limit: legs of a 3-4-5 triangle and single legs, a few bits
  // either side of it.
  for (const double limit : {1e-6, 4.0e-4, 1.0, 123.456}) {
    double a = 0.6 * limit;
    double b = 0.8 * limit;
    for (int step = 0; step < 4; ++step) {
      a = std::nextafter(a, 0.0);
      b = std::nextafter(b, 0.0);
    }
    for (int step = 0; step < 8; ++step) {
      cases.push_back({a, b, limit});
      cases.push_back({limit, std::ldexp(a, -30), limit});
      a = std::nextafter(a, kArithmeticInf);
      b = std::nextafter(b, kArithmeticInf);
    }
    for (const double k : {0.99999999, 0.9999999999, 1.0000000001, 1.00000001}) {
      cases.push_back({k * limit, 0.0, limit});
      cases.push_back({0.6 * k * limit, 0.8 * k * limit, limit});
    }
  }
  // Limits whose square falls below the normal range, where the squares
  // keep only a few digits: close sides there are hypot's to decide.
  for (const double limit : {1e-160, 3e-161, 1e-155}) {
    for (int j = -6; j <= 6; ++j) cases.push_back({limit * (1.0 + 1e-4 * j), 0.0, limit});
  }
  // Sides found by a search where squares in the subnormal range alone
  // would answer wrongly.
  cases.push_back({0x1.e0c6964ef6df3p-539, 0x1.31e0e3fc6fe12p-538, 0x1.84537a3138c3cp-538});
  cases.push_back({0x1.cf362a53cbbf6p-535, 0x1.8176bab9ce96ap-533, 0x1.926be74b1c272p-533});
  cases.push_back({0x1.872f904b8cf5dp-534, 0x1.6d417aceaac0ap-536, 0x1.919cde31f63a8p-534});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << "a=" << c.a << " b=" << c.b << " limit=" << c.limit);
    EXPECT_EQ(hypot_within(c.a, c.b, c.limit), std::hypot(c.a, c.b) <= c.limit);
  }
}

}  // namespace
}  // namespace lv::meshing
