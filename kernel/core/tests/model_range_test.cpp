/*
 * Checks the range tests for lengths, coordinates and points, which return either nothing or a
 * complete error text. Each table row feeds one value to both scalar checks, because a value can
 * be a valid coordinate and still be no valid length.
 */
#include "kernel/core/model_range.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lv::core {
namespace {

TEST(ModelRange, LengthsAndCoordinatesAtAndBeyondTheirBounds) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const std::string lengths = " mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)";
  const std::string coordinates = " mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)";
  struct Case {
    double value;
    std::optional<std::string> length;
    std::optional<std::string> coordinate;
  };
  // An empty optional means the value is accepted, and both limits are inclusive. Zero and -1e6
  // fail only as lengths, since lengths must be at least 1e-6. NaN must fail both checks, although
  // every ordered comparison with it is false.
  const Case cases[] = {
      {1e-6, std::nullopt, std::nullopt},
      {1e6, std::nullopt, std::nullopt},
      {-1e6, "radius -1000000.0" + lengths, std::nullopt},
      {9.99e-7, "radius 9.99e-7" + lengths, std::nullopt},
      {1e-300, "radius 1e-300" + lengths, std::nullopt},
      {0.0, "radius 0.0" + lengths, std::nullopt},
      {1000000.5, "radius 1000000.5" + lengths, "radius 1000000.5" + coordinates},
      {1e300, "radius 1e300" + lengths, "radius 1e300" + coordinates},
      {-inf, "radius -inf" + lengths, "radius -inf" + coordinates},
      {std::numeric_limits<double>::quiet_NaN(), "radius NaN" + lengths, "radius NaN" + coordinates},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(length_range_error("radius", c.value), c.length);
    EXPECT_EQ(coordinate_range_error("radius", c.value), c.coordinate);
  }
  // A point names its first coordinate out of range.
  EXPECT_EQ(point_range_error("center", {1, -2e6, 1e300}), "center -2000000.0" + coordinates);
  // Coordinates exactly on either limit pass, and so does 0.
  EXPECT_EQ(point_range_error("center", {1e6, -1e6, 0}), std::nullopt);
}

}  // namespace
}  // namespace lv::core
