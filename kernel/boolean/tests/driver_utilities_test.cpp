/*
 * Checks two helpers of the boolean driver against answers known by hand: a point's distance to a
 * triangle, and the cloning of a solid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/driver_utilities.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

TEST(PointTriangleDistance, Cases) {
  const Point3 a{0, 0, 0};
  const Point3 b{4, 0, 0};
  const Point3 c{0, 4, 0};
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Point3 p;
    double expected;
  };
  // The distance counts only where the perpendicular's foot lies in the triangle, edges included:
  // (5, 5, 0) has x + y = 10, past the slanted edge x + y = 4, so infinity.
  const Case cases[] = {
      {"above the middle", {1, 1, 3}, 3},
      {"below", {1, 1, -2}, 2},
      {"in the plane, inside", {1, 1, 0}, 0},
      {"foot outside an edge", {5, 5, 1}, inf},
      {"foot on an edge", {2, 0, 1}, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(point_triangle_distance(k.p, a, b, c), k.expected);
    // Swapping two corners reverses the normal; the distance must stay unsigned.
    EXPECT_EQ(point_triangle_distance(k.p, a, c, b), k.expected);
  }
  // Corners on one line span no plane.
  EXPECT_EQ(point_triangle_distance({1, 1, 1}, a, b, {8, 0, 0}), inf);
  EXPECT_EQ(point_triangle_distance({std::nan(""), 1, 1}, a, b, c), inf);
}

TEST(CloneSolid, VolumeAndIndependence) {
  const auto box = *modeling::make_box({0, 0, 0}, {2, 3, 4});
  const topology::Solid& s = test::solid(box);
  topology::Solid copy = clone_solid(s);
  EXPECT_EQ(copy.id_allocator, s.id_allocator);
  ASSERT_EQ(copy.boundaries.size(), 1u);
  // Would show in the source too if the two shared their faces.
  copy.boundaries[0].faces[0].orientation = !copy.boundaries[0].faces[0].orientation;
  EXPECT_NE(copy.boundaries[0].faces[0].orientation, s.boundaries[0].faces[0].orientation);
  // Measured on the source after the copy's flip: 2 * 3 * 4 = 24.
  const auto v = body_volume_of(s);
  ASSERT_TRUE(v);
  EXPECT_NEAR(*v, 24.0, 1e-9);
}

}  // namespace
}  // namespace lv::boolean
