/*
 * Checks how plane curves, space curves, curves laid in a surface's parameters and surface
 * intersection curves evaluate, differentiate, cut, invert, transform and convert to NURBS form.
 * Two small builders supply the composite curves: one wraps a plane curve with its surface, the
 * other wraps a leader curve with two planes. Expected values come from hand-worked numbers, from
 * a second route through the kernel such as separate evaluations or a unit-weight NURBS twin, or
 * from central differences. Exact equality or equal bits are asked where both routes must do the
 * same arithmetic, and a tolerance where their formulas differ. The tests share no mutable state,
 * so they can run in any order.
 */
#include "kernel/geometry/curve_kinds.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"
#include "kernel/geometry/tests/geometry_expect.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Matrix3;
using core::Point2;
using core::Point3;
using core::Vector2;
using core::Vector3;
using core::Vector4;

using lv::core::kPi;

using test::expect_near;
using testing_support::fault_text;

// Vertices sit at whole parameters, so this curve runs over 0 to 4, and 2.5 is the midpoint (1.5,
// 1) of the span from (1, 1) to (2, 1).
Polyline2D five_points() { return {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 3}}}; }

// Both arguments are taken by value and moved in, so the result owns its curve and surface and
// outlives the temporaries that callers pass.
ParameterCurve curve_on(Curve2D c, Surface s) { return ParameterCurve{std::move(c), Box<Surface>(std::move(s))}; }

// The plane z = 0 and the vertical plane through the line (0, 0, 0)-(1, 2, 0),
// so that the leaders below lie on both surfaces.
IntersectionCurve crossing(Curve leader, bool boundary1 = false) {
  // The two empty slots are the boundary curves. boundary0 stays empty in both variants, which
  // gives the cut test one absent and one present slot to tell apart.
  IntersectionCurve c{Box<Surface>(test::plane_surface()), Box<Surface>(Plane{{0, 0, 0}, {1, 2, 0}, {0, 0, 1}}),
                      std::move(leader),
                      std::nullopt, std::nullopt};
  if (boundary1) c.boundary1 = curve_on(Line2D{{0, 0}, {1, 1}}, test::wavy_bspline());
  return c;
}

