/*
 * Tests rational quadratic curves for circles, ellipses, hyperbolas and parabolas. The tables fix
 * how many segments a span is split into, which decides the knots and the number of control
 * points; samples of the evaluated curve are then put into the conic's own equation. Control
 * points are homogeneous, (w x, w y, w z, w), so the expected coordinates carry the weight as a
 * factor. The circle arcs are parametrised over [0, 1], while the conic arcs use one unit of
 * parameter for each segment. Spans too long to split into a countable number of segments must
 * throw a KernelFault.
 */
#include "kernel/geometry/nurbs_circle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using testing_support::expect_near;

using core::Point3;
using core::Vector4;
using Knots = std::vector<double>;

using lv::core::kPi;
// The cosine of 45 degrees, which is the middle weight of a quarter circle. The corner (1, 1) of
// the square around the circle, multiplied by this weight, has the same number in x, y and w.
constexpr double kCorner = 0.7071067811865476;

TEST(NurbsCircle, UnitCircle) {
  const NurbsCurve c = nurbs_unit_circle();
  // Four quarter segments meet at doubled knots. Twelve knots at degree 2 leave 12 - 2 - 1 = 9
  // control points, the last repeating the first to close the circle.
  EXPECT_EQ(c.knot_vec.knots, (Knots{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}));
  ASSERT_EQ(c.control_points.size(), 9u);
  EXPECT_EQ(bspline_curve_degree(c), 2u);
  EXPECT_EQ(c.control_points[1], (Vector4{kCorner, kCorner, 0, kCorner}));
  EXPECT_EQ(c.control_points[7], (Vector4{kCorner, -kCorner, 0, kCorner}));
  EXPECT_EQ(c.control_points[8], (Vector4{1, 0, 0, 1}));
  // The middle of the first quarter, 45 degrees. The quarter ends that follow are compared
  // exactly, since the curve passes through a control point of weight 1 there.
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
  // A segment covers at most a quarter turn, give or take a small slack, and n segments have 2n +
  // 1 points: three turns make 12 segments and 25 points. A single segment is the exception, as
  // its three extra knots raise its 3 points to 6. That is why an arc just beyond a quarter has
  // fewer points, 5, than the quarter itself.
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
    // An empty list means the knots of that case are not compared, only the point count.
    if (!c.knots.empty()) {
      EXPECT_EQ(arc.knot_vec.knots, c.knots);
    }
  }
}

TEST(NurbsCircle, ArcsRunOnTheCircleBetweenTheirAngles) {
  struct Case {
    double a0, a1;
  };
  // The spans include a clockwise one, one across angle zero and one of three and a half turns, so
  // neither the direction nor the number of turns may be lost.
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
      // atan2 answers within one turn, so whole turns are added to bring the angle closest to the
      // previous one. After 3.1, a raw -3.1 gives round(6.2 / 6.283) = 1 and becomes 3.183. This
      // holds as long as neighbouring samples are less than half a turn apart.
      angle += 2 * kPi * std::round((previous - angle) / (2 * kPi));
      if (i > 0) {
        // Multiplying by the signed span makes one test serve both directions: for a clockwise arc
        // both factors are negative. The small allowance covers rounding and the empty step.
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
    // All four homogeneous components are compared, so the weights must agree too, not just the
    // points they stand for.
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(arc.control_points[i][k], circle.control_points[i][k], 1e-15) << i;
    }
  }
}

TEST(NurbsCircle, EmptyArcHasSixCoincidentPoints) {
  const NurbsCurve arc = nurbs_circle_arc(0, 0);
  // A zero span still gives the refined single segment, with each point at angle zero rather than
  // an empty curve.
  for (const auto& p : arc.control_points) EXPECT_EQ(core::to_point(p), (Point3{1, 0, 0}));
}

TEST(NurbsCircle, AbsurdSpansFault) {
  EXPECT_THROW((void)nurbs_circle_arc(0, HUGE_VAL), core::KernelFault);
  // Finite, but its number of quarter turns is far beyond what a std::size_t can hold.
  EXPECT_THROW((void)nurbs_circle_arc(0, 1e300), core::KernelFault);
}

// Points of the conic centre + cos(phi) a1 + sin(phi) a2.
Point3 conic_point(Point3 c, core::Vector3 a1, core::Vector3 a2, double phi) {
  return c + a1 * std::cos(phi) + a2 * std::sin(phi);
}

