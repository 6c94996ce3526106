// Booleans at the edges of what the tolerances see: bodies moved together,
// near-touching and thin overlaps, copies turned by tiny angles, tori in
// general position. Each result is a valid solid of its closed form's
// volume, or the volumes satisfy inclusion-exclusion where there is none.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "boolean_fixtures.hpp"
#include "volume_cases.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;
using test::expect_volumes;

// Two cylinders of radius 7 and length 28 whose axes cross at right angles
// at their middles (a Steinmetz solid of 16/3 r^3 in common), moved
// together: turned about x, about (1, 1, 1), scaled and shifted far from
// the origin. Their sides are tangent where the intersection curves cross,
// and their meshes are mirror images of each other, so the meshes' lines
// cross exactly on the mesh edges; turned, the two cylinders once failed
// all three operations.
TEST(BooleanEdgeCases, CrossedCylindersMovedTogether) {
  const auto a = modeling::make_cylinder({0, 0, -14}, {0, 0, 1}, 7, 28).value();
  const auto b = modeling::make_cylinder({-14, 0, 0}, {1, 0, 0}, 7, 28).value();
  struct Move {
    const char* name;
    core::Matrix4 m;
    double scale;
  };
  const Move moves[] = {
      {"turned 0.5 rad about x", modeling::rotation_about_axis({0, 0, 0}, {1, 0, 0}, 0.5), 1.0},
      {"turned 0.5 rad about (1, 1, 1)",
       modeling::rotation_about_axis({0, 0, 0}, core::normalize(Vector3{1, 1, 1}), 0.5), 1.0},
      {"twice as large, 1000 away",
       core::Matrix4::from_translation({1000, -400, 250}) * core::Matrix4::from_scale(2.0), 2.0},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    const double r = 7 * move.scale;
    const double common = 16.0 / 3.0 * r * r * r;
    const double each = kPi * r * r * 28 * move.scale;
    expect_volumes(modeling::transform_body(a, move.m).value(), modeling::transform_body(b, move.m).value(),
                   {{BooleanOp::Intersect, common}, {BooleanOp::Union, 2 * each - common},
                    {BooleanOp::Cut, each - common}});
  }
}

// The lens two balls of radii r1 and r2 whose centres lie d apart have in
// common (0 apart, the smaller ball inside the larger).
double lens_volume(double r1, double r2, double d) {
  if (d >= r1 + r2) return 0.0;
  if (d <= std::abs(r1 - r2)) return 4.0 / 3.0 * kPi * std::pow(std::min(r1, r2), 3);
  return kPi * (r1 + r2 - d) * (r1 + r2 - d) * (d * d + 2 * d * (r1 + r2) - 3 * (r1 - r2) * (r1 - r2)) / (12 * d);
}

// Balls that overlap by a little: their meshes meet in a loop much smaller
// than the circle the spheres cross in, off to one side of it, whose points
// once landed on the circle in an order that went back and forth (the
// union came out as the lens, a valid 2-face body of the wrong side), or in
// several loops and pieces (the cut read 4e-6 for 2.948e-4).
TEST(BooleanEdgeCases, NearTouchingBalls) {
  struct Pair {
    Point3 c1;
    double r1;
    Point3 c2;
    double r2;
  };
  const Pair pairs[] = {
      {{0, 0, 0}, 4.068, {3.3208247247584328, -5.444579602345704, -5.5028625277081193}, 4.356},
      // A ball inside a larger one that pokes out of it by 1.59e-3 at the
      // pole of its lunes: the meshes' loops came in pieces a cell apart.
      {{0, 0, 0}, 7.396, {0, 0, 1.8265854}, 9.221},
  };
  for (const Pair& p : pairs) {
    const double d = core::distance(p.c1, p.c2);
    SCOPED_TRACE(testing::Message() << "overlap " << p.r1 + p.r2 - d);
    const double v1 = 4.0 / 3.0 * kPi * p.r1 * p.r1 * p.r1;
    const double v2 = 4.0 / 3.0 * kPi * p.r2 * p.r2 * p.r2;
    const double lens = lens_volume(p.r1, p.r2, d);
    expect_volumes(modeling::make_sphere(p.c1, p.r1).value(), modeling::make_sphere(p.c2, p.r2).value(),
                   {{BooleanOp::Union, v1 + v2 - lens}, {BooleanOp::Intersect, lens}, {BooleanOp::Cut, v1 - lens}});
  }
}

}  // namespace
}  // namespace lv::boolean
