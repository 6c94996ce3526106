// A cylinder inside a larger one with a parallel axis, poking out a hair
// past its side: the two sides cross along two lines at a grazing angle,
// and the small cylinder's caps cut the large side in arcs that cross the
// caps' rims at that angle, where the lines meet them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using lv::core::kPi;

// The part of a circle of radius r, its centre d from that of one of radius
// R (R - r < d < R + r), that lies outside the larger one: the segment of
// the small circle beyond the chord where they cross less the large one's.
// Taken from the half chord, (R - x)(R + x) with R - x in product form,
// it keeps its digits for a crescent a hair thick.
double crescent(double R, double r, double d) {
  const double outer = (r + R - d) * (r + d - R) / (2 * d);
  const double half_chord = std::sqrt(outer * (2 * R - outer));
  const auto segment = [&](double radius) {
    const double t = std::asin(half_chord / radius);
    return radius * radius * (t - std::sin(t) * std::cos(t));
  };
  return segment(r) - segment(R);
}

// A cylinder of radius 3 inside one of radius 5 and height 10 (both from
// z = 0 up), its axis 2 + e off, so that it pokes e past the large side:
// in common the small disc less the crescent outside the large side, times
// the height they share; the small less the large is that crescent times
// the same height (the sliver) and whatever stands above the large top.
// From the shared bottom plane or from z = 2, shorter than the large one or
// out through its top, its axis off along x (where both sides have their
// seams) or turned 1 rad from it, and the pair turned 0.5 rad and moved
// 100 from the origin. The small cap's plane crosses the large side in a
// circle that crosses the cap's rim at the grazing angle of the two sides:
// the meshes' crossing there stood as far as the tolerance over that sine
// along the rim from where the sides' lines, in closed form, meet it (0.012
// off at e = 1e-3, 0.055 at 1e-5), the loops did not close, and every
// operation was refused from 1e-3 down. Below about 7e-6 every rung of the
// ladder but the one at a quarter of e takes the sides for touching: they
// answered first, with the sliver's caps lost (5.4e-8 mm^3 of a sliver of
// 1.6e-7 at 3e-6, 1e-8 of 3.1e-8 at 1e-6) or the whole sliver, inside
// every check, and the cut was refused as a tangent line contact; where the
// bottom plane is shared, the rung at a quarter of e, imprinting the
// bottoms, took the cap's rim and the large side's circle for one and left
// the shells open. Every operation matches the closed form within 1e-9
// (the sliver at 1e-7 is 9.5e-10 mm^3, at 3e-7 5.1e-9).
TEST(CylinderPastSide, PokingOutAHair) {
  struct Case {
    double e;
    double z0;
    double height;
    double turn = 0.0;
    bool moved = false;
  };
  const Case cases[] = {
      {1e-3, 0, 14},       {1e-3, 2, 6},        {1e-4, 0, 6},       {1e-4, 2, 14},    {1e-4, 2, 6, 1.0},
      {1e-5, 0, 14},       {1e-5, 2, 6},        {3e-6, 0, 6},       {3e-6, 2, 14},    {1e-6, 0, 6},
      {1e-6, 2, 14, 1.0},  {3e-7, 2, 6},        {3e-7, 0, 6},       {1e-7, 2, 6},     {1e-7, 0, 6},
      {1e-6, 0, 6, 0.0, true}, {3e-6, 2, 14, 1.0, true},
  };
  // The pair turned 0.5 rad about (1, 1, 1), then moved 100 along (1, 2, 2).
  const core::Matrix4 moved = core::Matrix4::from_translation(core::Vector3{1, 2, 2} * (100.0 / 3.0)) *
                              modeling::rotation_about_axis({0, 0, 0}, core::normalize(core::Vector3{1, 1, 1}), 0.5);
  const double v_large = kPi * 25 * 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.e << " out, from z = " << c.z0 << ", " << c.height << " high, turned "
                                    << c.turn << (c.moved ? ", moved" : ""));
    const double d = 2 + c.e;
    auto large = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 5, 10).value();
    auto small =
        modeling::make_cylinder({d * std::cos(c.turn), d * std::sin(c.turn), c.z0}, {0, 0, 1}, 3, c.height).value();
    if (c.moved) {
      large = modeling::transform_body(large, moved).value();
      small = modeling::transform_body(small, moved).value();
    }
    const double shared = std::min(c.z0 + c.height, 10.0) - c.z0;
    const double sliver = crescent(5, 3, d) * shared;
    const double v_small = kPi * 9 * c.height;
    const double common = kPi * 9 * shared - sliver;
    // Within 1e-9 of the closed form, and of its rounding (a few units in
    // the last place of the volumes).
    const double close = 1e-9 + 1e-14 * (v_large + v_small);
    const struct {
      BooleanOp op;
      bool small_first;
      double volume;
    } expected[] = {{BooleanOp::Intersect, false, common},
                    {BooleanOp::Union, false, v_large + v_small - common},
                    {BooleanOp::Cut, false, v_large - common},
                    {BooleanOp::Cut, true, v_small - common}};
    for (const auto& x : expected) {
      const test::Outcome o = x.small_first ? test::boolean_outcome(small, large, x.op)
                                            : test::boolean_outcome(large, small, x.op);
      ASSERT_TRUE(o.volume.has_value()) << boolean_op_word(x.op) << (x.small_first ? " (small first)" : "") << ": "
                                        << o.problem;
      EXPECT_NEAR(*o.volume, x.volume, close) << boolean_op_word(x.op) << (x.small_first ? " (small first)" : "");
    }
  }
}

}  // namespace
}  // namespace lv::boolean
