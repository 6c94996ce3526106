/*
 * Checks in-place reversal of each curve kind and the functions that turn a point into a parameter
 * on a unit conic. Reversal is tested in two ways: by evaluating the reversed curve at mirrored
 * parameters, and by looking at which fields of the stored curve changed. The conic tests use
 * points whose parameter is known, then points off the curve, and then input with no answer, for
 * which the functions return an empty optional.
 */
#include "kernel/io/step_curve_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_geometry_eq.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;

// Reverses a spline that has no control points, so the knot vector can be tested alone.
std::vector<double> reversed_knots(std::vector<double> k) {
  sg::Curve c = sg::BsplineCurve{knots(std::move(k)), {}};
  reverse_step_curve(c);
  return std::get<sg::BsplineCurve>(c).knot_vec.knots;
}

TEST(StepCurveReversal, KnotsAreReflectedWithinTheirRange) {
  // Each knot k becomes first + last - k and the order is turned round, which keeps the list
  // ascending. Here 1 becomes 0 + 3 - 1 = 2, and the double knots at 0 and 3 swap places.
  EXPECT_EQ(reversed_knots({0, 0, 1, 3, 3}), (std::vector<double>{0, 0, 2, 3, 3}));
  EXPECT_EQ(reversed_knots({0, 0, 0, 1, 2, 2, 2}), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
  EXPECT_EQ(reversed_knots({4}), (std::vector<double>{4}));
  EXPECT_TRUE(reversed_knots({}).empty());

  // Without knots there is no range to reflect in, but the control points must still be reversed.
  sg::Curve c = sg::BsplineCurve{knots({}), {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  reverse_step_curve(c);
  EXPECT_EQ(std::get<sg::BsplineCurve>(c).control_points, (std::vector<Point3>{{2, 0, 0}, {1, 0, 0}, {0, 0, 0}}));
}

// Every kind: the reversed curve at t is the original at a + b - t, and a
// second reversal gives the original back.
TEST(StepCurveReversal, EveryKindRunsBackwardsOverTheSameRange) {
  for (const sg::Curve& original : one_curve_of_each_kind()) {
    SCOPED_TRACE(curve_kind_name(original));
    sg::Curve r = original;
    reverse_step_curve(r);
    const auto [a, b] = curve_parameter_range_in_step(original);
    // The range has to stay the same, because the mirrored parameter a + b - t is formed from the
    // original's ends and would otherwise miss the reversed curve.
    EXPECT_EQ(curve_parameter_range_in_step(r), (std::pair{a, b}));
    for (double f : {0.0, 0.2, 0.5, 0.9, 1.0}) {
      const double t = a + f * (b - a);
      expect_near(core::to_vector(curve_subs_in_step(r, t)), core::to_vector(curve_subs_in_step(original, a + b - t)),
                  1e-12);
    }
    reverse_step_curve(r);
    EXPECT_TRUE(step_curve_eq(r, original));
  }
}

TEST(StepCurveReversal, WhatEachKindChanges) {
  sg::Curve l = line({1, 2, 3}, {4, 5, 6});
  reverse_step_curve(l);
  EXPECT_EQ(curve_subs_in_step(l, 0.0), (Point3{4, 5, 6}));

  // With an odd number of vertices the middle one stays in place while the others swap in pairs.
  sg::Curve odd = sg::Polyline{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  reverse_step_curve(odd);
  EXPECT_EQ(std::get<sg::Polyline>(odd).points[1], (Point3{1, 0, 0}));
  sg::Curve single = sg::Polyline{{{7, 0, 0}}};
  reverse_step_curve(single);
  EXPECT_EQ(std::get<sg::Polyline>(single).points, (std::vector<Point3>{{7, 0, 0}}));

  const sg::Conic arc = conic(geometry::UnitConic::Ellipse, {0.2, 1.4}, placement(0.3, 2.0, {1, 0, 0}), true);
  sg::Curve c = arc;
  reverse_step_curve(c);
  const auto& rc = std::get<sg::Conic>(c);
  // The orientation flag alone carries the reversal of a conic. Mirroring the range or the
  // transform as well would turn the arc round twice.
  EXPECT_EQ(rc.entity.range, arc.entity.range);
  EXPECT_EQ(rc.transform, arc.transform);
  EXPECT_FALSE(rc.orientation);

  // A surface curve on plain surfaces has only its 3D curve reversed; a
  // parameter curve among its items is reversed too.
  sg::SurfaceCurve sc{{}, geometry::Box<sg::Curve>(line({0, 0, 0}, {1, 0, 0})),
                      sg::PreferredSurfaceCurveRepresentation::Curve3d, sg::SurfaceCurveEntityKind::SurfaceCurve};
  sc.associated_geometry.push_back({std::nullopt, geometry::Box<sg::Surface>(plane_xy({0, 0, 0}))});
  sc.associated_geometry.push_back({geometry::Box<geometry::Curve2D>(geometry::Curve2D{geometry::Line2D{{0, 0}, {1, 0}}}),
                                    geometry::Box<sg::Surface>(plane_xy({0, 0, 0}))});
  sg::Curve surface_curve_copy = sc;
  reverse_step_curve(surface_curve_copy);
  const auto& rsc = std::get<sg::SurfaceCurve>(surface_curve_copy);
  EXPECT_EQ(std::get<sg::Line>(*rsc.curve_3d).start, (Point3{1, 0, 0}));
  EXPECT_FALSE(rsc.associated_geometry[0].curve.has_value());
  // The outer dereference opens the box and the inner one the optional. The trace ran from (0,0)
  // to (1,0), so its start is now (1,0).
  EXPECT_EQ(std::get<geometry::Line2D>(**rsc.associated_geometry[1].curve).p0, (core::Point2{1, 0}));
  EXPECT_TRUE(surface_eq(*rsc.associated_geometry[0].surface, plane_xy({0, 0, 0})));

  // An intersection curve keeps its surfaces in order.
  sg::Curve ic = intersection(plane_xy({0, 0, 0}), plane_x(0), line({0, 0, 0}, {0, 1, 0}));
  reverse_step_curve(ic);
  const auto& ric = std::get<sg::IntersectionCurve>(ic);
  EXPECT_TRUE(surface_eq(*ric.surface0, plane_xy({0, 0, 0})));
  EXPECT_TRUE(surface_eq(*ric.surface1, plane_x(0)));
  EXPECT_EQ(std::get<sg::Line>(*ric.leader).start, (Point3{0, 1, 0}));
}

TEST(StepUnitConics, CircleAngles) {
  struct Case {
    double x, y;
    std::optional<double> angle;
  };
  // Distance from the centre does not matter as long as there is a usable direction: (0.5, 0)
  // still gives 0, but (1e-7, 0) is too close to the centre to give an angle. Angles are counted
  // from 0 up to a full turn, so (0,-1) gives 3 pi / 2 and not -pi / 2.
  const Case cases[] = {
      {1, 0, 0.0},      {0, 1, kPi / 2}, {-1, 0, kPi}, {0, -1, 3 * kPi / 2},
      {0.5, 0, 0.0},    {1e-7, 0, std::nullopt},      {NAN, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const auto a = unit_circle_angle(c.x, c.y);
    ASSERT_EQ(a.has_value(), c.angle.has_value());
    if (a) {
      EXPECT_DOUBLE_EQ(*a, *c.angle);
    }
  }
  // Just below the positive x axis: just under a full turn, never 2 pi itself.
  const auto below = unit_circle_angle(1.0, -1e-300);
  ASSERT_TRUE(below.has_value());
  // Adding 2 pi to an angle of -1e-300 rounds to exactly 2 pi in double precision, so a plain
  // shift of negative angles would fail here.
  EXPECT_LT(*below, 2 * kPi);
  EXPECT_GE(*below, 0.0);
}

TEST(StepUnitConics, HyperbolaAndParabolaParameters) {
  struct Case {
    double x, y, t;
  };
  const Case cases[] = {
      {std::cosh(1.0), std::sinh(1.0), 1.0},
      {1.0, 0.0, 0.0},
      {std::cosh(2.0), -std::sinh(2.0), -2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const auto t = unit_hyperbola_parameter(c.x, c.y);
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(*t, c.t, 1e-12);
  }
  // Off the curve: the foot of the normal, where the distance is stationary.
  const auto off = unit_hyperbola_parameter(3.0, 1.0);
  ASSERT_TRUE(off.has_value());
  const double t = *off;
  // This is half the derivative of the squared distance from (cosh t, sinh t) to (3, 1), which is
  // zero at the nearest point.
  EXPECT_NEAR((std::cosh(t) - 3.0) * std::sinh(t) + (std::sinh(t) - 1.0) * std::cosh(t), 0.0, 1e-12);
  EXPECT_GT(t, 0.0);
  // On the left branch: the right-branch point nearest it.
  const auto left = unit_hyperbola_parameter(-std::cosh(1.0), std::sinh(1.0));
  ASSERT_TRUE(left.has_value());
  // At t=0 the distance to this point is still falling as t grows, because its y is positive, so
  // the nearest point lies at t > 0.
  EXPECT_GT(*left, 0.0);
  EXPECT_FALSE(unit_hyperbola_parameter(NAN, 1.0).has_value());

  // The unit parabola is (t^2, 2t), so (4,4) is at t=2 and (1,-2) at t=-1.
  EXPECT_EQ(unit_parabola_parameter(4.0, 4.0), 2.0);
  EXPECT_EQ(unit_parabola_parameter(1.0, -2.0), -1.0);
  EXPECT_FALSE(unit_parabola_parameter(1.0, INFINITY).has_value());
}

}  // namespace
}  // namespace lv::io
