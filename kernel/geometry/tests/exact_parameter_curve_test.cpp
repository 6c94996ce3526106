#include "kernel/geometry/exact_parameter_curve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using core::Vector4;

using lv::core::kPi;

// The parameter curve's point at 100 parameters of [0, 1] against the edge's
// point at the same fraction of its range.
void expect_maps_onto(const ParameterCurve& pc, const std::function<Point3(double)>& edge) {
  for (int i = 0; i < 100; ++i) {
    const double f = i / 99.0;
    const Point3 on_surface = parameter_curve_subs(pc, f);
    const Point3 expected = edge(f);
    ASSERT_LE(core::distance(on_surface, expected), 1e-6) << "f=" << f;
  }
}

std::function<Point3(double)> segment(Point3 a, Point3 b) {
  return [=](double f) { return a + (b - a) * f; };
}

void expect_line(const ParameterCurve& pc, Point2 a, Point2 b, double tol) {
  const auto& l = std::get<Line2D>(pc.curve);
  EXPECT_NEAR(l.p0.x, a.x, tol);
  EXPECT_NEAR(l.p0.y, a.y, tol);
  EXPECT_NEAR(l.p1.x, b.x, tol);
  EXPECT_NEAR(l.p1.y, b.y, tol);
}

// Degree 1 in both directions over [0, 1]^2 with corners A, B (u end),
// D (v end) and E.
BsplineSurface<Point3> bilinear_patch(Point3 a, Point3 b, Point3 d, Point3 e) {
  return BsplineSurface<Point3>{{KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 1, 1}}}, {{a, d}, {b, e}}};
}

// The unit cylinder about z for z in [-1, 2]: u the height, v the angle.
RevolutionSurface cylinder(bool orientation = true) {
  return RevolutionSurface{RevolvedCurve{Curve{Line{{1, 0, -1}, {1, 0, 2}}}, Revolution{{0, 0, 0}, {0, 0, 1}}},
                           core::Matrix4::identity(), orientation};
}

// A NURBS arc in the xy-plane extruded along v by (0, 0, 2).
NurbsSurface extruded_arc() {
  const NurbsCurve arc = nurbs_circle_arc(0.0, 1.5);
  std::vector<std::vector<Vector4>> net;
  for (const Vector4& h : arc.control_points) net.push_back({h, h + Vector4{0, 0, 2 * h.w, 0}});
  return NurbsSurface{{arc.knot_vec, KnotVec{{0, 0, 1, 1}}}, net};
}

TEST(LineParameterCurve, PlanesInObliqueCoordinates) {
  const Plane plane{{1, 0, 0}, {3, 1, 0}, {1.5, 2, 0.5}};
  const auto at = [&](double u, double v) { return plane.o + (plane.p - plane.o) * u + (plane.q - plane.o) * v; };
  const Point3 a = at(0.2, -0.3);
  const Point3 b = at(1.7, 0.9);
  const auto pc = line_to_parameter_curve(a, b, plane);
  ASSERT_TRUE(pc.has_value());
  expect_line(*pc, {0.2, -0.3}, {1.7, 0.9}, 1e-12);
  expect_maps_onto(*pc, segment(a, b));
  // Lifted 2e-6 off the plane: nothing.
  const Vector3 n = core::normalize(core::cross(plane.p - plane.o, plane.q - plane.o));
  EXPECT_FALSE(line_to_parameter_curve(a + n * 2e-6, b + n * 2e-6, plane).has_value());
  // A plane with parallel spans has no coordinates.
  EXPECT_FALSE(line_to_parameter_curve(a, b, Plane{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}).has_value());
}

