// Pairs whose cylinder axes, or a plane's normal and an axis, are parallel
// (or square) in the model as built, turned and moved out from the origin:
// the axes are then read to the rounding of coordinates as far out as they
// stand, a few units in the last place of that distance over the radius,
// and the runs must still take them for parallel. Each pair is answered at
// its own size from a ten-thousandth to a hundred thousand times it, near
// the origin and up to a million radii out, against closed forms and the
// identities of the four operations.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

constexpr double kFarAxesPi = std::numbers::pi;

enum class FarAxesPair { ParallelBores, PlaneAlongSide, CrossedAtRightAngles };

struct FarAxesRow {
  FarAxesPair pair;
  // The pair is built at radius 1 and made this large by its placement.
  double radius;
  // How far out, in radii, the pair is moved after its turn.
  double radii_out;
};

// The area two circles of radius r whose centres lie g apart share.
double far_axes_lens_area(double r, double g) {
  return 2.0 * r * r * std::acos(g / (2.0 * r)) - 0.5 * g * std::sqrt(4.0 * r * r - g * g);
}

// The area of the segment of a circle of radius r below a chord h inside it.
double far_axes_segment_area(double r, double h) {
  const double x = r - h;
  return r * r * std::acos(x / r) - x * std::sqrt(r * r - x * x);
}

// One turn about an oblique line through the origin, the scale, then the
// move out along another oblique direction.
core::Matrix4 far_axes_placement(double scale, double distance) {
  const core::Matrix4 turn = modeling::rotation_about_axis({0, 0, 0}, {0.48, -0.6, 0.64}, 0.7318);
  const core::Vector3 out = core::normalize(core::Vector3{-0.62, 0.51, 0.59});
  return core::Matrix4::from_translation(out * distance) * core::Matrix4::from_scale(scale) * turn;
}

struct FarAxesOperands {
  api::BodyHandle first;
  api::BodyHandle second;
  double v_first = 0.0;
  double v_second = 0.0;
  double held = 0.0;
};

// The pair at the origin, radius 1, axes along z, and the volume the two
// share.
FarAxesOperands far_axes_operands(const FarAxesRow& row) {
  const double r = 1.0;
  switch (row.pair) {
    case FarAxesPair::ParallelBores: {
      // One radius, axes 1e-3 r apart: the sides cross along two lines at
      // a sine of 1e-3, the second a shorter bore inside the first's ends.
      const double gap = 1e-3 * r;
      auto a = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, r, 4.0 * r).value();
      auto b = modeling::make_cylinder({gap, 0, r}, {0, 0, 1}, r, 2.0 * r).value();
      return {a, b, kFarAxesPi * r * r * 4.0 * r, kFarAxesPi * r * r * 2.0 * r, far_axes_lens_area(r, gap) * 2.0 * r};
    }
    case FarAxesPair::PlaneAlongSide: {
      // A box whose face along the axis sinks 1.5e-4 r into the side,
      // ending inside the side's ends.
      const double sink = 1.5e-4 * r;
      auto a = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, r, 4.0 * r).value();
      auto b = test::box({r - sink, -1.5 * r, r}, {2.0 * r, 1.5 * r, 3.0 * r});
      const double vb = (r + sink) * 3.0 * r * 2.0 * r;
      return {a, b, kFarAxesPi * r * r * 4.0 * r, vb, far_axes_segment_area(r, sink) * 2.0 * r};
    }
    case FarAxesPair::CrossedAtRightAngles:
    default: {
      // Equal radii, axes meeting at right angles: 16/3 r^3 in common.
      auto a = modeling::make_cylinder({0, 0, -3.0 * r}, {0, 0, 1}, r, 6.0 * r).value();
      auto b = modeling::make_cylinder({-3.0 * r, 0, 0}, {1, 0, 0}, r, 6.0 * r).value();
      const double v = kFarAxesPi * r * r * 6.0 * r;
      return {a, b, v, v, 16.0 / 3.0 * r * r * r};
    }
  }
}