TEST(ConicArcNurbs, SegmentsKnotsAndWeights) {
  struct Case {
    double alpha;
    double beta;
    Knots knots;
  };
  // Unlike the circle arcs above, a single segment is not refined, and there is no slack as wide
  // as 1e-3: that much over a quarter turn already needs two segments. An empty span still gets
  // one.
  const Case cases[] = {
      {0.0, kPi / 2, {0, 0, 0, 1, 1, 1}},
      {0.0, kPi, {0, 0, 0, 1, 1, 2, 2, 2}},
      {0.0, kPi / 2 + 1e-3, {0, 0, 0, 1, 1, 2, 2, 2}},
      {kPi, 0.0, {0, 0, 0, 1, 1, 2, 2, 2}},
      {0.3, 0.3 + 2 * kPi, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}},
      {1.0, 1.0, {0, 0, 0, 1, 1, 1}},
  };
  const Point3 centre{1, -2, 3};
  const core::Vector3 a1{2, 0, 0};
  // Perpendicular to a1 but longer, sqrt(5) against 2, so the conic is a true ellipse in a tilted
  // plane and mixing up the two axes would show.
  const core::Vector3 a2{0, 2, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha=" << c.alpha << " beta=" << c.beta);
    const NurbsCurve arc = conic_arc_nurbs(centre, a1, a2, c.alpha, c.beta);
    EXPECT_EQ(arc.knot_vec.knots, c.knots);
    // Three knots at each end and two at each of the n - 1 joints make 2n + 4 in all: 6, 8 and 12
    // knots mean 1, 2 and 4 segments.
    const std::size_t n = (c.knots.size() - 4) / 2;
    ASSERT_EQ(arc.control_points.size(), 2 * n + 1);
    const double delta = (c.beta - c.alpha) / static_cast<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
      EXPECT_EQ(arc.control_points[2 * k].w, 1.0);
      // The half turn has two segments of 90 degrees, so its middle weights are cos(45 degrees). A
      // negative delta gives the same weight, as cosine is even.
      EXPECT_NEAR(arc.control_points[2 * k + 1].w, std::cos(delta / 2), 1e-15);
      // Every point lies on the conic; the middle of segment k is at its mid angle.
      expect_near(nurbs_curve_subs(arc, static_cast<double>(k) + 0.5),
                  conic_point(centre, a1, a2, c.alpha + (static_cast<double>(k) + 0.5) * delta), 1e-14);
    }
    expect_near(nurbs_curve_front(arc), conic_point(centre, a1, a2, c.alpha), 1e-15);
    expect_near(nurbs_curve_back(arc), conic_point(centre, a1, a2, c.beta), 1e-14);
  }
}

TEST(ConicArcNurbs, QuarterCircleAndEllipseOnTheirConics) {
  const NurbsCurve quarter = conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0, kPi / 2);
  EXPECT_EQ(quarter.control_points[1].w, std::cos(kPi / 4));
  EXPECT_NEAR(quarter.control_points[1].x, kCorner, 1e-15);
  EXPECT_NEAR(quarter.control_points[1].y, kCorner, 1e-15);
  // The expected x is cos(kPi / 2), a tiny nonzero number because kPi is rounded; a literal 0
  // would fail this exact comparison.
  EXPECT_EQ(quarter.control_points[2], (Vector4{std::cos(kPi / 2), 1, 0, 1}));
  // An ellipse with semi-axes 3 and 1 in a tilted plane: samples satisfy the
  // ellipse equation in the frame of its axes.
  const core::Vector3 a1{3, 0, 0};
  const core::Vector3 a2{0, std::sqrt(0.5), std::sqrt(0.5)};
  const NurbsCurve ellipse = conic_arc_nurbs({0, 0, 0}, a1, a2, -0.4, 2.9);
  const auto [t0, t1] = nurbs_curve_parameter_range(ellipse);
  // The span of 3.3 is about 2.1 quarter turns, which makes three segments and a range from 0 to
  // 3.
  EXPECT_EQ(t1, 3.0);
  for (int i = 0; i <= 90; ++i) {
    const Point3 p = nurbs_curve_subs(ellipse, t0 + (t1 - t0) * i / 90.0);
    const core::Vector3 v = p - Point3{0, 0, 0};
    // a1 has length 3, so dividing by its square, 9, yields the cosine part; a2 has length 1 and
    // needs no divisor.
    const double x = core::dot(v, a1) / 9.0;
    const double y = core::dot(v, a2);
    EXPECT_NEAR(x * x + y * y, 1.0, 1e-14);
    EXPECT_NEAR(core::dot(v, core::cross(a1, a2)), 0.0, 1e-14);
  }
}

