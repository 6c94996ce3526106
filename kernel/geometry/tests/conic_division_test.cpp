#include "kernel/geometry/conic_division.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/tests/division_test_support.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using division_test::max_chord_deviation;
using division_test::strictly_increasing;
using lv::core::kPi;

TEST(CircleDivision, SegmentCountsFollowRangeAndTolerance) {
  struct Case {
    double t1;
    double tol;
    std::size_t segments;
  };
  const Case cases[] = {
      {2 * kPi, 0.01, 23}, {2 * kPi, 0.8, 3}, {2 * kPi, 5.0, 3}, {kPi / 2, 1e-6, 556}, {2 * kPi, 0.001, 71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t1=" << c.t1 << " tol=" << c.tol);
    const auto d = circle_parameter_division({0.0, c.t1}, c.tol);
    EXPECT_EQ(d.parameters.size(), c.segments + 1);
    EXPECT_EQ(d.parameters.front(), 0.0);
    EXPECT_EQ(d.parameters.back(), c.t1);  // exactly
    const double step = c.t1 / static_cast<double>(c.segments);
    for (std::size_t i = 0; i + 1 < d.parameters.size(); ++i) {
      EXPECT_NEAR(d.parameters[i + 1] - d.parameters[i], step, 1e-12);
    }
    for (std::size_t i = 0; i < d.points.size(); ++i) {
      EXPECT_EQ(d.points[i], (Point3{std::cos(d.parameters[i]), std::sin(d.parameters[i]), 0.0}));
    }
    if (c.tol <= 0.8) {
      const auto arc = [](double t) { return Point3{std::cos(t), std::sin(t), 0}; };
      EXPECT_LE(max_chord_deviation<Point3>(arc, d.parameters), c.tol * (1 + 1e-9));
    }
  }
}

TEST(CircleDivision, ReversedRangeAndToleranceFloor) {
  EXPECT_EQ(circle_parameter_division({1.0, 0.5}, 0.01).parameters, (std::vector<double>{1.0, 0.5}));
  EXPECT_EQ(circle_parameter_division({1.0, 1.0}, 0.01).parameters, (std::vector<double>{1.0, 1.0}));
  try {
    (void)circle_parameter_division({0, 1}, 5e-7);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& e) {
    EXPECT_STREQ(e.what(), "tolerance must be no less than 1e-6");
  }
  // An absurdly long range is capped instead of exhausting memory.
  EXPECT_EQ(circle_parameter_division({0, 1e12}, 1e-6).parameters.size(), kMaxAngularSteps + 2);
}

TEST(ConicDivision, HyperbolaAndParabolaPointsLieOnTheirConics) {
  const auto h3 = hyperbola_parameter_division({-1.5, 2.0}, 1e-3);
  const auto p3 = parabola_parameter_division({-2.0, 3.0}, 1e-3);
  const auto h2 = hyperbola_parameter_division_2d({-1.5, 2.0}, 1e-3);
  const auto p2 = parabola_parameter_division_2d({-2.0, 3.0}, 1e-3);
  for (const auto& p : h3.points) EXPECT_NEAR(p.x * p.x - p.y * p.y, 1.0, 1e-12);
  for (const auto& p : h2.points) EXPECT_NEAR(p.x * p.x - p.y * p.y, 1.0, 1e-12);
  for (const auto& p : p3.points) EXPECT_NEAR(p.y * p.y, 4.0 * p.x, 1e-12);
  for (const auto& p : p2.points) EXPECT_NEAR(p.y * p.y, 4.0 * p.x, 1e-12);
  EXPECT_EQ(h3.parameters, h2.parameters);
  EXPECT_EQ(p3.parameters, p2.parameters);
  EXPECT_GT(h3.parameters.size(), 2U);
  EXPECT_TRUE(strictly_increasing(p3.parameters));
  const auto hyperbola = [](double t) { return Point2{std::cosh(t), std::sinh(t)}; };
  const auto parabola = [](double t) { return Point2{t * t, 2 * t}; };
  EXPECT_LE(max_chord_deviation<Point2>(hyperbola, h2.parameters), 1.05e-3);
  EXPECT_LE(max_chord_deviation<Point2>(parabola, p2.parameters), 1.05e-3);
  // Reversed and empty ranges give their two ends.
  EXPECT_EQ(parabola_parameter_division({1.0, -1.0}, 1e-3).parameters, (std::vector<double>{1.0, -1.0}));
  EXPECT_EQ(hyperbola_parameter_division_2d({0.5, 0.5}, 1e-3).parameters, (std::vector<double>{0.5, 0.5}));
  const auto h = hyperbola_parameter_division({-1.0, 1.0}, 0.01);
  EXPECT_EQ(h.points.front(), (Point3{std::cosh(-1.0), std::sinh(-1.0), 0}));
  EXPECT_EQ(h.points.back(), (Point3{std::cosh(1.0), std::sinh(1.0), 0}));
}

TEST(TorusDivision, RadiiScaleTheTolerances) {
  const auto [u, v] = torus_parameter_division({0, 2 * kPi}, {0, 2 * kPi}, 2.0, 1.0, 0.03);
  EXPECT_EQ(u, circle_parameter_division({0, 2 * kPi}, 0.01).parameters);
  EXPECT_EQ(v, circle_parameter_division({0, 2 * kPi}, 0.03).parameters);
  // A torus too large for the converted tolerance divides at the floor.
  const auto [bu, bv] = torus_parameter_division({0, 2 * kPi}, {0, 1}, 1e6, 1e5, 1e-3);
  EXPECT_EQ(bu, circle_parameter_division({0, 2 * kPi}, 1e-6).parameters);
  EXPECT_EQ(bv, circle_parameter_division({0, 1}, 1e-6).parameters);
}

Conic2D circle2d(core::Matrix3 m, bool orientation) {
  return Conic2D{TrimmedCurve<UnitConic>{UnitConic::Ellipse, {0.0, 2 * kPi}}, m, orientation};
}

TEST(ConicDivision, TransformScalesTheTolerance) {
  // A 4 x 4 uniform scale by 10 divides the unit circle with 0.001.
  const Processor<TrimmedCurve<UnitConic>> big{{UnitConic::Ellipse, {0.0, 2 * kPi}},
                                               core::Matrix4::from_nonuniform_scale(10, 10, 10), true};
  const auto d = conic_parameter_division(big, 0.0, 2 * kPi, 0.01);
  EXPECT_EQ(d.parameters.size(), 72U);
  EXPECT_NEAR(d.points[1].x, 10 * std::cos(d.parameters[1]), 1e-12);
  // A plane transform that halves keeps the tolerance (its homogeneous
  // column counts in the scale); a 4 x 4 one doubles it.
  core::Matrix3 half = core::Matrix3::identity();
  half.x.x = 0.5;
  half.y.y = 0.5;
  EXPECT_EQ(conic2d_parameter_division(circle2d(half, true), 0.0, 2 * kPi, 0.01).parameters.size(), 24U);
  const Processor<TrimmedCurve<UnitConic>> small{{UnitConic::Ellipse, {0.0, 2 * kPi}},
                                                 core::Matrix4::from_nonuniform_scale(0.5, 0.5, 0.5), true};
  EXPECT_EQ(conic_parameter_division(small, 0.0, 2 * kPi, 0.01).parameters,
            circle_parameter_division({0.0, 2 * kPi}, 0.02).parameters);
  try {
    (void)conic_parameter_division(big, 0.0, 1.0, 5e-6);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& e) {
    EXPECT_STREQ(e.what(), "tolerance must be no less than 0.000001");
  }
}

TEST(ConicDivision, BackwardConicRunsFromStartToEnd) {
  core::Matrix3 m = core::Matrix3::identity();
  m.x = {2, 0, 0};
  m.z = {1, -1, 1};
  const Curve2D curve = circle2d(m, false);
  const auto& conic = std::get<Conic2D>(curve);
  const auto d = conic2d_parameter_division(conic, 0.5, 2.0, 0.01);
  EXPECT_EQ(d.parameters.front(), 0.5);
  EXPECT_DOUBLE_EQ(d.parameters.back(), 2.0);
  EXPECT_TRUE(strictly_increasing(d.parameters));
  for (std::size_t i = 0; i < d.points.size(); ++i) {
    const Point2 want = curve2d_subs(curve, d.parameters[i]);
    EXPECT_NEAR(d.points[i].x, want.x, 1e-12);
    EXPECT_NEAR(d.points[i].y, want.y, 1e-12);
  }
  // The first point is the processor's point at the start of the request:
  // the unit circle at a + b - 0.5.
  EXPECT_NEAR(d.points.front().x, 2 * std::cos(2 * kPi - 0.5) + 1, 1e-12);
  const auto eval = [&](double t) { return curve2d_subs(curve, t); };
  EXPECT_LE(max_chord_deviation<Point2>(eval, d.parameters), 0.01 * 1.001);
}

// A NURBS arc of the circle of radius r about c in the plane z = c.z, from
// angle a0 to a1.
NurbsCurve placed_arc(double a0, double a1, double r, Point3 c) {
  NurbsCurve arc = nurbs_circle_arc(a0, a1);
  for (core::Vector4& h : arc.control_points) h = {r * h.x + c.x * h.w, r * h.y + c.y * h.w, c.z * h.w, h.w};
  return arc;
}

// The angle of p about c in the plane z = c.z.
double angle_about(Point3 p, Point3 c) { return std::atan2(p.y - c.y, p.x - c.x); }

TEST(RationalCircleDivision, EqualAnglesOnTheCircleWithinTheTolerance) {
  struct Case {
    std::string name;
    NurbsCurve curve;
    Point3 centre;
    double radius;
    double t0, t1;  // the range divided
    double sweep;       // its angle
    std::size_t spans;  // the knot intervals it covers, of equal angle
    double tol;
    double max_turn;
  };
  const Point3 c{1.0, -2.0, 3.0};
  // One Bezier arc whose end weights differ (weights 1, 2.5 w, 6.25: the
  // same arc with its parameter moved): the angles must not follow the
  // parameter.
  const double w = std::cos(0.6);
  NurbsCurve moved;
  moved.knot_vec = knot_vector_from_vec({0, 0, 0, 1, 1, 1});
  moved.control_points = {{c.x + 2.0, c.y, c.z, 1.0},
                          {(c.x + 2.0) * w * 2.5, (c.y + 2.0 * std::tan(0.6)) * w * 2.5, c.z * w * 2.5, w * 2.5},
                          {(c.x + 2.0 * std::cos(1.2)) * 6.25, (c.y + 2.0 * std::sin(1.2)) * 6.25, c.z * 6.25, 6.25}};
  const Case cases[] = {
      // A ball's meridian at the face test's chord: two quarter spans.
      {"half circle", placed_arc(-kPi / 2, kPi / 2, 7.0, c), c, 7.0, 0.0, 1.0, kPi, 2, 0.014, kPi / 2},
      // Part of a whole circle of four spans: partial first and last spans.
      {"piece of a circle", placed_arc(0.0, 2 * kPi, 3.0, c), c, 3.0, 0.1, 0.8, 0.0, 0, 0.001, kPi / 2},
      {"moved parameter", moved, c, 2.0, 0.0, 1.0, 1.2, 1, 0.01, kPi / 2},
      // A coarse tolerance: the turn limit sets the count.
      {"turn limit", placed_arc(0.0, kPi, 1.0, c), c, 1.0, 0.0, 1.0, kPi, 2, 0.5, 0.2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto d = rational_circle_division(k.curve, k.t0, k.t1, k.tol, k.max_turn);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->points.size(), d->parameters.size());
    EXPECT_EQ(d->parameters.front(), k.t0);
    EXPECT_EQ(d->parameters.back(), k.t1);
    EXPECT_TRUE(strictly_increasing(d->parameters));
    const auto eval = [&](double t) { return nurbs_curve_subs(k.curve, t); };
    for (std::size_t i = 0; i < d->points.size(); ++i) {
      EXPECT_LE(core::magnitude(d->points[i] - eval(d->parameters[i])), 1e-12 * k.radius);
      EXPECT_NEAR(core::magnitude(d->points[i] - k.centre), k.radius, 1e-12 * k.radius);
    }
    EXPECT_LE(max_chord_deviation<Point3>(eval, d->parameters), k.tol);
    // Each span's pieces turn by equal angles, never past the limit.
    const std::size_t segments = d->points.size() - 1;
    double turned = 0.0;
    for (std::size_t i = 0; i < segments; ++i) {
      double step = angle_about(d->points[i + 1], k.centre) - angle_about(d->points[i], k.centre);
      if (step < 0.0) step += 2 * kPi;
      EXPECT_LE(step, k.max_turn * (1 + 1e-12));
      turned += step;
    }
    if (k.spans > 0) {
      EXPECT_NEAR(turned, k.sweep, 1e-12);
      const double piece = k.sweep / static_cast<double>(k.spans);
      const auto steps = std::max<std::uint64_t>(circle_division_steps(piece, k.tol / k.radius),
                                                 static_cast<std::uint64_t>(std::ceil(piece / k.max_turn)));
      EXPECT_EQ(segments, k.spans * steps);
    }
  }
}

TEST(RationalCircleDivision, RefusesWhatIsNoArcAndChecksTheTolerance) {
  const Point3 c{0.0, 0.0, 0.0};
  NurbsCurve ellipse = placed_arc(0.0, kPi, 1.0, c);
  for (core::Vector4& h : ellipse.control_points) h.x *= 2.0;
  NurbsCurve heavy = placed_arc(0.0, kPi / 2, 1.0, c);
  heavy.control_points[1] = heavy.control_points[1] * (1.0 + 1e-6);
  NurbsCurve cubic;
  cubic.knot_vec = knot_vector_from_vec({0, 0, 0, 0, 1, 1, 1, 1});
  cubic.control_points = {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {-1, 1, 0, 1}};
  const NurbsCurve half = placed_arc(0.0, kPi, 1.0, c);
  struct Case {
    std::string name;
    const NurbsCurve* curve;
    double t0, t1, tol, max_turn;
  };
  const Case cases[] = {
      {"ellipse", &ellipse, 0.0, 1.0, 0.01, 1.0},
      // A weight a millionth off moves the middle by some 1e-6, more than a
      // thousandth of the tolerance.
      {"weight off", &heavy, 0.0, 1.0, 1e-3, 1.0},
      {"cubic", &cubic, 0.0, 1.0, 0.01, 1.0},
      {"empty range", &half, 0.5, 0.5, 0.01, 1.0},
      {"past the knots", &half, 0.5, 1.5, 0.01, 1.0},
      {"no turn", &half, 0.0, 1.0, 0.01, 0.0},
      // Turns of 1e-5 radians over a half circle: more segments than the
      // adaptive division's split budget.
      {"past the budget", &half, 0.0, 1.0, 0.01, 1e-5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_FALSE(rational_circle_division(*k.curve, k.t0, k.t1, k.tol, k.max_turn));
  }
  // The same weight error is far below a coarse tolerance, and turns ten
  // times as wide keep within the budget.
  EXPECT_TRUE(rational_circle_division(heavy, 0.0, 1.0, 0.1, 1.0));
  EXPECT_TRUE(rational_circle_division(half, 0.0, 1.0, 0.01, 1e-4));
  try {
    (void)rational_circle_division(half, 0.0, 1.0, 1e-7, 1.0);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& e) {
    EXPECT_STREQ(e.what(), "tolerance must be no less than 0.000001");
  }
}

}  // namespace
}  // namespace lv::geometry