const char* far_axes_name(FarAxesPair p) {
  switch (p) {
    case FarAxesPair::ParallelBores:
      return "parallel bores";
    case FarAxesPair::PlaneAlongSide:
      return "plane along a side";
    default:
      return "crossed at right angles";
  }
}

// The four operations: the intersection against its closed form, the
// others by inclusion-exclusion with it. Far out, the measure of the
// operands themselves strays from their closed forms by the rounding there
// (allowed beside the identities), and the results by 1e-12 of the
// operands per thousand radii out, at least 1e-14 of them.
void expect_far_axes_rows(std::span<const FarAxesRow> rows) {
  for (const FarAxesRow& row : rows) {
    SCOPED_TRACE(testing::Message() << far_axes_name(row.pair) << ", r " << row.radius << ", " << row.radii_out
                                    << " radii out");
    FarAxesOperands o = far_axes_operands(row);
    const core::Matrix4 placed = far_axes_placement(row.radius, row.radii_out * row.radius);
    o.first = modeling::transform_body(o.first, placed).value();
    o.second = modeling::transform_body(o.second, placed).value();
    const double cube = row.radius * row.radius * row.radius;
    o.v_first *= cube;
    o.v_second *= cube;
    o.held *= cube;
    const double measure_slack = std::abs(adapter::body_mass_properties(o.first).value().volume - o.v_first) +
                                 std::abs(adapter::body_mass_properties(o.second).value().volume - o.v_second);
    const double sum = o.v_first + o.v_second;
    // Curved crossings are measured over their fitted curves.
    const double own = row.pair == FarAxesPair::CrossedAtRightAngles ? 1e-9 : 1e-14;
    const double stray = std::max(own, 1e-15 * row.radii_out) * sum + measure_slack;
    const test::Outcome both = test::boolean_outcome(o.first, o.second, BooleanOp::Intersect);
    const test::Outcome either = test::boolean_outcome(o.first, o.second, BooleanOp::Union);
    const test::Outcome first_left = test::boolean_outcome(o.first, o.second, BooleanOp::Cut);
    const test::Outcome second_left = test::boolean_outcome(o.second, o.first, BooleanOp::Cut);
    // Every row is answered, or each failing row is named.
    const bool answered = both.volume && either.volume && first_left.volume && second_left.volume;
    EXPECT_TRUE(answered) << "intersection: " << both.problem << "; union: " << either.problem
                          << "; first less second: " << first_left.problem
                          << "; second less first: " << second_left.problem;
    if (!answered) continue;
    EXPECT_NEAR(*both.volume, o.held, 1e-6 * o.held + stray);
    EXPECT_NEAR(*either.volume + *both.volume, sum, stray);
    EXPECT_NEAR(*first_left.volume + *both.volume, o.v_first, stray);
    EXPECT_NEAR(*second_left.volume + *both.volume, o.v_second, stray);
  }
}

// Bores of one radius whose axes lie 1e-3 r apart (their sides cross at a
// sine of 1e-3 along two lines), turned and moved out. On the ladder's
// copy, centred on the pair, their axes stood up to 1.7e-10 apart at 1e5
// radii out, the rounding of where the model stands: a fixed bound of
// 1e-10 took them for crossing a million radii out, the lines were left to
// the meshes, and every rung's intersection was refused, its shell open.
// At 1e5 radii out, at 0.01, 100 and the largest and smallest sizes, the
// rims of the shorter bore's caps were no circles to the fit, its
// tolerance a share of where they stand on the copy: their crossings with
// the other side were left to the meshes, and the same shells stayed
// open. Every row from 1e5 radii out fails so.
TEST(FarAxes, ParallelBoresNearAndFarAtEverySize) {
  const FarAxesRow rows[] = {
      {FarAxesPair::ParallelBores, 1.0, 0.0},       {FarAxesPair::ParallelBores, 1.0, 100.0},
      {FarAxesPair::ParallelBores, 1.0, 1e4},       {FarAxesPair::ParallelBores, 1.0, 1e6},
      {FarAxesPair::ParallelBores, 1e-4, 1.0},      {FarAxesPair::ParallelBores, 1e-4, 1e5},
      {FarAxesPair::ParallelBores, 0.01, 1e5},      {FarAxesPair::ParallelBores, 100.0, 1e5},
      {FarAxesPair::ParallelBores, 1e5, 1e4},       {FarAxesPair::ParallelBores, 1e5, 1e5},
      {FarAxesPair::ParallelBores, 1e5, 1e6},
  };
  expect_far_axes_rows(rows);
}