// Plane curves differ in how they treat parameters outside their range: a polyline clamps, a line
// extends. The cases below fix both behaviours, together with the slot layout of the derivative
// array, where slot 0 is the point and slot k the derivative of order k.
TEST(Curve2D, PointsDerivativesAndRanges) {
  const Curve2D poly = Polyline2D{{{0, 0}, {2, 0}, {2, 4}}};
  struct Case {
    double t;
    Point2 point;
    Vector2 der;
  };
  // At the corner t = 1 the derivative is that of the span after it, (0, 4), and at the end t = 2
  // it is that of the last span. Outside the range the point stays at the nearer end and the
  // derivative drops to zero, so t = 2 and t = 2.5 share a point but not a derivative.
  const Case cases[] = {{-1, {0, 0}, {0, 0}}, {0.5, {1, 0}, {2, 0}}, {1, {2, 0}, {0, 4}}, {2, {2, 4}, {0, 4}},
                        {2.5, {2, 4}, {0, 0}}, {7, {2, 4}, {0, 0}},  {-0.5, {0, 0}, {0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(curve2d_subs(poly, c.t), c.point);
    EXPECT_EQ(curve2d_ders(poly, 1, c.t)[1], c.der);
  }
  // The range ends at the number of points less one: three points give 2, and no points give -1.
  // An empty polyline therefore has its end before its start.
  EXPECT_EQ(curve2d_range_tuple(poly), (std::pair{0.0, 2.0}));
  EXPECT_EQ(curve2d_range_tuple(Polyline2D{}), (std::pair{0.0, -1.0}));
  // One point makes no span to take a direction from, so the derivative is zero.
  EXPECT_EQ(curve2d_ders(Polyline2D{{{3, 3}}}, 1, 0.3)[1], Vector2{});

  // Line: entry 2 onwards zero; not clamped.
  const auto l = curve2d_ders(Line2D{{0, 0}, {2, 1}}, 3, 0.5);
  EXPECT_EQ(l[0], (Vector2{1, 0.5}));
  EXPECT_EQ(l[1], (Vector2{2, 1}));
  EXPECT_EQ(l[3], Vector2{});

  // Conics: ellipse cycle, reversed ellipse, parabola.
  const Conic2D ellipse{{UnitConic::Ellipse, {0, 2 * kPi}}, Matrix3::identity(), true};
  // Derivatives of (cos t, sin t) repeat after four orders, so slot 4 equals slot 0. At t = 0 the
  // sine and cosine are exact, which permits exact comparison.
  const auto e = curve2d_ders(ellipse, 4, 0);
  const Vector2 expected[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  for (std::size_t k = 0; k <= 4; ++k) EXPECT_EQ(e[k], expected[k]) << k;
  Conic2D back = ellipse;
  // With the orientation reversed, t = 0 is evaluated at the far end 2 pi, where the computed sine
  // is not exactly zero; hence the tolerance. Running backwards turns the first derivative from
  // (0, 1) to (0, -1).
  back.orientation = false;
  const auto b = curve2d_ders(back, 1, 0);
  EXPECT_NEAR(b[0].x, 1, 1e-15);
  EXPECT_NEAR(b[1].y, -1, 1e-15);
  const Conic2D parabola{{UnitConic::Parabola, {-1, 1}}, Matrix3::identity(), true};
  // The unit parabola is (t * t, 2t). At t = 1 that gives the point (1, 2), then (2t, 2) = (2, 2),
  // then (2, 0), then zero.
  const auto p = curve2d_ders(parabola, 4, 1);
  EXPECT_EQ(p[0], (Vector2{1, 2}));
  EXPECT_EQ(p[1], (Vector2{2, 2}));
  EXPECT_EQ(p[2], (Vector2{2, 0}));
  EXPECT_EQ(p[3], Vector2{});

  // A NURBS curve with unit weights has the B-spline's array.
  const BsplineCurve<Point2> bs{KnotVec{{0, 0, 0, 0.5, 1, 1, 1}}, {{0, 0}, {1, 2}, {3, 1}, {4, 4}}};
  NurbsCurve2D ns{bs.knot_vec, {}};
  for (const auto& q : bs.control_points) ns.control_points.push_back({q.x, q.y, 1});
  const auto da = curve2d_ders(bs, 31, 0.3);
  const auto dn = curve2d_ders(ns, 31, 0.3);
  for (std::size_t k = 0; k <= 31; ++k) {
    EXPECT_NEAR(da[k].x, dn[k].x, 1e-12);
    EXPECT_NEAR(da[k].y, dn[k].y, 1e-12);
  }
  // Order 31 is the highest accepted, as the comparison above uses it. Order 32 must fault even
  // for a polyline, whose higher derivatives would be trivial.
  EXPECT_EQ(fault_text([&] { (void)curve2d_ders(bs, 32, 0.3); }), "too long iterator");
  EXPECT_EQ(fault_text([&] { (void)curve2d_ders(poly, 32, 0.3); }), "too long iterator");
}

// A cut shortens its argument to the part before t and returns the part after it. Both pieces are
// compared whole, so a lost or doubled vertex at the cut shows up.
TEST(Curve2D, CutAndInvert) {
  struct Case {
    double t;
    std::vector<Point2> kept;
    std::vector<Point2> returned;
  };
  const auto pts = five_points().points;
  const Point2 mid{1.5, 1};
  // A cut inside a span adds the new point to both pieces. At 2.0000005 the cut is close enough to
  // vertex 2 to use that vertex, so no sliver span arises. A cut before the start leaves the
  // argument empty, and one past the end at 4 returns an empty polyline.
  const Case cases[] = {
      {2, {pts[0], pts[1], pts[2]}, {pts[2], pts[3], pts[4]}},
      {2.0000005, {pts[0], pts[1], pts[2]}, {pts[2], pts[3], pts[4]}},
      {2.5, {pts[0], pts[1], pts[2], mid}, {mid, pts[3], pts[4]}},
      {-1, {}, pts},
      {5, pts, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    Curve2D p = five_points();
    const Curve2D r = curve2d_cut(p, c.t);
    EXPECT_EQ(std::get<Polyline2D>(p).points, c.kept);
    EXPECT_EQ(std::get<Polyline2D>(r).points, c.returned);
  }
  // A reversed conic walks its entity range from 1 down to 0, so t = 0.25 is entity parameter 0 +
  // 1 - 0.25 = 0.75. The front piece is then the upper part, 0.75 to 1, and the rest is 0 to 0.75.
  Curve2D conic = Conic2D{{UnitConic::Ellipse, {0, 1}}, Matrix3::identity(), false};
  const Curve2D rest = curve2d_cut(conic, 0.25);
  EXPECT_EQ(std::get<Conic2D>(conic).entity.range, (std::pair{0.75, 1.0}));
  EXPECT_EQ(std::get<Conic2D>(rest).entity.range, (std::pair{0.0, 0.75}));
}

TEST(CurveKinds, EvaluationRangesAndEnds) {
  const Curve line = Line{{0, 0, 0}, {2, 0, 0}};
  EXPECT_EQ(curve_subs(line, 1.5), (Point3{3, 0, 0}));
  EXPECT_EQ(curve_der(line, 9), (Vector3{2, 0, 0}));
  const auto ld = curve_ders(line, 3, 0.5);
  EXPECT_EQ(ld[0], (Vector3{1, 0, 0}));
  EXPECT_EQ(ld[2], Vector3{});
  EXPECT_EQ(curve_der2(line, 0.5), Vector3{});

  using B = ParameterBound;
  const std::vector<Point3> three{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}};
  // Six knots and three control points make degree 2. The B-spline's range is limited to the knots
  // at index 2 and 3, here 2 to 3, while the NURBS curve on the same knots reports them whole, 0
  // to 5.
  const Curve bs = BsplineCurve<Point3>{KnotVec{{0, 1, 2, 3, 4, 5}}, three};
  std::vector<Vector4> homog;
  for (const auto& p : three) homog.push_back(core::to_homogeneous(p));
  const Curve ns = NurbsCurve{KnotVec{{0, 1, 2, 3, 4, 5}}, homog};
  EXPECT_EQ(curve_parameter_range(bs), (ParameterRange{B::included(2), B::included(3)}));
  EXPECT_EQ(curve_parameter_range(ns), (ParameterRange{B::included(0), B::included(5)}));
  EXPECT_EQ(curve_front(bs), curve_subs(bs, 2));
  // The whole-knot range starts where no basis function of this unclamped
  // vector is active: the front is the (non-finite) point at 0 all the same.
  EXPECT_TRUE(std::isnan(curve_front(ns).x) && std::isnan(curve_subs(ns, 0.0).x));
  EXPECT_EQ(curve_back(bs), curve_subs(bs, 3));
  // Zero-range splines: the first control point and zero derivatives.
  const Curve flat = BsplineCurve<Point3>{KnotVec{{1, 1, 1}}, {{4, 5, 6}, {7, 8, 9}}};
  EXPECT_EQ(curve_subs(flat, 0.3), (Point3{4, 5, 6}));
  EXPECT_EQ(curve_der(flat, 0.3), Vector3{});

  // Unit-weight NURBS and B-spline agree in every derivative.
  const Curve bc = test::wavy_profile();
  const Curve nc = *curve_to_nurbs(bc);
  const auto da = curve_ders(bc, 5, 0.3);
  const auto dn = curve_ders(nc, 5, 0.3);
  // The rational side goes through the quotient rule and the other does not, so rounding differs
  // and a tolerance is needed.
  for (std::size_t k = 0; k <= 5; ++k) expect_near(dn[k], da[k], 1e-12, "order " + std::to_string(k));
  expect_near(curve_der2(nc, 0.3), da[2], 1e-12, "closed quotient rule");
  expect_near(curve_der_n(nc, 3, 0.3), da[3], 1e-12, "der_n");

  // Quarter circle of radius 2: normal part of C'' is |C'|^2 / r.
  NurbsCurve arc = nurbs_circle_arc(0, kPi / 2);
  // Scaling x, y and z but not the weight doubles the projected point, which turns the unit arc
  // into one of radius 2.
  for (auto& p : arc.control_points) p = core::Vector4{2 * p.x, 2 * p.y, 2 * p.z, p.w};
  for (const double t : {0.1, 0.5, 0.9}) {
    const Vector3 d1 = curve_der(Curve{arc}, t);
    const Vector3 d2 = curve_der2(Curve{arc}, t);
    // A rational arc is not traced at constant speed, so C'' also has a part along C'. Subtracting
    // the projection on C' leaves the part that depends on curvature alone, of length |C'|^2 / 2
    // here.
    const Vector3 normal_part = d2 - d1 * (core::dot(d1, d2) / core::dot(d1, d1));
    EXPECT_NEAR(core::magnitude(normal_part), core::dot(d1, d1) / 2, 1e-12);
  }
  EXPECT_EQ(fault_text([&] { (void)curve_ders(line, 32, 0); }), "too long iterator");
}

// The buffer form: entries 0 .. n bit for bit curve_ders' slots, for orders
// kept inline and beyond, nothing written past order n, and a buffer too
// short refused. A line's, a B-spline's and a rational curve's entries are
// also their separate evaluations bit for bit (a curve on a surface's orders
// 2 and 3 come from closed formulas of their own there).
TEST(CurveKinds, DerivativesIntoABufferAreTheArraysEntries) {
  NurbsCurve arc = nurbs_circle_arc(0.2, 2.5);
  // On homogeneous points, adding the weight to a coordinate shifts the projected point by one.
  // The point (x, y, z) becomes (3x + 1, 2y, z - 1), so the arc is stretched unevenly and moved
  // off the origin.
  for (auto& p : arc.control_points) p = core::Vector4{3 * p.x + p.w, 2 * p.y, p.z - p.w, p.w};
  struct Case {
    std::string name;
    Curve curve;
    // Selects the comparison with curve_der_n: exact equality when true, a tolerance of 1e-9 when
    // false.
    bool separate_exact;
  };
  const std::vector<Case> cases{
      {"line", Line{{1, 2, 3}, {-2, 0.5, 4}}, true},
      {"bspline", test::wavy_profile(), true},
      {"rational arc", arc, true},
      {"curve on a surface", curve_on(Line2D{{0.1, 0.2}, {0.8, 0.7}}, test::wavy_nurbs()), false},
  };
  const Vector3 untouched{-7, -7, -7};
  for (const auto& c : cases) {
    for (const double t : {0.35, 0.9}) {
      for (std::size_t n = 0; n <= 6; ++n) {
        SCOPED_TRACE(c.name + " at " + std::to_string(t) + " order " + std::to_string(n));
        // The buffer holds the n + 1 entries asked for and one more, which must still carry the
        // marker value after the call.
        std::vector<Vector3> out(n + 2, untouched);
        curve_ders_into(c.curve, n, t, out);
        const auto ders = curve_ders(c.curve, n, t);
        for (std::size_t k = 0; k <= n; ++k) {
          EXPECT_EQ(out[k], ders[k]) << "order " << k;
          if (c.separate_exact) {
            EXPECT_EQ(out[k], curve_der_n(c.curve, k, t)) << "order " << k;
          } else {
            expect_near(out[k], curve_der_n(c.curve, k, t), 1e-9, "order " + std::to_string(k));
          }
        }
        EXPECT_EQ(out[0], core::to_vector(curve_subs(c.curve, t)));
        EXPECT_EQ(out[n + 1], untouched);
      }
    }
    // Order 2 needs three entries, for the point and two derivatives, so two entries are one too
    // few.
    std::vector<Vector3> short_buffer(2);
    EXPECT_EQ(fault_text([&] { curve_ders_into(c.curve, 2, 0.5, short_buffer); }),
              "curve derivatives need room for every order asked");
  }
}

// The point with its first and second derivatives from one evaluation: the
// separate evaluations' bits (a zero's sign included) for every kind and
// every degree the shared basis triangle has a path of its own for, at the
// range's ends, on knots and between them; order 1 leaves the second zero.
TEST(CurveKinds, LowDerivativesAreTheSeparateEvaluationsBitForBit) {
  // Comparing the raw bits is stricter than ==, which treats 0.0 and -0.0 as equal.
  const auto bits = [](const Vector3& v) {
    return std::array{std::bit_cast<std::uint64_t>(v.x), std::bit_cast<std::uint64_t>(v.y),
                      std::bit_cast<std::uint64_t>(v.z)};
  };
  // A fixed seed gives the engine the same sequence on every run, so a failure can be repeated.
  std::mt19937_64 rng(20270103);
  std::vector<std::pair<std::string, Curve>> curves{
      {"line", Line{{1, 2, 3}, {-2, 0.5, 4}}},
      {"wavy profile", test::wavy_profile()},
      {"rational arc", nurbs_circle_arc(0.2, 2.5)},
      {"curve on a surface", curve_on(Line2D{{0.1, 0.2}, {0.8, 0.7}}, test::wavy_nurbs())},
  };
  for (std::size_t degree = 1; degree <= 9; ++degree) {
    // The listed values return among the fractions f sampled below, which is how samples come to
    // lie on knots, including the doubled one at 0.5.
    const NurbsCurve rational = testing_support::random_clamped_nurbs(rng, degree, {0.25, 0.5, 0.5, 0.8});
    BsplineCurve<Point3> plain{rational.knot_vec, {}};
    // The weight is dropped rather than divided out, and the coordinates are altered, so this is a
    // different curve from the rational one. The two share only the knots and the degree.
    for (const Vector4& p : rational.control_points) plain.control_points.push_back({p.x - 0.5, p.y, -p.z});
    curves.emplace_back("bspline of degree " + std::to_string(degree), plain);
    curves.emplace_back("nurbs of degree " + std::to_string(degree), rational);
  }
  for (const auto& [name, curve] : curves) {
    const auto [t0, t1] = curve_range_tuple(curve);
    for (const double f : {0.0, 0.25, 0.5, 0.61, 0.8, 1.0}) {
      const double t = t0 + f * (t1 - t0);
      SCOPED_TRACE(name + " at " + std::to_string(t));
      for (const std::size_t n : {1, 2}) {
        const CurveLowDers d = curve_low_ders(curve, n, t);
        EXPECT_EQ(bits(core::to_vector(d.point)), bits(core::to_vector(curve_subs(curve, t))));
        EXPECT_EQ(bits(d.d1), bits(curve_der(curve, t)));
        // At order 1 the expected second derivative is positive zero in each coordinate, so a
        // leftover value or a negative zero fails.
        EXPECT_EQ(bits(d.d2), bits(n == 2 ? curve_der2(curve, t) : Vector3{}));
      }
    }
  }
  EXPECT_EQ(fault_text([&] { (void)curve_low_ders(Line{{0, 0, 0}, {1, 0, 0}}, 3, 0.5); }),
            "curve low derivatives are of order 1 or 2");
}

// A curve in a surface's parameters: its point, first and second derivative,
// alone and together, are the separate evaluations' bits (the plane curve's
// point, the surface's point and each partial taken apart, then the chain
// rule), whichever plane curve and surface kind it is made of. A seam along
// a turned profile is evaluated from one profile evaluation and one sine
// and cosine this way, and an imported solid's volume must not move a bit.
TEST(CurveKinds, CurvesOnSurfacesFromSharedPartialsKeepTheSeparateBits) {
  // Again on raw bits, so that zero partials and zero plane derivatives must also keep their
  // signs.
  const auto bits = [](const Vector3& v) {
    return std::array{std::bit_cast<std::uint64_t>(v.x), std::bit_cast<std::uint64_t>(v.y),
                      std::bit_cast<std::uint64_t>(v.z)};
  };
  const auto spline2d = [] {
    // Degree 2 with one inner knot at 0.4. The fraction 0.4 sampled below lands on it, where the
    // second derivative may jump and both routes have to pick the same side.
    auto knots = knot_vector_try_from_sorted({0, 0, 0, 0.4, 1, 1, 1});
    return *bspline_curve_new(std::move(*knots), std::vector<Point2>{{0.1, 0.2}, {0.5, 0.1}, {0.6, 0.7}, {0.9, 0.8}});
  };
  const auto rational2d = [] {
    auto knots = knot_vector_try_from_sorted({0, 0, 0, 1, 1, 1});
    // The middle weight of 0.7 keeps the curve truly rational; equal weights would cancel and
    // leave a polynomial curve.
    return NurbsCurve2D{std::move(*knots), {{0.1, 0.2, 1.0}, {0.4, 0.6, 0.7}, {0.8, 0.3, 1.0}}};
  };
  const std::vector<std::pair<std::string, Surface>> surfaces{
      {"plane", test::plane_surface()},
      {"bspline", test::wavy_bspline()},
      {"nurbs", test::wavy_nurbs()},
      {"turned spline", test::revolution_of(test::wavy_profile())},
      {"turned spline placed", test::revolution_of(test::wavy_profile(), test::skew_placement(), false)},
      {"turned arc", test::revolution_of(test::meridian_half_circle())},
      {"sphere", SphericalSurface{Sphere{{1, -2, 0.5}, 2.5}, test::skew_placement(), true}},
      {"torus", ToroidalSurface{Torus{{0, 0, 1}, 4.0, 1.5}, core::Matrix4::identity(), false}},
  };
  const std::vector<std::pair<std::string, Curve2D>> plane_curves{
      {"line", Line2D{{0.1, 0.2}, {0.8, 0.7}}},
      {"seam line", Line2D{{0.6, 0.0}, {0.6, 1.0}}},
      {"polyline", Polyline2D{{{0.1, 0.1}, {0.5, 0.2}, {0.7, 0.9}}}},
      {"spline", spline2d()},
      {"rational", rational2d()},
  };
  for (const auto& [sname, surface] : surfaces) {
    for (const auto& [cname, plane_curve] : plane_curves) {
      const ParameterCurve c = curve_on(plane_curve, surface);
      const auto [t0, t1] = curve2d_range_tuple(plane_curve);
      for (const double f : {0.0, 0.3, 0.4, 0.77, 1.0}) {
        const double t = t0 + f * (t1 - t0);
        SCOPED_TRACE(cname + " on " + sname + " at " + std::to_string(t));
        // Slot 0 holds (u, v), slot 1 (u', v') and slot 2 (u'', v''), which are the factors of the
        // chain rule below.
        const auto p = curve2d_ders(plane_curve, 2, t);
        const double u = p[0].x;
        const double v = p[0].y;
        const Vector3 su = surface_uder(surface, u, v);
        const Vector3 sv = surface_vder(surface, u, v);
        const Vector3 d1 = sv * p[1].y + su * p[1].x;
        // S_uu u'^2 + 2 S_uv u'v' + S_vv v'^2 + S_u u'' + S_v v''. Keep the order of terms and
        // factors: floating-point addition is not associative, so regrouping the sum can change
        // the last bit and fail the comparison. For the seam line u' = 0, v' = 1 and both second
        // derivatives are zero, which leaves S_vv.
        const Vector3 d2 = surface_uuder(surface, u, v) * (p[1].x * p[1].x) +
                           surface_uvder(surface, u, v) * (2.0 * p[1].x * p[1].y) +
                           surface_vvder(surface, u, v) * (p[1].y * p[1].y) + su * p[2].x + sv * p[2].y;
        // The expected point goes through curve2d_subs instead of reusing p[0], because the
        // reference is the separate point evaluation and not the derivative array's first slot.
        const core::Point2 at = curve2d_subs(plane_curve, t);
        const Point3 point = surface_subs(surface, at.x, at.y);
        EXPECT_EQ(bits(parameter_curve_der(c, t)), bits(d1));
        EXPECT_EQ(bits(parameter_curve_der2(c, t)), bits(d2));
        for (const std::size_t n : {1, 2}) {
          const CurveLowDers d = curve_low_ders(Curve{c}, n, t);
          EXPECT_EQ(bits(core::to_vector(d.point)), bits(core::to_vector(point)));
          EXPECT_EQ(bits(d.d1), bits(d1));
          EXPECT_EQ(bits(d.d2), bits(n == 2 ? d2 : Vector3{}));
        }
      }
    }
  }
}

TEST(CurveKinds, ParameterCurves) {
  // A straight segment on a plane: the chain rule gives constant derivatives.
  const Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Curve pc = curve_on(Line2D{{0, 0}, {1, 1}}, plane);
  EXPECT_EQ(curve_subs(pc, 0.3), (Point3{0.3, 0.3, 0}));
  EXPECT_EQ(curve_der(pc, 0.3), (Vector3{1, 1, 0}));
  EXPECT_EQ(curve_der2(pc, 0.3), Vector3{});

  // A conic on a curved NURBS surface: the closed formulas of orders 1 to 3
  // agree with the composition of the arrays and with central differences.
  const Curve on_nurbs = curve_on(Conic2D{{UnitConic::Ellipse, {0, 2 * kPi}},
                                          Matrix3{{0.3, 0, 0}, {0, 0.35, 0}, {0.5, 0.5, 1}}, true},
                                  test::wavy_nurbs());
  const double t = 0.7;
  const auto arr = curve_ders(on_nurbs, 6, t);
  EXPECT_EQ(arr[0], core::to_vector(curve_subs(on_nurbs, t)));
  for (std::size_t k = 1; k <= 6; ++k) {
    expect_near(curve_der_n(on_nurbs, k, t), arr[k], 1e-9, "order " + std::to_string(k));
  }
  // The step balances two errors. Truncation shrinks with h * h, but the second difference divides
  // rounding error by h * h = 1e-8, so its tolerance is the looser 1e-4.
  constexpr double h = 1e-4;
  const auto p = [&](double s) { return core::to_vector(curve_subs(on_nurbs, s)); };
  expect_near(arr[1], (p(t + h) - p(t - h)) / (2 * h), 1e-6, "first vs differences");
  expect_near(arr[2], (p(t + h) - p(t) * 2.0 + p(t - h)) / (h * h), 1e-4, "second vs differences");
  // u(t) = t, v constant: first and second derivatives are S_u and S_uu.
  const Surface s = test::wavy_bspline();
  const Curve iso = curve_on(Line2D{{0, 0.4}, {1, 0.4}}, s);
  expect_near(curve_der(iso, 0.3), surface_uder(s, 0.3, 0.4), 1e-14, "iso S_u");
  expect_near(curve_der2(iso, 0.3), surface_uuder(s, 0.3, 0.4), 1e-14, "iso S_uu");
  EXPECT_EQ(curve_ders(iso, 8, 0.3).max_order, 8U);
  EXPECT_EQ(fault_text([&] { (void)curve_der_n(iso, 32, 0.3); }), "the order of derivation must be under 32.");
}

TEST(CurveKinds, IntersectionCurvesFollowTheirLeader) {
  const Curve leader = Line{{0, 0, 0}, {1, 1, 0}};
  // The leader of the outer curve is itself an intersection curve, so range, points and NURBS form
  // must pass through two levels to the line.
  const Curve nested = crossing(crossing(leader));
  EXPECT_EQ(curve_parameter_range(nested), curve_parameter_range(leader));
  // A parameter within a small tolerance of an end gives exactly the leader's end point. Without
  // that snapping x would be 5e-7 and the exact comparison would fail.
  EXPECT_EQ(curve_subs(nested, 0.0000005), curve_subs(leader, 0));
  EXPECT_EQ(curve_subs(nested, 1 - 0.0000005), curve_subs(leader, 1));
  EXPECT_EQ(curve_back(nested), curve_subs(leader, 1));
  EXPECT_EQ(curve_to_nurbs(nested), curve_to_nurbs(leader));
  // An intersection curve has a NURBS form only if its leader has one, and a curve on a surface
  // has none here.
  EXPECT_FALSE(curve_to_nurbs(crossing(curve_on(Line2D{{0, 0}, {1, 1}}, test::plane_surface()))).has_value());
}

TEST(CurveKinds, CutAndInversionKeepTheGeometry) {
  std::vector<Curve> curves{
      Line{{0, 0, 0}, {4, 0, 0}},
      test::wavy_profile(),
      *curve_to_nurbs(test::wavy_profile()),
      curve_on(Line2D{{0.1, 0.2}, {0.9, 0.7}}, test::wavy_nurbs()),
      crossing(Line{{0, 0, 0}, {1, 2, 0}}, true),
  };
  for (std::size_t k = 0; k < curves.size(); ++k) {
    SCOPED_TRACE(k);
    const Curve original = curves[k];
    const auto [t0, t1] = curve_range_tuple(original);
    const double cut_at = t0 + 0.4 * (t1 - t0);
    // The cut changes its argument, so it works on a copy and the original stays available as the
    // reference for both pieces.
    Curve front = original;
    const Curve back = curve_cut(front, cut_at);
    EXPECT_TRUE(core::near(curve_back(front), curve_subs(original, cut_at)));
    EXPECT_TRUE(core::near(curve_front(back), curve_subs(original, cut_at)));
    EXPECT_TRUE(core::near(curve_back(back), curve_back(original)));
    EXPECT_TRUE(core::near(curve_front(front), curve_front(original)));

    const Curve inv = curve_inverted(original);
    // The inverted curve's own range is read instead of reusing t0 and t1, so the check does not
    // assume that inversion keeps the range. A fraction f from its start must match the same
    // fraction from the original's end.
    const auto [s0, s1] = curve_range_tuple(inv);
    for (const double f : {0.0, 0.3, 1.0}) {
      EXPECT_TRUE(core::near(curve_subs(inv, s0 + f * (s1 - s0)), curve_subs(original, t1 - f * (t1 - t0))));
    }
    // The argument of the copying inversion is unchanged; inverting twice restores it.
    EXPECT_EQ(curve_content_digest(original), curve_content_digest(curves[k]));
    EXPECT_EQ(curve_content_digest(curve_inverted(inv)), curve_content_digest(original));
  }
  // Worked line cuts: t is not clamped.
  Curve l = Line{{0, 0, 0}, {4, 0, 0}};
  const Curve r = curve_cut(l, 1.5);
  // The point at 1.5 is 1.5 * 4 = 6 along x, past the old end at 4, so the cut lengthens the first
  // line and the second starts at 6.
  EXPECT_EQ(std::get<Line>(l).p1, (Point3{6, 0, 0}));
  EXPECT_EQ(std::get<Line>(r).p0, (Point3{6, 0, 0}));
  // B-spline inversion reflects the knots.
  Curve b = BsplineCurve<Point3>{KnotVec{{0, 0, 1, 3, 3}}, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}};
  curve_invert(b);
  // Each knot k becomes 0 + 3 - k and the order is reversed, so the inner knot 1 turns into 2
  // while the range 0 to 3 stays.
  EXPECT_EQ(std::get<BsplineCurve<Point3>>(b).knot_vec, (KnotVec{{0, 0, 2, 3, 3}}));
  // Intersection curves: boundary presence is kept on both sides.
  Curve ic = crossing(Line{{0, 0, 0}, {1, 2, 0}}, true);
  const Curve ir = curve_cut(ic, 0.5);
  EXPECT_FALSE(std::get<IntersectionCurve>(ir).boundary0.has_value());
  EXPECT_TRUE(std::get<IntersectionCurve>(ir).boundary1.has_value());
}

TEST(CurveKinds, NurbsFormsAndTransforms) {
  const auto line = *curve_to_nurbs(Line{{0, 0, 0}, {2, 0, 0}});
  EXPECT_TRUE(core::near(nurbs_curve_subs(line, 0.25), {0.5, 0, 0}));

  const Curve pc = curve_on(Line2D{{0.1, 0.2}, {0.9, 0.7}}, test::wavy_nurbs());
  const NurbsCurve exported = curve_to_nurbs_for_export(pc);
  // Seventeen points of degree 1 are sixteen chords and need 17 + 1 + 1 = 19 knots. The export is
  // a polyline approximation, so a parameter between its vertices need not agree with the curve as
  // closely as the middle one tested here.
  EXPECT_EQ(exported.knot_vec.size(), 19U);
  EXPECT_EQ(exported.control_points.size(), 17U);
  EXPECT_EQ(bspline_curve_degree(exported), 1U);
  EXPECT_TRUE(core::near(nurbs_curve_subs(exported, 0.5), curve_subs(pc, 0.5)));
  // The knots span only 5e-7, which the export treats as a single value and refuses, whereas the
  // plain conversion accepts the same curve.
  EXPECT_EQ(fault_text([] { (void)curve_to_nurbs_for_export(BsplineCurve<Point3>{KnotVec{{0, 0, 5e-7, 5e-7}}, {{}, {}}}); }),
            "This knot vector consists single value.");
  EXPECT_TRUE(curve_to_nurbs(BsplineCurve<Point3>{KnotVec{{0, 0, 5e-7, 5e-7}}, {{}, {}}}).has_value());

  // Transforms map the point of every kind, the 2D curves stay as they are.
  const core::Matrix4 m = test::skew_placement();
  // The crossing must stay at index 4, because the checks after the loop fetch it by that index
  // and std::get throws for another kind.
  const std::vector<Curve> curves{Line{{0, 0, 0}, {4, 1, 0}}, test::wavy_profile(),
                                  *curve_to_nurbs(test::wavy_profile()), pc,
                                  crossing(Line{{0, 0, 0}, {1, 2, 0}}, true)};
  for (const auto& c : curves) {
    const Curve tc = curve_transformed(c, m);
    EXPECT_TRUE(core::near(curve_subs(tc, 0.3), core::transform_point(m, curve_subs(c, 0.3))));
  }
  const Curve moved = curve_transformed(curves[4], m);
  const auto& ti = std::get<IntersectionCurve>(moved);
  // A boundary's plane curve lives in surface parameters, so a transform must move only the
  // surface beneath it. Moving both would apply the transform twice.
  EXPECT_EQ(curve2d_content_digest(ti.boundary1->curve),
            curve2d_content_digest(std::get<IntersectionCurve>(curves[4]).boundary1->curve));
  EXPECT_TRUE(core::near(surface_subs(*ti.surface0, 0.5, 0.5),
                         core::transform_point(m, surface_subs(test::plane_surface(), 0.5, 0.5))));
}

}  // namespace
}  // namespace lv::geometry
