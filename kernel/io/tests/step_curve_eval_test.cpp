/*
 * Checks points, derivatives, parameter ranges and end points of STEP curves against hand-computed
 * values and against each other. Curves come from the fixture builders, are held in the sg::Curve
 * variant and are passed to the *_in_step functions, or to curve_derivatives_n for several orders
 * at once. The expect_ helpers compare within a tolerance, while EXPECT_EQ is used where two
 * results must agree exactly, such as those of a wrapper and the curve it wraps. The tests share
 * no state, so they can run in any order.
 */
#include "kernel/io/step_curve_eval.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/core/fault.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;
using geometry::UnitConic;

void expect_point(Point3 a, Point3 b, double tol = 1e-12) { expect_near(core::to_vector(a), core::to_vector(b), tol); }
void expect_vector(Vector3 a, Vector3 b, double tol = 1e-12) { expect_near(a, b, tol); }

// Index 1 depends on the order of the fixture list, which KindWordsFollowTheDeclaredOrder pins.
// The vertices are (0,0,0), (1,0,0), (1,2,0) and (1,2,3), so each segment runs along one axis and
// a wrong segment shows up in the derivative.
sg::Curve four_vertex_polyline() { return one_curve_of_each_kind()[1]; }

TEST(StepCurveEval, KindWordsFollowTheDeclaredOrder) {
  const auto curves = one_curve_of_each_kind();
  const char* words[] = {"Line",         "Polyline",          "Conic",      "BsplineCurve", "StepParameterCurve",
                         "SurfaceCurve", "IntersectionCurve", "NurbsCurve"};
  // The loop runs over the fixture's curves, so words needs an entry for each of them. A kind
  // added to the fixture needs its word added at the same position.
  for (std::size_t i = 0; i < curves.size(); ++i) EXPECT_STREQ(sg::curve_kind_name(curves[i]), words[i]);
}

TEST(StepCurveEval, PolylinePointsAndDerivativesAtVerticesAndOutside) {
  const sg::Curve p = four_vertex_polyline();
  struct Case {
    double t;
    Point3 point;
    Vector3 der;
  };
  // The whole part of t picks the segment and the fraction runs along it. At t=1.5 the point is
  // halfway from (1,0,0) to (1,2,0), which is (1,1,0), and the derivative is the full vertex
  // difference (0,2,0). Outside the range the point stays at the nearer end, so the derivative
  // drops to zero.
  const Case cases[] = {
      {1.0, {1, 0, 0}, {0, 2, 0}},   // a middle vertex takes the segment starting there
      {3.0, {1, 2, 3}, {0, 0, 3}},   // the last vertex takes the last segment
      {3.5, {1, 2, 3}, {0, 0, 0}},   // past the end
      {-0.5, {0, 0, 0}, {0, 0, 0}},  // before the start
      {1.5, {1, 1, 0}, {0, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "t=" << c.t);
    expect_point(curve_subs_in_step(p, c.t), c.point);
    expect_vector(curve_der_in_step(p, c.t), c.der);
    expect_vector(curve_der2_in_step(p, c.t), {});
  }
  // An empty polyline is the origin over the range [0, -1].
  const sg::Curve empty = sg::Polyline{};
  expect_point(curve_subs_in_step(empty, 0.7), {});
  // The range ends at the vertex count less one: 3 for four vertices, and -1 for none, which puts
  // the end before the start.
  EXPECT_EQ(curve_parameter_range_in_step(empty), (std::pair{0.0, -1.0}));
  // A NaN parameter reads no vertex beyond the list.
  const sg::Curve single = sg::Polyline{{{1, 2, 3}}};
  expect_point(curve_subs_in_step(single, 0.0), {1, 2, 3});
  EXPECT_TRUE(std::isnan(curve_subs_in_step(single, std::numeric_limits<double>::quiet_NaN()).x));
}

TEST(StepCurveEval, BackwardConicMirrorsTheForwardOne) {
  const Matrix4 m = placement(0.3, 2.0, {1, -2, 0.5});
  for (const auto kind : {UnitConic::Ellipse, UnitConic::Hyperbola, UnitConic::Parabola}) {
    const sg::Curve fwd = conic(kind, {-0.4, 1.1}, m, true);
    const sg::Curve back = conic(kind, {-0.4, 1.1}, m, false);
    for (const double t : {-0.4, 0.1, 0.8, 1.1}) {
      SCOPED_TRACE(testing::Message() << "kind=" << static_cast<int>(kind) << " t=" << t);
      // A backward conic keeps its range [t0, t1] and reads the unit curve at t0 + t1 - t, so
      // t=0.1 reads 0.6. By the chain rule the first derivative changes sign, and the second
      // changes it twice and so keeps it.
      const double mirrored = -0.4 + 1.1 - t;
      expect_point(curve_subs_in_step(back, t), curve_subs_in_step(fwd, mirrored));
      expect_vector(curve_der_in_step(back, t), -curve_der_in_step(fwd, mirrored));
      expect_vector(curve_der2_in_step(back, t), curve_der2_in_step(fwd, mirrored));
    }
    // The front of a backward conic is the unit point at t1.
    expect_point(curve_front_in_step(back), curve_subs_in_step(fwd, 1.1));
  }
}

TEST(StepCurveEval, RationalAndNonRationalRangesOfAnUnclampedVector) {
  // Six knots and three control points make degree 2. The non-rational range runs from knot[2] =
  // 0.25 to knot[3] = 1, whereas the rational one runs from the first knot to the last, 0 to 1.
  const auto k = knots({0, 0, 0.25, 1, 1, 1});
  const sg::Curve b = sg::BsplineCurve{k, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}};
  const sg::Curve n = sg::NurbsCurve{k, {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 1, 0, 1}}};
  EXPECT_EQ(curve_parameter_range_in_step(b), (std::pair{0.25, 1.0}));
  EXPECT_EQ(curve_parameter_range_in_step(n), (std::pair{0.0, 1.0}));
}

