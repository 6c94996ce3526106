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

}  // namespace
}  // namespace lv::boolean
