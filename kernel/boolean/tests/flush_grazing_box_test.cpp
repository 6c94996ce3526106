// A box whose side grazes a cylinder's side, its bottom flush with the
// cylinder's, the pair turned and moved far from the origin and made small:
// every operation against its closed form.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "ball_in_box.hpp"
#include "boolean_fixtures.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;

// The cylinder of radius r about z from 0 up to h, and the box from its
// corner on the rim at the angle `at` along (along_x, along_y), up to top,
// turned about z through the corner so that its face through the corner
// stands `off` off the side's tangent there.
struct FlushGrazingBox {
  double r = 0.0;
  double h = 0.0;
  double at = 0.0;
  double off = 0.0;
  double along_x = 0.0;
  double along_y = 0.0;
  double top = 0.0;
};

struct FlushGrazingOperands {
  api::BodyHandle side;
  api::BodyHandle box;
  double side_volume = 0.0;
  double box_volume = 0.0;
  // The volume the two share (the disc's share of the box's section over
  // the cylinder's height) and the sliver between the grazing face and the
  // side.
  double shared = 0.0;
  double sliver = 0.0;
};

FlushGrazingOperands flush_grazing_operands(const FlushGrazingBox& g, const core::Matrix4& placed) {
  const double quarter = std::round(g.at / (0.5 * kPi)) * 0.5 * kPi;
  const double turn = g.at - (quarter + g.off);
  const Point3 corner{g.r * std::cos(g.at), g.r * std::sin(g.at), 0.0};
  const Point3 far{corner.x + g.along_x, corner.y + g.along_y, g.top};
  const api::BodyHandle side = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, g.r, g.h).value();
  const api::BodyHandle box =
      modeling::make_box({std::min(corner.x, far.x), std::min(corner.y, far.y), 0.0},
                         {std::max(corner.x, far.x), std::max(corner.y, far.y), g.top})
          .value();
  const api::BodyHandle turned =
      modeling::transform_body(box, modeling::rotation_about_axis(corner, {0, 0, 1}, turn)).value();
  const double b = quarter + g.off;
  const double cx = g.r * std::cos(b);
  const double cy = g.r * std::sin(b);
  const double section = test::disc_in_rectangle(g.r, cx + std::min(0.0, g.along_x), cx + std::max(0.0, g.along_x),
                                                 cy + std::min(0.0, g.along_y), cy + std::max(0.0, g.along_y));
  const double height = std::min(g.h, g.top);
  const double t = 2.0 * std::abs(g.off);
  return {modeling::transform_body(side, placed).value(),
          modeling::transform_body(turned, placed).value(),
          kPi * g.r * g.r * g.h,
          std::abs(g.along_x * g.along_y) * g.top,
          section * height,
          0.5 * g.r * g.r * (t - std::sin(t)) * height};
}

// A pair of the grazing family (seed 633366): the box's bottom flush with
// the cylinder's, its face 0.00185 rad off the side's tangent (the sliver's
// sagitta 2.2e-6), the pair turned and moved 936 from the origin, then
// scaled. At a ten-thousandth of the size the union was refused: the rung
// that tells the grazing face's gap apart runs on a copy magnified for it,
// where the closed-form arc of the bottom's plane across the side, along
// the rim, was cut into the imprinted bottom beside the rim itself (its
// chords' middles a whole tolerance off the rim), and the union's bottom
// face kept the two as a loop of their own. The neighbouring sizes answer
// the same.
TEST(FlushGrazingBox, TurnedMovedAndMadeSmallAnswersEveryOperation) {
  const FlushGrazingBox g{1.2638956463045012, 2.3249019885784992, 3.2368136764906716, 0.0018474033086032867,
                          3.0595711254012392, 1.5435901851595786, 3.0530084255354639};
  const core::Matrix4 placed{{0.68170222819086879, -0.013908199116111311, 0.73149752841479332, 0},
                             {-0.1892444011348732, 0.96244147320454454, 0.19466116021171004, 0},
                             {-0.70673094506941458, -0.27113275835503986, 0.65346644797424736, 0},
                             {437.0424365497438, 809.12961701560596, -175.35766973113411, 1}};
  // Scaled after the move, as the family scales its pairs: at once, or in
  // two equal steps (a scale below 1e-4 at once is refused as singular).
  struct Size {
    double s;
    int steps;
  };
  for (const Size size : {Size{1e-4, 1}, Size{1.02e-4, 1}, Size{1.05e-4, 1}, Size{1.1e-4, 1}, Size{0.9e-4, 2},
                          Size{0.95e-4, 2}, Size{1e-4, 2}}) {
    SCOPED_TRACE(fmt::format("size {} in {} steps", size.s, size.steps));
    const double s = size.s;
    FlushGrazingOperands p = flush_grazing_operands(g, placed);
    const core::Matrix4 m = core::Matrix4::from_scale(size.steps == 1 ? s : std::sqrt(s));
    for (int k = 0; k < size.steps; ++k) {
      p.side = modeling::transform_body(p.side, m).value();
      p.box = modeling::transform_body(p.box, m).value();
    }
    const double cube = s * s * s;
    // A part in a thousand of the sliver, and the drift of a pair this far
    // from the origin.
    const double slack = (1e-3 * p.sliver + 2e-12 * (p.side_volume + p.box_volume)) * cube;
    const test::Outcome u = test::boolean_outcome(p.side, p.box, BooleanOp::Union);
    const test::Outcome i = test::boolean_outcome(p.side, p.box, BooleanOp::Intersect);
    const test::Outcome ab = test::boolean_outcome(p.side, p.box, BooleanOp::Cut);
    const test::Outcome ba = test::boolean_outcome(p.box, p.side, BooleanOp::Cut);
    ASSERT_TRUE(u.volume) << "union: " << u.problem;
    ASSERT_TRUE(i.volume) << "intersection: " << i.problem;
    ASSERT_TRUE(ab.volume) << "side - box: " << ab.problem;
    ASSERT_TRUE(ba.volume) << "box - side: " << ba.problem;
    EXPECT_NEAR(*u.volume, (p.side_volume + p.box_volume - p.shared) * cube, slack);
    EXPECT_NEAR(*i.volume, p.shared * cube, slack);
    EXPECT_NEAR(*ab.volume, (p.side_volume - p.shared) * cube, slack);
    EXPECT_NEAR(*ba.volume, (p.box_volume - p.shared) * cube, slack);
  }
}

}  // namespace
}  // namespace lv::boolean