TEST(StepCurveEval, EqualEndKnotsMakeSplinesConstant) {
  const sg::Curve b = sg::BsplineCurve{knots({1, 1, 1}), {{3, 4, 5}, {6, 7, 8}}};
  // NURBS control points are homogeneous, with the coordinates already multiplied by the weight:
  // (2,4,6,2) stands for (1,2,3). With a knot span of zero length the first control point is the
  // value everywhere.
  const sg::Curve n = sg::NurbsCurve{knots({1, 1, 1}), {{2, 4, 6, 2}, {1, 1, 1, 1}}};
  const sg::Curve none = sg::BsplineCurve{knots({1, 1}), {}};
  expect_point(curve_subs_in_step(b, 0.3), {3, 4, 5});
  expect_vector(curve_der_in_step(b, 0.3), {});
  expect_point(curve_subs_in_step(n, 0.3), {1, 2, 3});
  expect_vector(curve_der_in_step(n, 0.3), {});
  expect_vector(curve_der2_in_step(n, 0.3), {});
  expect_point(curve_subs_in_step(none, 0.3), {});
  // No control points but some knots still evaluates to the origin, as above. Having no knots at
  // all is a fault.
  EXPECT_THROW((void)curve_subs_in_step(sg::BsplineCurve{}, 0.0), core::KernelFault);
}

TEST(StepCurveEval, SurfaceCurveChainEvaluatesAsItsInnermostCurve) {
  const sg::Curve l = line({1, 2, 3}, {2, 4, 7});
  const sg::Curve chain = surface_curve(surface_curve(l));
  for (const double t : {0.0, 0.25, 2.0}) {
    EXPECT_EQ(curve_subs_in_step(chain, t), curve_subs_in_step(l, t));
    EXPECT_EQ(curve_der_in_step(chain, t), curve_der_in_step(l, t));
  }
  EXPECT_EQ(curve_parameter_range_in_step(chain), (std::pair{0.0, 1.0}));
  // Lines are not clamped to their range.
  expect_point(curve_subs_in_step(l, 2.0), {3, 6, 11});
}

