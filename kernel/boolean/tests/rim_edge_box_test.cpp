// A box whose vertical edge lies exactly on the circle of a cylinder's top
// rim: the edge runs along the cylinder's side below the top and crosses
// the top plane on the rim itself, where the line edge, the rim circle and
// the top plane meet in one vertex.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::kPi;

// The area of the disc of radius r about the origin that lies in the
// quadrant {s >= 0, t >= 0} of the frame at the point of the circle at
// angle a, s along x and t along y: by the boundary integral, the chord
// along t = 0 to the circle, the arc counterclockwise, the chord back down
// along s = 0.
double quadrant_area(double r, double a) {
  const double cx = r * std::cos(a);
  const double cy = r * std::sin(a);
  const double qx = std::abs(cx), qy = cy;  // the far end of the chord along y = cy
  const double rx = cx, ry = std::abs(cy);  // the top of the chord along x = cx
  double arc = std::atan2(ry, rx) - std::atan2(qy, qx);
  if (arc < 0) arc = 0;
  const double cross_pq = cx * qy - cy * qx;
  const double cross_rp = rx * cy - ry * cx;
  return 0.5 * (cross_pq + r * r * arc + cross_rp);
}

// A cylinder r 2.51508 about z up to z = 1.25727 and a box 6 x 6 from z =
// 0.5 to 2 whose vertical edge lies on the side: its corner on the rim at
// angle a, the box running from there along x and y (each away from the
// axis or along +x, +y), upright or turned about that edge; the cylinder's
// base at z = 0 or -1. Where a box face is tangent to the side (the corner
// at a quarter turn, the box upright) a result touching itself along that
// line is refused by design with the contact line's text; everything else
// matches the closed form: the box's quadrant of the disc times the height
// the two share. The box's bottom corner on the side is where the edge's
// line, inserted into the side, ends inside it: the union and the cut
// through a cylinder from z = -1 had that line as a spur of the side's
// loop, and were refused at every rung.
TEST(RimEdgeBox, EdgeAlongTheSideThroughTheRim) {
  const double r = 2.51508, top = 1.25727;
  const double w = 6.0, zt = 2.0;
  struct Case {
    double a;
    double turn;
    double sx, sy;
    double zb, zc;
  };
  std::vector<Case> cases;
  for (double a : {0.0, kPi / 4, 0.5 * kPi, 2.2, kPi, 4.0, 5.3})
    for (double turn : {0.0, 0.6})
      for (const auto& [zb, zc] : {std::pair{0.5, 0.0}, std::pair{0.5, -1.0}, std::pair{-0.5, -1.0}})
        for (int away = 0; away < 2; ++away) {
          const double sx = away == 0 || std::cos(a - turn) >= 0 ? 1.0 : -1.0;
          const double sy = away == 0 || std::sin(a - turn) >= 0 ? 1.0 : -1.0;
          if (away == 1 && sx == 1 && sy == 1) continue;
          cases.push_back({a, turn, sx, sy, zb, zc});
        }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "corner at " << c.a << ", turned " << c.turn << ", along (" << c.sx << ", "
                                    << c.sy << "), box from z = " << c.zb << ", cylinder from z = " << c.zc);
    const auto cylinder = modeling::make_cylinder({0, 0, c.zc}, {0, 0, 1}, r, top - c.zc).value();
    const core::Point3 corner{r * std::cos(c.a), r * std::sin(c.a), c.zb};
    const core::Point3 far{corner.x + c.sx * w, corner.y + c.sy * w, zt};
    auto box = modeling::make_box({std::min(corner.x, far.x), std::min(corner.y, far.y), c.zb},
                                  {std::max(corner.x, far.x), std::max(corner.y, far.y), zt})
                   .value();
    if (c.turn != 0) {
      box = modeling::transform_body(box, modeling::rotation_about_axis(corner, {0, 0, 1}, c.turn)).value();
    }
    // Where the box's faces stand in the frame turned back to an upright box.
    const double b = c.a - c.turn;
    const double quarters = b / (0.5 * kPi);
    const bool face_tangent = std::abs(quarters - std::round(quarters)) < 1e-12;
    const double vc = kPi * r * r * (top - c.zc), vb = w * w * (zt - c.zb);
    const double in =
        quadrant_area(r, std::atan2(c.sy * std::sin(b), c.sx * std::cos(b))) * (top - std::max(c.zb, c.zc));
    const struct {
      bool box_first;
      BooleanOp op;
      double want;
    } ops[] = {{false, BooleanOp::Union, vc + vb - in},
               {false, BooleanOp::Intersect, in},
               {false, BooleanOp::Cut, vc - in},
               {true, BooleanOp::Cut, vb - in}};
    for (const auto& op : ops) {
      SCOPED_TRACE(testing::Message() << boolean_op_word(op.op) << (op.box_first ? " box, cylinder" : ""));
      const test::Outcome o =
          op.box_first ? test::boolean_outcome(box, cylinder, op.op) : test::boolean_outcome(cylinder, box, op.op);
      if (!o.volume && face_tangent) {
        EXPECT_NE(o.problem.find("is tangent to"), std::string::npos) << o.problem;
        EXPECT_NE(o.problem.find("the result would touch itself along that line"), std::string::npos) << o.problem;
        continue;
      }
      ASSERT_TRUE(o.volume.has_value()) << o.problem;
      EXPECT_NEAR(*o.volume, op.want, 1e-7 * (vc + vb));
    }
  }
}

}  // namespace
}  // namespace lv::boolean