TEST(ConicArcNurbs, EndlessSpanIsAFault) {
  EXPECT_THROW((void)conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0, INFINITY), core::KernelFault);
  EXPECT_THROW((void)conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0, 1e300), core::KernelFault);
  // A NaN span is no fault: it falls back to one segment of three points.
  EXPECT_EQ(conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0, NAN).control_points.size(), 3u);
}

// The open conics' arcs run on the unit hyperbola x^2 - y^2 = 1 or the unit
// parabola y^2 = 4 x from s0 to s1, a hyperbola's in one segment per
// started segment span (one unit unless given, infinity one segment), the
// middle weights cosh of half a segment's span; a span that is not positive
// is a fault.
TEST(OpenConicArcNurbs, SegmentsWeightsAndPointsOnTheirConics) {
  const struct {
    bool hyperbola;
    double s0;
    double s1;
    double segment_span;
    std::size_t segments;
  } cases[] = {{true, -0.5, 2.0, 1.0, 3},      {true, -0.5, 2.0, INFINITY, 1}, {true, 2.0, -1.5, 0.5, 7},
               {true, 0.3, 0.3, INFINITY, 1}, {false, -1.5, 2.5, 1.0, 1},     {false, 2.5, -1.5, INFINITY, 1}};
  // For the hyperbola, a span of 2.5 in steps of 1 starts three segments, and 3.5 in steps of 0.5
  // makes seven. The parabola stays at one segment even for a span of 4 in steps of 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "hyperbola " << c.hyperbola << " from " << c.s0 << " to " << c.s1 << " by "
                                    << c.segment_span);
    const NurbsCurve arc = nurbs_open_conic_arc(c.hyperbola, c.s0, c.s1, c.segment_span);
    ASSERT_EQ(arc.control_points.size(), 2 * c.segments + 1);
    const double half = 0.5 * std::fabs(c.s1 - c.s0) / static_cast<double>(c.segments);
    // Odd indices are the middle points; the even ones are where segments begin and end.
    for (std::size_t k = 1; k < arc.control_points.size(); k += 2) {
      EXPECT_NEAR(arc.control_points[k].w, c.hyperbola ? std::cosh(half) : 1.0, 1e-15);
    }
    const auto [t0, t1] = nurbs_curve_parameter_range(arc);
    const auto unit = [&](double s) {
      // The parameter s is no angle here: (cosh s, sinh s) satisfies x^2 - y^2 = 1, and (s^2, 2 s)
      // satisfies y^2 = 4 x.
      return c.hyperbola ? Point3{std::cosh(s), std::sinh(s), 0} : Point3{s * s, 2 * s, 0};
    };
    expect_near(nurbs_curve_subs(arc, t0), unit(c.s0), 1e-14);
    expect_near(nurbs_curve_subs(arc, t1), unit(c.s1), 1e-14);
    for (int i = 0; i <= 60; ++i) {
      const Point3 p = nurbs_curve_subs(arc, t0 + (t1 - t0) * i / 60.0);
      EXPECT_NEAR(c.hyperbola ? p.x * p.x - p.y * p.y : p.y * p.y - 4 * p.x, c.hyperbola ? 1.0 : 0.0, 1e-13);
      EXPECT_EQ(p.z, 0.0);
    }
  }
  EXPECT_THROW((void)nurbs_open_conic_arc(true, 0.0, 1.0, 0.0), core::KernelFault);
  EXPECT_THROW((void)nurbs_open_conic_arc(true, 0.0, 1.0, NAN), core::KernelFault);
  // An infinite segment span is allowed, but an infinite end of the arc is not.
  EXPECT_THROW((void)nurbs_open_conic_arc(true, 0.0, INFINITY, INFINITY), core::KernelFault);
}

}  // namespace
}  // namespace lv::geometry
