/*
 * Checks evaluation of the curve kinds at a parameter: point, derivative, unit tangent and overall
 * extent. Lines, arcs and ellipses are compared with hand-computed values, and a rational chain
 * with a numerical derivative. Derivatives are taken with respect to the curve's own t, so they
 * scale with the sweep or the number of segments.
 */
#include "core/part/sketch/curve.hpp"
#include "kernel/core/math_constants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lv::part {
namespace {

using lv::core::kPi;

TEST(SketchCurve, PointsAndDerivativesOfEveryKind) {
  const SketchCurve line = LineCurve{{1, 2}, {5, 2}};
  const SketchCurve arc = ArcCurve{2.0, 0.0, kPi, {0, 0}};
  const SketchCurve ellipse = EllipseCurve{0.0, 2 * kPi, {1, 1}, {3, 0}, {0, 1}};
  struct Case {
    const SketchCurve* curve;
    double t;
    Vec2 point;
    Vec2 derivative;
  };
  // The arc's derivative has length radius times sweep: at t = 0.5 the angle is pi / 2, which
  // gives 2 pi in direction (-1, 0). The ellipse at t = 0.25 is also at pi / 2, so its point is
  // centre plus minor axis and its derivative is the sweep times the negated major axis.
  const Case cases[] = {
      {&line, 0.5, {3, 2}, {4, 0}},
      {&line, 1.5, {7, 2}, {4, 0}},  // not clamped
      {&arc, 0.5, {0, 2}, {-2 * kPi, 0}},
      {&ellipse, 0.25, {1, 2}, {-3 * 2 * kPi, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind=" << c.curve->index() << " t=" << c.t);
    const Vec2 p = curve_point_at(*c.curve, c.t);
    EXPECT_NEAR(p.x, c.point.x, 1e-12);
    EXPECT_NEAR(p.y, c.point.y, 1e-12);
    const Vec2 d = sketch_curve_derivative(*c.curve, c.t);
    EXPECT_NEAR(d.x, c.derivative.x, 1e-12);
    EXPECT_NEAR(d.y, c.derivative.y, 1e-12);
  }
}

TEST(SketchCurve, ChainClampsAndSharesParameterEquallyBetweenSegments) {
  // Two segments of very different length: each still takes half of t.
  const BezierChain chain{{{homog({0, 0}), homog({1, 0})}, {homog({1, 0}), homog({1, 0.5}), homog({1, 100})}}};
  const SketchCurve c = chain;
  // Sharing t by length would put t = 0.25 far into the second segment; equal shares put it at the
  // middle of the first.
  EXPECT_EQ(curve_point_at(c, 0.25), (Vec2{0.5, 0}));
  EXPECT_EQ(curve_point_at(c, 0.5), (Vec2{1, 0}));
  EXPECT_EQ(curve_point_at(c, 1.0), (Vec2{1, 100}));
  EXPECT_EQ(curve_point_at(c, 1.5), (Vec2{1, 100}));
  EXPECT_EQ(curve_point_at(c, -3.0), (Vec2{0, 0}));
  // dP/dt is n times dP/du.
  EXPECT_EQ(sketch_curve_derivative(c, 0.1), (Vec2{2, 0}));
}

TEST(SketchCurve, RationalDerivativeMatchesDifferenceQuotient) {
  const double w = 0.7 / 0.3;
  const SketchCurve conic = BezierChain{{{homog({0, 0}), homog({1, 2}, w), homog({3, 0})}}};
  for (double t : {0.1, 0.5, 0.8}) {
    const double h = 1e-6;
    // A rational point is a quotient, so its derivative also depends on how the weight changes.
    // The central difference gets this from points alone, and its error at h = 1e-6 is well below
    // the 1e-5 allowed.
    const Vec2 fd = (curve_point_at(conic, t + h) - curve_point_at(conic, t - h)) / (2 * h);
    const Vec2 d = sketch_curve_derivative(conic, t);
    EXPECT_NEAR(d.x, fd.x, 1e-5);
    EXPECT_NEAR(d.y, fd.y, 1e-5);
  }
}

TEST(SketchCurve, UnitTangentFallsBack) {
  // Degenerate line: no direction anywhere.
  EXPECT_EQ(curve_unit_tangent(LineCurve{{2, 2}, {2, 2}}, 0.5), (Vec2{1, 0}));
  // A cusp-like chain start whose derivative vanishes takes the secant.
  const SketchCurve c = BezierChain{{{homog({0, 0}), homog({0, 0}), homog({0, 0}), homog({3, 4})}}};
  // Three coinciding control points make this curve u cubed times (3, 4), so the expected
  // direction is (3, 4) / 5.
  const Vec2 t = curve_unit_tangent(c, 0.0);
  EXPECT_NEAR(t.x, 0.6, 1e-9);
  EXPECT_NEAR(t.y, 0.8, 1e-9);
}

TEST(SketchCurve, Extent) {
  EXPECT_DOUBLE_EQ(curve_extent(LineCurve{{0, 0}, {3, 4}}), 5.0);
  // Arc and ellipse count their full diameter whatever the sweep: 2 * 2.5 for an arc of 0.1
  // radians, 2 * 4 for the longer ellipse axis.
  EXPECT_DOUBLE_EQ(curve_extent(ArcCurve{2.5, 0, 0.1, {9, 9}}), 5.0);
  EXPECT_DOUBLE_EQ(curve_extent(EllipseCurve{0, 1, {0, 0}, {3, 0}, {0, 4}}), 8.0);
  // Control points divided by their weights.
  EXPECT_DOUBLE_EQ(curve_extent(BezierChain{{{homog({0, 0}), Homog{6, 8, 2}}}}), 5.0);
}

}  // namespace
}  // namespace lv::part
