#include "kernel/geometry/nurbs_circle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using testing_support::expect_near;

using core::Point3;
using core::Vector4;
using Knots = std::vector<double>;

constexpr double kPi = std::numbers::pi;
constexpr double kCorner = 0.7071067811865476;

TEST(NurbsCircle, UnitCircle) {
  const NurbsCurve c = nurbs_unit_circle();
  EXPECT_EQ(c.knot_vec.knots, (Knots{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}));
  ASSERT_EQ(c.control_points.size(), 9u);
  EXPECT_EQ(bspline_curve_degree(c), 2u);
  EXPECT_EQ(c.control_points[1], (Vector4{kCorner, kCorner, 0, kCorner}));
  EXPECT_EQ(c.control_points[7], (Vector4{kCorner, -kCorner, 0, kCorner}));
  EXPECT_EQ(c.control_points[8], (Vector4{1, 0, 0, 1}));
  expect_near(nurbs_curve_subs(c, 0.125), Point3{std::sqrt(0.5), std::sqrt(0.5), 0}, 1e-15);
  EXPECT_EQ(nurbs_curve_subs(c, 0.5), (Point3{-1, 0, 0}));
  EXPECT_EQ(nurbs_curve_subs(c, 0.25), (Point3{0, 1, 0}));
  EXPECT_EQ(nurbs_curve_subs(c, 0.75), (Point3{0, -1, 0}));
  for (int i = 0; i <= 64; ++i) {
    const Point3 p = nurbs_curve_subs(c, i / 64.0);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-15);
  }
}

TEST(NurbsCircle, ArcSegmentCounts) {
  struct Case {
    const char* name;
    double a0, a1;
    std::size_t points;
    Knots knots;
  };
  const Case cases[] = {
      {"quarter turn: one segment, refined", 0, kPi / 2, 6, {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}},
      {"just over a quarter within the slack", 0, kPi / 2 + 5e-10, 6,
       {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}},
      {"just over a quarter beyond the slack", 0, kPi / 2 + 1e-6, 5, {0, 0, 0, 0.5, 0.5, 1, 1, 1}},
      {"full turn", 0, 2 * kPi, 9, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}},
      {"half turn clockwise", kPi, 0, 5, {0, 0, 0, 0.5, 0.5, 1, 1, 1}},
      {"empty arc", 0, 0, 6, {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}},
      {"NaN span: one segment", 0, std::nan(""), 6, {0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1}},
      {"three turns", 0, 6 * kPi, 25, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NurbsCurve arc = nurbs_circle_arc(c.a0, c.a1);
    EXPECT_EQ(arc.control_points.size(), c.points);
    if (!c.knots.empty()) {
      EXPECT_EQ(arc.knot_vec.knots, c.knots);
    }
  }
}

TEST(NurbsCircle, ArcsRunOnTheCircleBetweenTheirAngles) {
  struct Case {
    double a0, a1;
  };
  const Case cases[] = {{0, kPi / 2}, {0.3, 2.9}, {kPi, 0}, {-1, 5}, {0, 2 * kPi}, {1, 1 + 7 * kPi}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a0 << " .. " << c.a1);
    const NurbsCurve arc = nurbs_circle_arc(c.a0, c.a1);
    expect_near(nurbs_curve_front(arc), Point3{std::cos(c.a0), std::sin(c.a0), 0}, 1e-14);
    expect_near(nurbs_curve_back(arc), Point3{std::cos(c.a1), std::sin(c.a1), 0}, 1e-14);
    double previous = c.a0;
    for (int i = 0; i <= 100; ++i) {
      const Point3 p = nurbs_curve_subs(arc, i / 100.0);
      EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-14);
      // The angle moves monotonically in the arc's direction.
      double angle = std::atan2(p.y, p.x);
      angle += 2 * kPi * std::round((previous - angle) / (2 * kPi));
      if (i > 0) {
        EXPECT_GE((angle - previous) * (c.a1 - c.a0), -1e-12);
      }
      previous = angle;
    }
  }
  // Clockwise half turn passes through (0, 1, 0).
  expect_near(nurbs_curve_subs(nurbs_circle_arc(kPi, 0), 0.5), Point3{0, 1, 0}, 1e-15);
}

TEST(NurbsCircle, FullTurnArcMatchesTheUnitCircle) {
  const NurbsCurve arc = nurbs_circle_arc(0, 2 * kPi);
  const NurbsCurve circle = nurbs_unit_circle();
  ASSERT_EQ(arc.control_points.size(), circle.control_points.size());
  for (std::size_t i = 0; i < arc.control_points.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(arc.control_points[i][k], circle.control_points[i][k], 1e-15) << i;
    }
  }
}

TEST(NurbsCircle, EmptyArcHasSixCoincidentPoints) {
  const NurbsCurve arc = nurbs_circle_arc(0, 0);
  for (const auto& p : arc.control_points) EXPECT_EQ(core::to_point(p), (Point3{1, 0, 0}));
}

TEST(NurbsCircle, AbsurdSpansFault) {
  EXPECT_THROW((void)nurbs_circle_arc(0, HUGE_VAL), core::KernelFault);
  EXPECT_THROW((void)nurbs_circle_arc(0, 1e300), core::KernelFault);
}

}  // namespace
}  // namespace lv::geometry
