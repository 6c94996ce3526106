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

namespace lv::boolean {
namespace {

using lv::core::kPi;

// The lens two circles of radii r1 and r2 whose centres lie d apart have
// in common (they cross).
double circles_lens(double r1, double r2, double d) {
  const double a = r2 * r2 * std::acos((d * d + r2 * r2 - r1 * r1) / (2 * d * r2));
  const double b = r1 * r1 * std::acos((d * d + r1 * r1 - r2 * r2) / (2 * d * r1));
  const double c = 0.5 * std::sqrt((-d + r1 + r2) * (d + r2 - r1) * (d - r2 + r1) * (d + r1 + r2));
  return a + b - c;
}

// A cylinder of radius 3 inside one of radius 5 and height 10 (both from
// z = 0 up), its axis 2 + e off, so that it pokes e past the large side: in
// common the lens times the height they share. From the shared bottom plane
// or from z = 2, shorter than the large one or out through its top, its
// axis off along x (where both sides have their seams) or turned 1 rad
// from it. The small cap's plane crosses the large side in a circle that
// crosses the cap's rim at the grazing angle of the two sides: the meshes'
// crossing there stood as far as the tolerance over that sine along the
// rim from where the sides' lines, in closed form, meet it (0.012 off at
// e = 1e-3, 0.055 at 1e-5), the loops did not close, and the union and the
// cut (and the intersection) were refused at every rung from 1e-3 down.
// The sliver outside the large side (9.8e-7 mm^3 at 1e-5) is measured to a
// tenth of itself in the intersection and the cut, and may be lost from
// the union. At 1e-7 the shared bottom leaves the sides touching along a
// line, to the finest rung, and the cut may be refused so.
TEST(CylinderPastSide, PokingOutAHair) {
  struct Case {
    double e;
    double z0;
    double height;
    double turn = 0.0;
  };
  const Case cases[] = {
      {1e-3, 0, 14}, {1e-3, 2, 6},  {1e-4, 0, 6},  {1e-4, 2, 14},    {1e-4, 2, 6, 1.0},
      {1e-5, 0, 14}, {1e-5, 2, 6},  {1e-6, 0, 6},  {1e-6, 2, 14, 1.0}, {1e-7, 2, 6},
      {1e-7, 0, 6},
  };
  const auto large = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 5, 10).value();
  const double v_large = kPi * 25 * 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.e << " out, from z = " << c.z0 << ", " << c.height << " high, turned "
                                    << c.turn);
    const double d = 2 + c.e;
    const auto small =
        modeling::make_cylinder({d * std::cos(c.turn), d * std::sin(c.turn), c.z0}, {0, 0, 1}, 3, c.height).value();
    const double shared = std::min(c.z0 + c.height, 10.0) - c.z0;
    const double lens = circles_lens(5, 3, d);
    const double common = lens * shared;
    const double sliver = (kPi * 9 - lens) * shared;
    const double v_small = kPi * 9 * c.height;
    const double close = 0.1 * sliver + 1e-9;
    const auto got = [&](BooleanOp op) -> std::optional<double> {
      const test::Outcome o = test::boolean_outcome(large, small, op);
      if (!o.volume && c.e == 1e-7 && c.z0 == 0 && op == BooleanOp::Cut) {
        EXPECT_NE(o.problem.find("is tangent to"), std::string::npos) << o.problem;
        return std::nullopt;
      }
      EXPECT_TRUE(o.volume.has_value()) << boolean_op_word(op) << ": " << o.problem;
      return o.volume;
    };
    const auto intersection = got(BooleanOp::Intersect);
    const auto joined = got(BooleanOp::Union);
    const auto cut = got(BooleanOp::Cut);
    if (intersection) EXPECT_NEAR(*intersection, common, close);
    if (joined) EXPECT_NEAR(*joined, v_large + v_small - common, sliver + 1e-9);
    if (cut) EXPECT_NEAR(*cut, v_large - common, close);
    if (cut && intersection) EXPECT_NEAR(*cut + *intersection, v_large, 2 * close);
    if (joined && intersection) EXPECT_NEAR(*joined + *intersection, v_large + v_small, sliver + close);
  }
}

}  // namespace
}  // namespace lv::boolean