// A box face along a side's axis, sunk 1.5e-4 r into it (the plane crosses
// the side at a sine of 0.017), turned and moved out: the plane's normal
// stays square to the axis within the rounding of where both stand, and
// the segment the box holds is the closed form.
TEST(FarAxes, PlaneAlongASideNearAndFarAtEverySize) {
  const FarAxesRow rows[] = {
      {FarAxesPair::PlaneAlongSide, 1.0, 0.0},   {FarAxesPair::PlaneAlongSide, 1.0, 1e4},
      {FarAxesPair::PlaneAlongSide, 1.0, 1e5},   {FarAxesPair::PlaneAlongSide, 1.0, 1e6},
      {FarAxesPair::PlaneAlongSide, 1e-4, 1e4},  {FarAxesPair::PlaneAlongSide, 1e-4, 1e5},
      {FarAxesPair::PlaneAlongSide, 1e-4, 1e6},  {FarAxesPair::PlaneAlongSide, 1e5, 1e4},
      {FarAxesPair::PlaneAlongSide, 1e5, 1e5},   {FarAxesPair::PlaneAlongSide, 1e5, 1e6},
  };
  expect_far_axes_rows(rows);
}

// Axes at right angles stay crossed however far the bound for parallel
// axes reaches: 16/3 r^3 in common.
TEST(FarAxes, CylindersCrossedAtRightAngles) {
  const FarAxesRow rows[] = {
      {FarAxesPair::CrossedAtRightAngles, 1.0, 0.0},
      {FarAxesPair::CrossedAtRightAngles, 1.0, 100.0},
      {FarAxesPair::CrossedAtRightAngles, 1e5, 100.0},
  };
  expect_far_axes_rows(rows);
}

// The same pair near the origin and from 1e4 radii out, at the smallest
// and largest sizes. The two curves of the common part meet where the
// sides touch, and far out a point located near there stands off where
// the sides meet by the rounding of their points over the sine of their
// angle (1e-12 / 1e-6 at 1e4 radii out). At 1e4 radii out the points taken
// there jumped by 9e-7 from the leader's own (within the rounding of both
// sides, as far off as the vertex) to the meeting, which the nodes'
// tangents do not, and the two faces of the first side beside one of its
// seam lines measured 1.6e-6 of their area large (the common part 4e-7
// off 16/3 r^3, the identities 3e-8 to 3e-6). At 1e5 and 1e6 radii out
// the tangents read from the normals at the scattered points leaned off
// the meeting's by up to 0.13 and the faces measured up to 1.7e-7 and
// 3e-6 off (the cuts' identities 4e-7 and 2e-5).
TEST(FarAxes, CylindersCrossedAtRightAnglesFarOut) {
  const FarAxesRow rows[] = {
      {FarAxesPair::CrossedAtRightAngles, 1.0, 1.0},    {FarAxesPair::CrossedAtRightAngles, 1.0, 1e4},
      {FarAxesPair::CrossedAtRightAngles, 1.0, 1e5},    {FarAxesPair::CrossedAtRightAngles, 1.0, 1e6},
      {FarAxesPair::CrossedAtRightAngles, 1e-4, 0.0},   {FarAxesPair::CrossedAtRightAngles, 1e-4, 1e4},
      {FarAxesPair::CrossedAtRightAngles, 1e5, 1e4},
  };
  expect_far_axes_rows(rows);
}

}  // namespace
}  // namespace lv::boolean
