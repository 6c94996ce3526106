#include "kernel/core/steady_measure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::core {
namespace {

TEST(SteadyMeasure, QuantumIsAPowerOfTwoJustAboveTheLengthOverTheSteadyBits) {
  struct Case {
    double length;
    double quantum;
  };
  const Case cases[] = {
      {1.0, std::ldexp(1.0, 1 - kSteadyBits)},
      {1.5, std::ldexp(1.0, 1 - kSteadyBits)},
      {235.16, std::ldexp(1.0, 8 - kSteadyBits)},
      {0.003, std::ldexp(1.0, -8 - kSteadyBits)},
      {0.0, 0.0},
      {-2.0, 0.0},
      {std::numeric_limits<double>::infinity(), 0.0},
      {std::numeric_limits<double>::quiet_NaN(), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(steady_quantum(c.length), c.quantum);
  }
}

// The point of the snapping: values that differ in their last bits, as the
// box of a cut body's new vertices does, give the same steady value, on
// either side of a power of two too; values that differ by more than the
// grid do not.
TEST(SteadyMeasure, LastBitsDoNotMoveTheSteadyValues) {
  for (const double length : {235.15952032609698, 1.0, 64.0, 0.1, 1e4 / 3.0}) {
    SCOPED_TRACE(length);
    const double below = std::nextafter(length, 0.0);
    const double above = std::nextafter(length, 1e300);
    EXPECT_EQ(steady_length(below), steady_length(length));
    EXPECT_EQ(steady_length(above), steady_length(length));
    EXPECT_LE(std::fabs(steady_length(length) - length), steady_quantum(length));
    EXPECT_NE(steady_length(length * (1.0 + 1e-4)), steady_length(length));
  }
  const Point3 lo{-100.0, -60.0, 0.0};
  const Point3 hi{100.0, 60.0, 30.0};
  const Point3 wobbled{std::nextafter(100.0, 1e300), 60.0, 30.0 + 6.661338147750939e-15};
  EXPECT_EQ(steady_middle(lo, hi), (Point3{0.0, 0.0, 15.0}));
  EXPECT_EQ(steady_middle(lo, wobbled), steady_middle(lo, hi));
  const Point3 moved{100.0, 60.0, 31.0};
  EXPECT_NE(steady_middle(lo, moved), steady_middle(lo, hi));
}

TEST(SteadyMeasure, SnappingIsExactAndLeavesUngriddedValues) {
  const double q = steady_quantum(10.0);
  EXPECT_EQ(snap_to_quantum(3.0, q), 3.0);
  EXPECT_EQ(snap_to_quantum(3.0 + q * 0.25, q), 3.0);
  EXPECT_EQ(snap_to_quantum(3.0 + q * 0.75, q), 3.0 + q);
  EXPECT_EQ(snap_to_quantum(-3.0 - q * 0.5, q), -3.0 - q);  // ties away from zero
  EXPECT_EQ(snap_to_quantum(1.25, 0.0), 1.25);
  EXPECT_TRUE(std::isnan(snap_to_quantum(std::numeric_limits<double>::quiet_NaN(), q)));
  EXPECT_EQ(steady_middle(Point3{1, 1, 1}, Point3{1, 1, 1}), (Point3{1, 1, 1}));
}

}  // namespace
}  // namespace lv::core
