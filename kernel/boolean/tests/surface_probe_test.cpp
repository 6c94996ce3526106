#include <gtest/gtest.h>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/surface_probe.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

std::vector<adapter::BoundaryTriangle> triangles_of(Point3 a, Point3 b) {
  const auto box = *modeling::make_box(a, b);
  return adapter::shells_boundary_triangles(test::solid(box).boundaries);
}

TEST(ProbeInside, InsideOutsideAndMixed) {
  const auto x = triangles_of({2, 2, 2}, {4, 4, 4});
  const auto in = probe_inside(x, triangles_of({0, 0, 0}, {10, 10, 10}), 0.006, 1);
  EXPECT_TRUE(in.all_inside);
  EXPECT_FALSE(in.all_outside);
  EXPECT_GT(in.inside, 1000u);
  const auto out = probe_inside(x, triangles_of({20, 0, 0}, {30, 10, 10}), 0.006, 1);
  EXPECT_TRUE(out.all_outside);
  EXPECT_EQ(out.inside, 0u);
  // Y covers the half x > 3 of X: stops at the first mixed evidence.
  const auto mixed = probe_inside(x, triangles_of({3, 0, 0}, {10, 10, 10}), 0.006, 1);
  EXPECT_FALSE(mixed.all_inside);
  EXPECT_FALSE(mixed.all_outside);
  EXPECT_GE(mixed.inside, 1u);
}

TEST(ProbeInside, NothingToSample) {
  const std::vector<adapter::BoundaryTriangle> slivers{
      adapter::BoundaryTriangle{Point3{0, 0, 0}, Point3{10, 0, 0}, Point3{5, 0.01, 0}}};
  EXPECT_EQ(probe_inside(slivers, triangles_of({0, 0, 0}, {10, 10, 10}), 0.006, 1), ProbeResult{});
  EXPECT_EQ(probe_inside({}, triangles_of({0, 0, 0}, {10, 10, 10}), 0.006, 1), ProbeResult{});
}

}  // namespace
}  // namespace lv::boolean