// Every kind: the front and back are the range's end points, and the first
// and second derivatives agree with central differences of the point and of
// the first derivative.
TEST(StepCurveEval, EndsAndDerivativesOfEveryKind) {
  geometry::Curve2D helix_trace = geometry::Line2D{{0.2, 0.1}, {2.5, 0.9}};
  const sg::Curve curves[] = {
      line({0, 1, 2}, {3, -1, 0}),
      conic(UnitConic::Ellipse, {0.2, 2.9}, placement(0.7, 3.0, {1, 2, 3}), true),
      conic(UnitConic::Hyperbola, {-1.0, 0.7}, placement(-0.2, 1.5, {0, 0, 1}), false),
      conic(UnitConic::Parabola, {-1.0, 1.0}, placement(1.0, 0.5, {2, 0, 0}), true),
      cubic_bspline(),
      nurbs_quarter_circle(),
      on_surface(helix_trace, cylinder(2.0)),
      on_surface(geometry::Conic2D{{UnitConic::Ellipse, {0.0, 1.0}}, core::Matrix3::identity() * 0.3, true},
                 plane_xy({1, 1, 1})),
      surface_curve(cubic_bspline()),
  };
  for (const auto& c : curves) {
    SCOPED_TRACE(sg::curve_kind_name(c));
    const auto [t0, t1] = curve_parameter_range_in_step(c);
    EXPECT_EQ(curve_front_in_step(c), curve_subs_in_step(c, t0));
    EXPECT_EQ(curve_back_in_step(c), curve_subs_in_step(c, t1));
    for (const double f : {0.3, 0.55, 0.8}) {
      // The fractions keep t well inside the range, so the difference step of 1e-5 to either side
      // does not cross an end, where a curve may be clamped.
      const double t = t0 + f * (t1 - t0);
      const auto p = [&](double s) { return core::to_vector(curve_subs_in_step(c, s)); };
      const auto d = [&](double s) { return curve_der_in_step(c, s); };
      expect_vector(curve_der_in_step(c, t), central_difference(p, t, 1e-5), 1e-6);
      // The second derivative is checked by differencing the first one once. Differencing the
      // point twice would divide its rounding error by the square of the step.
      expect_vector(curve_der2_in_step(c, t), central_difference(d, t, 1e-5), 1e-5);
      const auto ders = curve_derivatives_n(c, 2, t);
      EXPECT_EQ(ders.array[0], p(t));
      EXPECT_EQ(ders.array[1], d(t));
    }
  }
}

TEST(StepCurveEval, ParameterCurveOnACylinderLiesOnIt) {
  // On the cylinder the first trace coordinate is the angle and the second the height. At t=1 the
  // trace is at (pi, 2), which gives (1.5 cos pi, 1.5 sin pi, 2) = (-1.5, 0, 2).
  const sg::Curve c = on_surface(geometry::Line2D{{0.0, 0.0}, {kPi, 2.0}}, cylinder(1.5));
  for (const double t : {0.0, 0.3, 1.0}) {
    const Point3 p = curve_subs_in_step(c, t);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.5, 1e-12);
    EXPECT_NEAR(p.z, 2.0 * t, 1e-12);
  }
  expect_point(curve_subs_in_step(c, 1.0), {-1.5, 0.0, 2.0});
}

TEST(StepCurveEval, CopiesAreDeep) {
  const sg::Curve original = surface_curve(on_surface(geometry::Line2D{{0, 0}, {1, 1}}, plane_xy({0, 0, 0})));
  sg::Curve copy = original;
  // Writes through both levels of nesting, the 3D curve of the surface curve and then the surface
  // and trace held by that. A copy that shared either level would move the original as well.
  auto& held = std::get<sg::StepParameterCurve>(*std::get<sg::SurfaceCurve>(copy).curve_3d);
  *held.surface = plane_xy({0, 0, 7});
  *held.curve = geometry::Line2D{{0, 0}, {2, 2}};
  expect_point(curve_subs_in_step(original, 1.0), {1, 1, 0});
  expect_point(curve_subs_in_step(copy, 1.0), {2, 2, 7});
}

TEST(StepCurveEval, DerivativeOrdersAboveTheSupportedOnesAreFaults) {
  // The fourth derivative of a cubic is zero mathematically, yet the order is refused rather than
  // answered with zeros.
  EXPECT_THROW((void)curve_derivatives_n(cubic_bspline(), 4, 0.5), core::KernelFault);
  // A third derivative is served (an intersection curve's second needs its leader's third).
  const auto d = curve_derivatives_n(cubic_bspline(), 3, 0.5);
  EXPECT_EQ(d.max_order, 3u);
}

}  // namespace
}  // namespace lv::io