TEST(LineParameterCurve, BilinearParallelogramsOnly) {
  const Point3 a{0, 0, 0};
  const Point3 b{2, 0, 1};
  const Point3 d{0, 3, 0};
  const BsplineSurface<Point3> flat = bilinear_patch(a, b, d, b + (d - a));
  const auto at = [&](double u, double v) { return core::to_point(bspline_surface_der_mn(flat, 0, 0, u, v)); };
  const auto pc = line_to_parameter_curve(at(0.2, 0.1), at(0.7, 0.9), flat);
  ASSERT_TRUE(pc.has_value());
  expect_line(*pc, {0.2, 0.1}, {0.7, 0.9}, 1e-9);
  expect_maps_onto(*pc, segment(at(0.2, 0.1), at(0.7, 0.9)));

  // The same as a NURBS surface with unit weights.
  const Surface as_nurbs = bspline_surface_to_nurbs(flat);
  const auto pn = line_to_parameter_curve(at(0.2, 0.1), at(0.7, 0.9), as_nurbs);
  ASSERT_TRUE(pn.has_value());
  expect_line(*pn, {0.2, 0.1}, {0.7, 0.9}, 1e-9);

  struct Case {
    std::string name;
    Surface surface;
  };
  const Case refused[] = {
      // Twisted: E off by 1e-3, even along the boundary A-B.
      {"twisted", bilinear_patch(a, b, d, b + (d - a) + Vector3{0, 0, 1e-3})},
      // Degree 2 in u, flat.
      {"degree 2", BsplineSurface<Point3>{{KnotVec{{0, 0, 0, 1, 1, 1}}, KnotVec{{0, 0, 1, 1}}},
                                          {{a, d}, {(a + (b - a) * 0.5), d + (b - a) * 0.5}, {b, b + (d - a)}}}},
      {"sphere", SphericalSurface{Sphere{{0, 0, 0}, 1}}},
      {"torus", ToroidalSurface{Torus{{0, 0, 0}, 2, 0.5}}},
      {"tspline", test::tspline_grid(4, 1.0)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(line_to_parameter_curve(a, b, c.surface).has_value());
  }
}

TEST(LineParameterCurve, ExtrusionAlongItsVector) {
  const NurbsSurface s = extruded_arc();
  const Point3 base = nurbs_surface_subs(s, 0.3, 0.0);
  const Point3 a = base + Vector3{0, 0, 0.4};
  const Point3 b = base + Vector3{0, 0, 1.6};
  const auto pc = line_to_parameter_curve(a, b, s);
  ASSERT_TRUE(pc.has_value());
  // The profile parameter is fixed (u = t0, the extrusion runs along v).
  expect_line(*pc, {0.3, 0.2}, {0.3, 0.8}, 1e-6);
  expect_maps_onto(*pc, segment(a, b));
  // Across the extrusion: the parallelogram test needs degree 1 both ways.
  EXPECT_FALSE(line_to_parameter_curve(nurbs_surface_subs(s, 0.1, 0.5), nurbs_surface_subs(s, 0.9, 0.5), s));
}

TEST(LineParameterCurve, MeridiansOfSurfacesOfRevolution) {
  for (const bool orientation : {true, false}) {
    SCOPED_TRACE(orientation ? "u profile" : "u angle");
    const RevolutionSurface cyl = cylinder(orientation);
    for (const double angle : {0.0, 0.5 * kPi, 1.2 * kPi, 1.999 * kPi}) {
      SCOPED_TRACE(testing::Message() << "angle=" << angle);
      const Point3 a{std::cos(angle), std::sin(angle), -0.5};
      const Point3 b{std::cos(angle), std::sin(angle), 1.5};
      const auto pc = line_to_parameter_curve(a, b, cyl);
      ASSERT_TRUE(pc.has_value());
      expect_maps_onto(*pc, segment(a, b));
    }
    // A chord through the cylinder is not on it.
    EXPECT_FALSE(line_to_parameter_curve({1, 0, 0}, {-1, 0, 0}, cyl).has_value());
  }
}

TEST(BsplineParameterCurve, BoundaryCurvesOfBsplineSurfaces) {
  const BsplineSurface<Point3> s = test::wavy_bspline();
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  struct Case {
    std::string name;
    BsplineCurve<Point3> edge;
    Point2 front;
    Point2 back;
  };
  std::vector<Case> cases{
      {"first row", bspline_surface_row_curve(s, 0), {ur.first, vr.first}, {ur.first, vr.second}},
      {"last row", bspline_surface_row_curve(s, 3), {ur.second, vr.first}, {ur.second, vr.second}},
      {"first column", bspline_surface_column_curve(s, 0), {ur.first, vr.first}, {ur.second, vr.first}},
      {"last column", bspline_surface_column_curve(s, 4), {ur.first, vr.second}, {ur.second, vr.second}},
  };
  BsplineCurve<Point3> reversed = bspline_surface_row_curve(s, 0);
  knot_vector_invert(reversed.knot_vec);
  std::reverse(reversed.control_points.begin(), reversed.control_points.end());
  cases.push_back({"first row reversed", reversed, {ur.first, vr.second}, {ur.first, vr.first}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pc = bspline_curve_to_parameter_curve(c.edge, s);
    ASSERT_TRUE(pc.has_value());
    expect_line(*pc, c.front, c.back, 1e-6);
    const auto [ta, tb] = bspline_curve_parameter_range(c.edge);
    expect_maps_onto(*pc, [&](double f) { return bspline_curve_subs(c.edge, ta + f * (tb - ta)); });
  }
  // On the same net with unit weights (as the import makes every net), the
  // same segments.
  const NurbsSurface unit_weights = bspline_surface_to_nurbs(s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " on unit weights");
    const auto pc = bspline_curve_to_parameter_curve(c.edge, unit_weights);
    ASSERT_TRUE(pc.has_value());
    expect_line(*pc, c.front, c.back, 1e-6);
  }
  // An interior iso-curve, and the boundary on a plane or on a net of
  // varying weights (whose boundary it is not; the first row is straight, and
  // stays the boundary whatever its weights): nothing.
  const auto interior = bspline_surface_row_curve(s, 1);
  EXPECT_FALSE(bspline_curve_to_parameter_curve(interior, s).has_value());
  EXPECT_FALSE(bspline_curve_to_parameter_curve(interior, unit_weights).has_value());
  EXPECT_FALSE(bspline_curve_to_parameter_curve(cases[0].edge, test::plane_surface()).has_value());
  EXPECT_FALSE(bspline_curve_to_parameter_curve(cases[1].edge, test::wavy_nurbs()).has_value());
}

// A seam is the profile turned when its control points are the profile's
// turned about the axis by one angle; then the surface at (t, that angle)
// is the seam's point at t. The profile lies in the xz plane, one control
// point across the axis (x < 0), as a turned sample's does.
TEST(TurnedProfile, SeamsThatAreTheProfileTurned) {
  const BsplineCurve<Point3> profile = bspline_curve_new_or_panic(
      KnotVec{{0, 0, 0, 0, 0.4, 0.7, 1, 1, 1, 1}},
      std::vector<Point3>{{5, 0, 0}, {8, 0, 1.2}, {9.7, 0, 3.5}, {-0.4, 0, 5.7}, {3, 0, 7}, {4, 0, 9}});
  core::Matrix4 placed = core::Matrix4::from_matrix3(core::rotation(core::normalize(Vector3{1, 2, 3}), 0.7));
  placed.w = {0.3, -1.0, 2.0, 1.0};
  const auto turned = [&](double angle, const core::Matrix4& m) {
    BsplineCurve<Point3> edge = profile;
    const core::Matrix3 r = core::rotation({0, 0, 1}, angle);
    for (auto& p : edge.control_points) p = core::transform_point(m, core::to_point(r * core::to_vector(p)));
    return edge;
  };
  struct Case {
    std::string name;
    BsplineCurve<Point3> edge;
    core::Matrix4 placement;
    std::optional<double> angle;  // the turn, where the edge is the profile turned
  };
  std::vector<Case> cases{
      {"the profile itself", profile, core::Matrix4::identity(), 0.0},
      {"turned by 2", turned(2.0, core::Matrix4::identity()), core::Matrix4::identity(), 2.0},
      {"turned by 4, surface and edge placed", turned(4.0, placed), placed, 4.0},
  };
  {
    Case off{"beside the surface", turned(1.0, core::Matrix4::identity()), core::Matrix4::identity(), std::nullopt};
    for (auto& p : off.edge.control_points) p.z += 0.05;
    cases.push_back(off);
  }
  {
    // Every control point as high and as far out, one of them turned
    // further: the points leave one plane through the axis.
    Case twisted{"one point turned further", turned(1.0, core::Matrix4::identity()), core::Matrix4::identity(),
                 std::nullopt};
    twisted.edge.control_points[2] = core::to_point(core::rotation({0, 0, 1}, 1.3) * core::to_vector(Point3{9.7, 0, 3.5}));
    cases.push_back(twisted);
  }
  {
    // The point across the axis taken to the profile's side.
    Case mirrored{"a point mirrored across the axis", profile, core::Matrix4::identity(), std::nullopt};
    mirrored.edge.control_points[3].x = 0.4;
    cases.push_back(mirrored);
  }
  {
    // The same curve with a knot more: not the profile's parameters.
    Case refined{"another knot vector", profile, core::Matrix4::identity(), std::nullopt};
    insert_knot_value(refined.edge, 0.5);
    cases.push_back(refined);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RevolutionSurface s{RevolvedCurve{Curve{profile}, Revolution{{0, 0, 0}, {0, 0, 1}}}, c.placement, true};
    EXPECT_EQ(turned_profile(c.edge, s), c.angle.has_value());
    if (!c.angle) continue;
    for (int i = 0; i <= 10; ++i) {
      const double t = i / 10.0;
      EXPECT_LE(core::distance(surface_subs(Surface{s}, t, *c.angle), bspline_curve_subs(c.edge, t)), 1e-12);
    }
  }
}

TEST(BsplineParameterCurve, ProfilesOnSurfacesOfRevolution) {
  const BsplineCurve<Point3> profile = test::wavy_profile();
  const RevolutionSurface s{RevolvedCurve{Curve{profile}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const auto [ta, tb] = bspline_curve_parameter_range(profile);
  struct Case {
    std::string name;
    double angle;
  };
  // At angle 0 the profile is a boundary of the NURBS net; a quarter turn on
  // it is found by the samples.
  for (const Case& c : {Case{"meridian at 0", 0.0}, Case{"quarter turn", 0.5 * kPi}, Case{"other", 4.0}}) {
    SCOPED_TRACE(c.name);
    BsplineCurve<Point3> edge = profile;
    const core::Matrix3 r = core::rotation({0, 0, 1}, c.angle);
    for (auto& p : edge.control_points) p = core::to_point(r * core::to_vector(p));
    const auto pc = bspline_curve_to_parameter_curve(edge, s);
    ASSERT_TRUE(pc.has_value());
    expect_maps_onto(*pc, [&](double f) { return bspline_curve_subs(edge, ta + f * (tb - ta)); });
  }
  // Off the surface: the samples cannot be placed.
  BsplineCurve<Point3> off = profile;
  for (auto& p : off.control_points) p.x += 0.05;
  EXPECT_FALSE(bspline_curve_to_parameter_curve(off, s).has_value());
  // On an annulus (a radial segment revolved) a bent polyline lies on the
  // surface, but its five samples are on no one straight parameter segment.
  const RevolutionSurface annulus{RevolvedCurve{Curve{Line{{0.5, 0, 0}, {3, 0, 0}}}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const BsplineCurve<Point3> bent{KnotVec{{0, 0, 0.5, 1, 1}}, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}}};
  EXPECT_FALSE(bspline_curve_to_parameter_curve(bent, annulus).has_value());
  const BsplineCurve<Point3> radial{KnotVec{{0, 0, 1, 1}}, {{1, 0, 0}, {2, 0, 0}}};
  EXPECT_TRUE(bspline_curve_to_parameter_curve(radial, annulus).has_value());
}

}  // namespace
}  // namespace lv::geometry

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;
using core::Vector4;

NurbsCurve nurbs_of(const BsplineCurve<Point3>& b) {
  NurbsCurve n{b.knot_vec, {}};
  for (const Point3& p : b.control_points) n.control_points.push_back({p.x, p.y, p.z, 1.0});
  return n;
}

RevolutionSurface z_cylinder() {
  return RevolutionSurface{RevolvedCurve{Curve{Line{{1, 0, -1}, {1, 0, 2}}}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
}

TEST(NurbsParameterCurve, BoundariesOfNurbsSurfaces) {
  const NurbsSurface s = test::wavy_nurbs();
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  // The last column (v = v1) running from high to low u.
  NurbsCurve edge = bspline_surface_column_curve(s, s.control_points.front().size() - 1);
  knot_vector_invert(edge.knot_vec);
  std::reverse(edge.control_points.begin(), edge.control_points.end());
  const auto pc = nurbs_parameter_curve(edge, s);
  ASSERT_TRUE(pc.has_value());
  const auto& l = std::get<Line2D>(pc->curve);
  EXPECT_NEAR(l.p0.x, ur.second, 1e-6);
  EXPECT_NEAR(l.p1.x, ur.first, 1e-6);
  EXPECT_EQ(l.p0.y, vr.second);
  EXPECT_EQ(l.p1.y, vr.second);

  struct Case {
    std::string name;
    Surface surface;
  };
  const Case refused[] = {
      {"plane", test::plane_surface()},
      {"bspline", test::wavy_bspline()},
      {"sphere", SphericalSurface{Sphere{{0, 0, 0}, 1}}},
      {"torus", ToroidalSurface{Torus{{0, 0, 0}, 2, 0.5}}},
      {"tspline", test::tspline_grid(4, 1.0)},
      // An interior row of the same surface.
      {"interior", Surface{s}},
  };
  const NurbsCurve interior = bspline_surface_row_curve(s, 1);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(nurbs_parameter_curve(c.name == "interior" ? interior : edge, c.surface).has_value());
  }
}

TEST(NurbsParameterCurve, MeridiansAndParallelsOfSurfacesOfRevolution) {
  nurbs_parameter_curve_cache_clear();
  const RevolutionSurface cyl = z_cylinder();
  // A meridian at angle 1: the angle stays constant along the line.
  const Point3 a{std::cos(1.0), std::sin(1.0), -0.5};
  const Point3 b{std::cos(1.0), std::sin(1.0), 1.5};
  const auto meridian =
      nurbs_parameter_curve(nurbs_of(BsplineCurve<Point3>{KnotVec{{0, 0, 1, 1}}, {a, b}}), cyl);
  ASSERT_TRUE(meridian.has_value());
  const auto& m = std::get<Line2D>(meridian->curve);
  EXPECT_NEAR(m.p0.y, m.p1.y, 1e-9);
  EXPECT_TRUE(core::near(parameter_curve_subs(*meridian, 0.0), a));
  EXPECT_TRUE(core::near(parameter_curve_subs(*meridian, 1.0), b));

  // A parallel circle across the angle seam at z = 0.5: the angles continue
  // past the seam instead of jumping by a full turn.
  core::Matrix4 lift = core::Matrix4::identity();
  lift.w = {0, 0, 0.5, 1};
  const NurbsCurve parallel = std::get<NurbsCurve>(curve_transformed(Curve{nurbs_circle_arc(-0.5, 0.5)}, lift));
  const auto pc = nurbs_parameter_curve(parallel, cyl);
  ASSERT_TRUE(pc.has_value());
  const auto& l = std::get<Line2D>(pc->curve);
  EXPECT_NEAR(l.p0.x, 0.5, 1e-6);
  EXPECT_NEAR(l.p1.x, 0.5, 1e-6);
  EXPECT_NEAR(std::abs(l.p1.y - l.p0.y), 1.0, 1e-6);
  for (int i = 0; i <= 20; ++i) {
    const Point3 p = parameter_curve_subs(*pc, i / 20.0);
    EXPECT_NEAR(p.z, 0.5, 1e-9);
    EXPECT_GE(p.x, std::cos(0.5) - 1e-9);
  }

  // The same cylinder with a profile that has no NURBS form (a parameter
  // curve on a plane): found by the samples, and not kept in the cache.
  const ParameterCurve profile{Line2D{{0, 0}, {1, 0}},
                               Box<Surface>(Surface{Plane{{1, 0, -1}, {1, 0, 2}, {2, 0, -1}}})};
  const RevolutionSurface no_nurbs{RevolvedCurve{Curve{profile}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const std::size_t cached = nurbs_parameter_curve_cache_size();
  const auto sampled = nurbs_parameter_curve(nurbs_of(BsplineCurve<Point3>{KnotVec{{0, 0, 1, 1}}, {a, b}}), no_nurbs);
  ASSERT_TRUE(sampled.has_value());
  const auto& sl = std::get<Line2D>(sampled->curve);
  EXPECT_NEAR(sl.p0.y, 1.0, 1e-6);
  EXPECT_NEAR(sl.p1.y, 1.0, 1e-6);
  EXPECT_TRUE(core::near(parameter_curve_subs(*sampled, 1.0), b));
  EXPECT_EQ(nurbs_parameter_curve_cache_size(), cached);

  // A point-like curve: every sample at one (u, v), so no line.
  const Point3 q{1, 0, 0.2};
  EXPECT_FALSE(nurbs_parameter_curve(nurbs_of(BsplineCurve<Point3>{KnotVec{{0, 0, 1, 1}}, {q, q}}), cyl));
}

TEST(NurbsParameterCurve, CacheRemembersAnswersAndAbsencesAndStaysBounded) {
  nurbs_parameter_curve_cache_clear();
  const RevolutionSurface cyl = z_cylinder();
  const NurbsCurve on = nurbs_of(BsplineCurve<Point3>{KnotVec{{0, 0, 1, 1}}, {{1, 0, 0}, {1, 0, 1}}});
  const NurbsCurve off = nurbs_of(BsplineCurve<Point3>{KnotVec{{0, 0, 1, 1}}, {{2, 0, 0}, {2, 0, 1}}});
  const auto first = nurbs_parameter_curve(on, cyl);
  EXPECT_EQ(nurbs_parameter_curve_cache_size(), 1u);
  const auto again = nurbs_parameter_curve(on, cyl);
  EXPECT_EQ(nurbs_parameter_curve_cache_size(), 1u);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(std::get<Line2D>(first->curve).p0, std::get<Line2D>(again->curve).p0);
  EXPECT_FALSE(nurbs_parameter_curve(off, cyl));
  EXPECT_FALSE(nurbs_parameter_curve(off, cyl));
  EXPECT_EQ(nurbs_parameter_curve_cache_size(), 2u);
  // The same curve on another surface is a new entry.
  RevolutionSurface moved = cyl;
  moved.transform.w = {0, 0, 1, 1};
  EXPECT_TRUE(nurbs_parameter_curve(on, moved).has_value());
  EXPECT_EQ(nurbs_parameter_curve_cache_size(), 3u);
  // Forgotten with the digest memos, as a cold benchmark run forgets them.
  forget_digest_memos();
  EXPECT_EQ(nurbs_parameter_curve_cache_size(), 0u);
  EXPECT_TRUE(nurbs_parameter_curve(on, cyl).has_value());
  EXPECT_EQ(nurbs_parameter_curve_cache_size(), 1u);

  // Many distinct meridians never grow the cache past its bound.
  for (int i = 0; i < 1100; ++i) {
    const double angle = 0.001 * i;
    const Point3 a{std::cos(angle), std::sin(angle), 0};
    (void)nurbs_parameter_curve(nurbs_of(BsplineCurve<Point3>{KnotVec{{0, 0, 1, 1}}, {a, a + core::Vector3{0, 0, 1}}}),
                                cyl);
    ASSERT_LE(nurbs_parameter_curve_cache_size(), 1024u);
  }
  nurbs_parameter_curve_cache_clear();
}

// Rims of the cylinder z in [-1, 2]: circles and arcs of it at height z.
// A closed circle from the seam comes back as the whole rim in the direction
// it runs, never as a segment of no length; open arcs keep their ends.
TEST(NurbsParameterCurve, CirclesRoundTheRimsOfARevolution) {
  const auto rim_arc = [](double z, double a0, double a1, bool reverse) {
    core::Matrix4 lift = core::Matrix4::identity();
    lift.w = {0, 0, z, 1};
    NurbsCurve c = std::get<NurbsCurve>(curve_transformed(Curve{nurbs_circle_arc(a0, a1)}, lift));
    if (reverse) {
      knot_vector_invert(c.knot_vec);
      std::reverse(c.control_points.begin(), c.control_points.end());
    }
    return c;
  };
  struct Case {
    std::string name;
    bool orientation;
    double z;
    double a0;
    double a1;
    bool reverse;
    double front_angle;
    double back_angle;
  };
  const double turn = 2.0 * kPi;
  const Case cases[] = {
      {"top, closed, up", true, 2.0, 0.0, turn, false, 0.0, turn},
      {"top, closed, down", true, 2.0, 0.0, turn, true, turn, 0.0},
      {"bottom, closed, up", true, -1.0, 0.0, turn, false, 0.0, turn},
      {"bottom, closed, down", true, -1.0, 0.0, turn, true, turn, 0.0},
      {"angle first, top, closed, up", false, 2.0, 0.0, turn, false, 0.0, turn},
      {"angle first, bottom, closed, down", false, -1.0, 0.0, turn, true, turn, 0.0},
      {"top, closed, off the seam", true, 2.0, 1.0, 1.0 + turn, false, 1.0, 1.0 + turn},
      {"bottom, closed, off the seam, down", true, -1.0, 1.0, 1.0 + turn, true, 1.0, 1.0 - turn},
      {"top, half turn from the seam", true, 2.0, 0.0, kPi, false, 0.0, kPi},
      {"top, half turn into the seam", true, 2.0, kPi, turn, true, turn, kPi},
      {"bottom, arc off the seam", true, -1.0, 1.0, 2.5, false, 1.0, 2.5},
      {"angle first, bottom, arc off the seam, down", false, -1.0, 1.0, 2.5, true, 2.5, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nurbs_parameter_curve_cache_clear();
    const Surface s{cylinder(c.orientation)};
    const NurbsCurve arc = rim_arc(c.z, c.a0, c.a1, c.reverse);
    // The profile parameter of the rim: 0 at the bottom, 1 at the top.
    const double height = (c.z + 1.0) / 3.0;
    const auto at = [&](double angle) { return c.orientation ? Point2{height, angle} : Point2{angle, height}; };
    // Asked twice: the second answer comes from the cache and must agree.
    for (int round = 0; round < 2; ++round) {
      const auto pc = nurbs_parameter_curve(arc, s);
      ASSERT_TRUE(pc.has_value());
      expect_line(*pc, at(c.front_angle), at(c.back_angle), 1e-6);
      const Point3 front = nurbs_curve_subs(arc, nurbs_curve_parameter_range(arc).first);
      EXPECT_LE(core::distance(parameter_curve_subs(*pc, 0.0), front), 1e-6);
      // Points along the segment stay on the rim.
      for (int i = 0; i <= 8; ++i) EXPECT_NEAR(parameter_curve_subs(*pc, i / 8.0).z, c.z, 1e-9);
    }
    EXPECT_EQ(nurbs_parameter_curve_cache_size(), 1u);
  }
  nurbs_parameter_curve_cache_clear();
}

}  // namespace
}  // namespace lv::geometry

namespace lv::geometry {
namespace {

using core::Point2;
using core::Point3;

// The boundaries of rational nets, plain ones on a net of unit weights (as
// the import makes every net) and rational ones on a net of varying weights;
// whole, cut in two and reversed: each is its boundary's segment, and the
// segment's point at every parameter lifts onto the curve's own point there;
// the fixed parameter is the boundary's, and a whole plain boundary keeps
// the curve's parameter itself, bit for bit where its ends' searches land on
// the range's ends (a part's, and a weighted boundary's, come within their
// last bits).
TEST(NetBoundarySegment, BoundariesOfRationalNets) {
  const BsplineSurface<Point3> plain = test::wavy_bspline();
  const Surface unit{bspline_surface_to_nurbs(plain)};
  const NurbsSurface weighted = test::wavy_nurbs();
  const auto [ur, vr] = bspline_surface_parameter_range(plain);
  BsplineCurve<Point3> head = bspline_surface_column_curve(plain, 0);
  const BsplineCurve<Point3> tail = bspline_curve_split(head, 0.3);
  const auto reversed = [](auto c) {
    knot_vector_invert(c.knot_vec);
    std::reverse(c.control_points.begin(), c.control_points.end());
    return c;
  };
  struct Case {
    std::string name;
    Curve edge;
    Surface net;
    bool keeps_parameter;
    bool runs_back;
  };
  const Case cases[] = {
      {"first row", Curve{bspline_surface_row_curve(plain, 0)}, unit, true, false},
      {"last column", Curve{bspline_surface_column_curve(plain, 4)}, unit, true, false},
      {"head of the first column", Curve{head}, unit, false, false},
      {"tail of the first column", Curve{tail}, unit, false, false},
      {"last row reversed", Curve{reversed(bspline_surface_row_curve(plain, 3))}, unit, false, true},
      {"rational first column", Curve{bspline_surface_column_curve(weighted, 0)}, Surface{weighted}, false, false},
      {"rational last row reversed", Curve{reversed(bspline_surface_row_curve(weighted, 3))}, Surface{weighted},
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto segment = net_boundary_segment(c.edge, c.net);
    ASSERT_TRUE(segment.has_value());
    const auto [t0, t1] = curve_range_tuple(c.edge);
    const auto& line = std::get<Line2D>(segment->curve);
    for (int i = 0; i <= 20; ++i) {
      const double t = t0 + (t1 - t0) * (i / 20.0);
      const Point2 uv = net_boundary_segment_point(line, t0, t1, t);
      EXPECT_LE(core::distance(surface_subs(c.net, uv.x, uv.y), curve_subs(c.edge, t)), 1e-9) << "t=" << t;
      const bool along_v = line.p0.x == line.p1.x;
      const double fixed = along_v ? uv.x : uv.y;
      const double along = along_v ? uv.y : uv.x;
      EXPECT_TRUE(along_v ? fixed == ur.first || fixed == ur.second : fixed == vr.first || fixed == vr.second);
      if (c.keeps_parameter) {
        EXPECT_EQ(along, t);
      } else {
        EXPECT_NEAR(along, c.runs_back ? t1 + t0 - t : t, 1e-12);
      }
    }
  }
  // A rational net only, a boundary only: not on the plain net itself, not
  // an interior row.
  EXPECT_FALSE(net_boundary_segment(cases[0].edge, Surface{plain}).has_value());
  EXPECT_FALSE(net_boundary_segment(Curve{bspline_surface_row_curve(plain, 1)}, unit).has_value());
  EXPECT_FALSE(net_boundary_segment(Curve{bspline_surface_row_curve(weighted, 1)}, Surface{weighted}).has_value());
}

// A curve through the points of a net's boundary at another pace is not
// that boundary's segment: the quarter circle along the rim of a rational
// quarter-cylinder net, its middle weight scaled by 2 and its last by 4
// (the same arc, its middle point at the parameter's third instead of its
// half), gives none, where the arc itself gives the segment.
TEST(NetBoundarySegment, NoneForABoundaryTracedAtAnotherPace) {
  const double h = std::numbers::sqrt2 / 2;
  const NurbsCurve arc{KnotVec{{0.0, 0.0, 0.0, 1.0, 1.0, 1.0}},
                       {core::Vector4{1, 0, 0, 1}, core::Vector4{h, h, 0, h}, core::Vector4{0, 1, 0, 1}}};
  NurbsSurface net{{arc.knot_vec, KnotVec{{0.0, 0.0, 1.0, 1.0}}}, {}};
  for (const core::Vector4& p : arc.control_points) {
    net.control_points.push_back({p, core::Vector4{p.x, p.y, p.z + 2.0 * p.w, p.w}});
  }
  NurbsCurve paced = arc;
  paced.control_points[1] = paced.control_points[1] * 2.0;
  paced.control_points[2] = paced.control_points[2] * 4.0;
  // The same quarter circle, passed at another pace.
  for (int i = 0; i <= 8; ++i) {
    const Point3 p = curve_subs(Curve{paced}, i / 8.0);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12);
  }
  EXPECT_GT(core::distance(curve_subs(Curve{paced}, 0.5), curve_subs(Curve{arc}, 0.5)), 0.1);
  EXPECT_TRUE(net_boundary_segment(Curve{arc}, Surface{net}).has_value());
  EXPECT_FALSE(net_boundary_segment(Curve{paced}, Surface{net}).has_value());
}

// The segment's parameters at t by the segment's form: along either axis
// from the front's to the back's parameters in proportion to t over the
// curve's range, none for a slanted segment or an empty range.
TEST(NetBoundarySegment, PointsOfASegmentByItsForm) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    Point2 front, back;
    double t0, t1, t;
    Point2 expected;
  };
  const Case cases[] = {
      {"along v over the curve's range", {2, 1}, {2, 3}, 1, 3, 1.7, {2, 1.7}},
      {"along u, reversed", {4, 0.5}, {1, 0.5}, 0, 3, 1, {3, 0.5}},
      {"along v over another range", {0, 10}, {0, 20}, 0, 2, 0.5, {0, 12.5}},
      {"slanted", {0, 0}, {1, 1}, 0, 1, 0.5, {nan, nan}},
      {"empty range", {0, 0}, {0, 1}, 1, 1, 1, {nan, nan}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Point2 uv = net_boundary_segment_point(Line2D{c.front, c.back}, c.t0, c.t1, c.t);
    if (std::isnan(c.expected.x)) {
      EXPECT_TRUE(std::isnan(uv.x) && std::isnan(uv.y));
    } else {
      EXPECT_EQ(uv.x, c.expected.x);
      EXPECT_EQ(uv.y, c.expected.y);
    }
  }
}

}  // namespace
}  // namespace lv::geometry
