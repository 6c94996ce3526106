#include "kernel/geometry/domain_projection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <bit>
#include <string>

#include <fmt/format.h>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/exact_parameter_curve.hpp"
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

// x = u, y = v, z = 0.
Surface xy_plane() { return Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }

RevolutionSurface unit_cylinder() {
  return RevolutionSurface{RevolvedCurve{Curve{Line{{1, 0, -1}, {1, 0, 2}}}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
}

// Every (u, v) lifted through the surface lies within tol of the curve's
// division point it came from; consecutive angles never jump by a turn.
void expect_on_curve(const std::vector<Point2>& uvs, const Surface& s, const Curve& curve, double tol) {
  for (const Point2& uv : uvs) {
    const Point3 p = surface_subs(s, uv.x, uv.y);
    const auto t = curve_search_nearest_parameter(curve, p, std::nullopt, 100);
    ASSERT_TRUE(t.has_value());
    EXPECT_LE(core::distance(curve_subs(curve, *t), p), tol) << uv.x << ", " << uv.y;
  }
}

TEST(DomainProjection, PointAcceptanceByDomain) {
  // Searches on the xy-plane return the point's own (x, y); the domain given
  // decides acceptance.
  struct Case {
    std::string name;
    ProjectionDomain domain;
    Point3 point;
    bool accepted;
  };
  const std::pair<double, double> unit{0.0, 1.0};
  const std::pair<double, double> turn{0.0, 2 * kPi};
  const Case cases[] = {
      {"no ranges", {}, {5, -7, 0}, true},
      {"inside", {unit, unit, {}, {}}, {0.5, 0.5, 0}, true},
      {"just above", {unit, unit, {}, {}}, {1 + 5e-7, 0.5, 0}, true},
      {"too far above", {unit, unit, {}, {}}, {1 + 2e-6, 0.5, 0}, false},
      {"just below", {unit, unit, {}, {}}, {0.5, -5e-7, 0}, true},
      {"too far below", {unit, unit, {}, {}}, {0.5, -2e-6, 0}, false},
      // -3 pi wraps into [0, 2 pi) and is accepted, unwrapped.
      {"periodic -3pi", {turn, {}, 2 * kPi, {}}, {-3 * kPi, 0, 0}, true},
      {"periodic 7.5", {turn, {}, 2 * kPi, {}}, {7.5, 0, 0}, true},
      {"periodic part range", {std::pair{0.0, 1.0}, {}, 2 * kPi, {}}, {2 * kPi + 3.0, 0, 0}, false},
      {"periodic near the end", {std::pair{0.0, 1.0}, {}, 2 * kPi, {}}, {2 * kPi - 5e-7, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    projection_counters() = {};
    const auto uv = project_point_into_domain(xy_plane(), c.point, std::nullopt, c.domain);
    // A rejected point is still the answer when nothing lands inside.
    ASSERT_TRUE(uv.has_value());
    EXPECT_EQ(uv->first, c.point.x);
    EXPECT_EQ(uv->second, c.point.y);
    const auto& k = projection_counters();
    EXPECT_EQ(k.a0, c.accepted ? 1u : 0u);
    EXPECT_EQ(k.fallback, c.accepted ? 0u : 1u);
    // Two attempts without a hint, four with one.
    EXPECT_EQ(k.solves, c.accepted ? 1u : 2u);
  }
  // With a hint, a rejected point runs all four attempts.
  projection_counters() = {};
  (void)project_point_into_domain(xy_plane(), {2, 0.5, 0}, SurfaceParameter{0.5, 0.5}, cases[1].domain);
  EXPECT_EQ(projection_counters().solves, 4u);
  EXPECT_EQ(projection_counters().fallback, 1u);
}

TEST(DomainProjection, DomainsByKind) {
  const auto torus = projection_domain(ToroidalSurface{Torus{{0, 0, 0}, 2, 0.5}});
  EXPECT_TRUE(torus.u_period && torus.v_period);
  const auto plane = projection_domain(xy_plane());
  EXPECT_FALSE(plane.u_range || plane.v_range || plane.u_period || plane.v_period);
  // The straight profile of a cylinder is unbounded along itself; the angle wraps.
  const auto cyl = projection_domain(unit_cylinder());
  EXPECT_FALSE(cyl.u_range.has_value());
  EXPECT_TRUE(cyl.v_range.has_value());
  EXPECT_FALSE(cyl.u_period.has_value());
  EXPECT_EQ(cyl.v_period, 2 * kPi);
  RevolutionSurface swapped = unit_cylinder();
  swapped.orientation = false;
  const auto sw = projection_domain(swapped);
  EXPECT_EQ(sw.u_period, 2 * kPi);
  EXPECT_FALSE(sw.v_range.has_value());
  const auto sphere = projection_domain(SphericalSurface{Sphere{{0, 0, 0}, 1}});
  EXPECT_TRUE(sphere.v_period.has_value());
  EXPECT_FALSE(sphere.u_period.has_value());
}

TEST(DomainProjection, ExactPathsByCurveKind) {
  // A line slightly off the plane has no exact parameter curve: its two
  // defining points are projected.
  const auto off = project_curve_into_domain(Curve{Line{{0.1, 0.2, 2e-6}, {0.8, 0.4, 2e-6}}}, xy_plane(), 1e-3);
  ASSERT_TRUE(off.has_value());
  ASSERT_EQ(off->size(), 2u);
  EXPECT_NEAR((*off)[0].x, 0.1, 1e-12);
  EXPECT_NEAR((*off)[1].y, 0.4, 1e-12);

  // A B-spline curve backwards along the last control row.
  const BsplineSurface<Point3> s = test::wavy_bspline();
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  BsplineCurve<Point3> back = bspline_surface_row_curve(s, s.control_points.size() - 1);
  knot_vector_invert(back.knot_vec);
  std::reverse(back.control_points.begin(), back.control_points.end());
  const auto row = project_curve_into_domain(Curve{back}, s, 1e-3);
  ASSERT_TRUE(row.has_value());
  ASSERT_EQ(row->size(), 2u);
  EXPECT_NEAR((*row)[0].x, ur.second, 1e-9);
  EXPECT_NEAR((*row)[0].y, vr.second, 1e-9);
  EXPECT_NEAR((*row)[1].x, ur.second, 1e-9);
  EXPECT_NEAR((*row)[1].y, vr.first, 1e-9);

  // A NURBS boundary matches exactly; shifted by 2e-6 it is sampled instead.
  const NurbsSurface n = test::wavy_nurbs();
  NurbsCurve edge = bspline_surface_row_curve(n, 0);
  const auto exact = project_curve_into_domain(Curve{edge}, n, 1e-3);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->size(), 2u);
  for (auto& h : edge.control_points) h.z += 2e-6 * h.w;
  const auto sampled = project_curve_into_domain(Curve{edge}, n, 1e-3);
  ASSERT_TRUE(sampled.has_value());
  EXPECT_GT(sampled->size(), 2u);
  expect_on_curve(*sampled, n, Curve{edge}, 1e-5);
}

TEST(DomainProjection, PlainEdgesOnRationalNetBoundaries) {
  // The import makes every net rational and leaves its edges plain: a plain
  // edge along a boundary curve of a rational net, all of it or a half cut
  // as healing cuts a closed section (keeping its parameters), is the
  // segment between its ends' parameters, as on the plain net, for unit
  // weights and for varying ones.
  const BsplineSurface<Point3> s = test::wavy_bspline();
  const NurbsSurface unit_weights = bspline_surface_to_nurbs(s);
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  const double mu = 0.5 * (ur.first + ur.second);
  BsplineCurve<Point3> column_first = bspline_surface_column_curve(s, 0);
  const BsplineCurve<Point3> column_second = bspline_curve_split(column_first, mu);
  Curve column_second_back{column_second};
  curve_invert(column_second_back);
  const BsplineCurve<Point3> last_row = bspline_surface_row_curve(s, s.control_points.size() - 1);
  struct Case {
    std::string name;
    Curve curve;
    std::vector<Point2> expected;
  };
  const Case cases[] = {
      {"first half of a column", Curve{column_first}, {{ur.first, vr.first}, {mu, vr.first}}},
      {"second half backwards", column_second_back, {{ur.second, vr.first}, {mu, vr.first}}},
      {"whole last row", Curve{last_row}, {{ur.second, vr.first}, {ur.second, vr.second}}},
  };
  for (const Case& c : cases) {
    const auto on_plain = project_curve_into_domain(c.curve, s, 1e-3);
    const auto on_rational = project_curve_into_domain(c.curve, unit_weights, 1e-3);
    ASSERT_TRUE(on_plain.has_value()) << c.name;
    ASSERT_TRUE(on_rational.has_value()) << c.name;
    ASSERT_EQ(on_rational->size(), 2u) << c.name;
    ASSERT_EQ(on_plain->size(), 2u) << c.name;
    for (std::size_t k = 0; k < 2; ++k) {
      EXPECT_NEAR((*on_rational)[k].x, c.expected[k].x, 1e-12) << c.name;
      EXPECT_NEAR((*on_rational)[k].y, c.expected[k].y, 1e-12) << c.name;
      EXPECT_NEAR((*on_rational)[k].x, (*on_plain)[k].x, 1e-12) << c.name;
      EXPECT_NEAR((*on_rational)[k].y, (*on_plain)[k].y, 1e-12) << c.name;
    }
  }

  // A plain half lifted 2e-6 off the boundary is sampled; so is the plain
  // boundary on a net of varying weights, whose boundary curve it is not.
  BsplineCurve<Point3> lifted = column_second;
  for (Point3& p : lifted.control_points) p.z += 2e-6;
  const auto sampled = project_curve_into_domain(Curve{lifted}, unit_weights, 1e-3);
  ASSERT_TRUE(sampled.has_value());
  EXPECT_GT(sampled->size(), 2u);
  expect_on_curve(*sampled, unit_weights, Curve{lifted}, 1e-5);
  const auto elsewhere = project_curve_into_domain(Curve{bspline_surface_column_curve(s, 0)}, test::wavy_nurbs(), 1e-3);
  ASSERT_TRUE(elsewhere.has_value());
  EXPECT_GT(elsewhere->size(), 2u);
}

// The wavy patch with an extra u knot: the same surface by its points, not
// by its content.
BsplineSurface<Point3> refined_wavy() {
  const BsplineSurface<Point3> s = test::wavy_bspline();
  BsplineSurface<Point3> refined = s;
  std::vector<BsplineCurve<Point3>> cols;
  for (std::size_t j = 0; j < s.control_points.front().size(); ++j) {
    auto c = bspline_surface_column_curve(s, j);
    insert_knot_value(c, 0.3);
    cols.push_back(std::move(c));
  }
  refined.knot_vecs.first = cols.front().knot_vec;
  refined.control_points.assign(cols.front().control_points.size(), {});
  for (const auto& c : cols) {
    for (std::size_t i = 0; i < c.control_points.size(); ++i) refined.control_points[i].push_back(c.control_points[i]);
  }
  return refined;
}

TEST(DomainProjection, ParameterCurvesOnlyOnTheSameSurface) {
  const BsplineSurface<Point3> s = test::wavy_bspline();
  BsplineSurface<Point3> moved = s;
  for (auto& row : moved.control_points) {
    for (auto& p : row) p.z += 1e-3;
  }
  EXPECT_TRUE(same_surface(s, s));
  EXPECT_TRUE(same_surface(s, refined_wavy()));
  EXPECT_FALSE(same_surface(s, moved));
  EXPECT_FALSE(same_surface(s, bspline_surface_to_nurbs(s)));

  const Curve2D bent = Polyline2D{{{0.1, 0.1}, {0.5, 0.9}, {0.9, 0.2}}};
  const Curve on_s = ParameterCurve{bent, Box<Surface>(Surface{s})};
  const auto same = project_curve_into_domain(on_s, refined_wavy(), 1e-3);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(*same, (std::vector<Point2>{{0.1, 0.1}, {0.5, 0.9}, {0.9, 0.2}}));
  EXPECT_FALSE(project_curve_into_domain(on_s, moved, 1e-3).has_value());
}

TEST(DomainProjection, PolylinesOfParameterCurves) {
  const Box<Surface> plane(xy_plane());
  struct Case {
    std::string name;
    Curve2D curve;
    std::size_t points;
  };
  const Case cases[] = {
      {"line", Line2D{{0, 0}, {1, 1}}, 2},
      // Vertices within the tolerance of the chord: the two ends only.
      {"straight polyline", Polyline2D{{{0, 0}, {0.5, 0.5 + 5e-4}, {1, 1}}}, 2},
      {"bent polyline", Polyline2D{{{0, 0}, {0.5, 0.9}, {1, 1}}}, 3},
      {"straight bspline", BsplineCurve<Point2>{KnotVec{{0, 0, 0, 1, 1, 1}}, {{0, 0}, {0.5, 0.5}, {1, 1}}}, 2},
      {"closed polyline", Polyline2D{{{0, 0}, {1, 0}, {0, 0}}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parameter_curve_polyline(ParameterCurve{c.curve, plane}, 1e-3).size(), c.points);
  }
  // A bent B-spline is divided within the tolerance.
  const ParameterCurve arc{BsplineCurve<Point2>{KnotVec{{0, 0, 0, 1, 1, 1}}, {{0, 0}, {0.5, 1}, {1, 0}}}, plane};
  const auto pts = parameter_curve_polyline(arc, 1e-3);
  EXPECT_GT(pts.size(), 4u);
  EXPECT_EQ(pts.front(), (Point2{0, 0}));
  EXPECT_EQ(pts.back(), (Point2{1, 0}));
}

TEST(DomainProjection, IntersectionCurvesUseTheirBoundaries) {
  const Surface s0 = xy_plane();
  const Surface s1 = Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const Curve leader = Line{{0.2, 0, 0}, {0.8, 0, 0}};
  IntersectionCurve c{Box<Surface>(s0), Box<Surface>(s1), Box<Curve>(leader),
                      ParameterCurve{Line2D{{0.2, 0}, {0.8, 0}}, Box<Surface>(s0)},
                      ParameterCurve{Line2D{{0.2, 0}, {0.8, 0}}, Box<Surface>(s1)}};
  // Both boundaries lift through the xy-plane onto the leader: boundary 0 wins.
  const auto r = project_curve_into_domain(Curve{c}, s0, 1e-3);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<Point2>{{0.2, 0}, {0.8, 0}}));
  // Without boundaries, on the first surface the leader itself is projected.
  c.boundary0.reset();
  c.boundary1.reset();
  const auto l = project_curve_into_domain(Curve{c}, s0, 1e-3);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l, (std::vector<Point2>{{0.2, 0}, {0.8, 0}}));
  // On a third surface the leader's division points are sampled.
  const Surface other = Plane{{0, 0, 0}, {2, 0, 0}, {0, 1, 1}};
  const auto o = project_curve_into_domain(Curve{c}, other, 1e-3);
  ASSERT_TRUE(o.has_value());
  EXPECT_NEAR(o->front().x, 0.1, 1e-12);
  EXPECT_NEAR(o->back().x, 0.4, 1e-12);
}

TEST(DomainProjection, EdgesAcrossASeamAndFromAPole) {
  // A cubic through points of the unit circle at z = 0.5 across the angle
  // seam; not on the cylinder exactly, so it is sampled. Every sample lands
  // inside the periodic domain on the first attempt and lifts back onto the
  // curve's foot points.
  std::vector<Point3> pts;
  for (int i = 0; i < 5; ++i) {
    const double a = -0.6 + 0.3 * i;
    pts.push_back({std::cos(a), std::sin(a), 0.5});
  }
  const BsplineCurve<Point3> spline{KnotVec{{0, 0, 0, 0, 0.5, 1, 1, 1, 1}}, pts};
  const Curve across = spline;
  const RevolutionSurface cyl = unit_cylinder();
  projection_counters() = {};
  const auto r = project_curve_into_domain(across, cyl, 1e-4);
  ASSERT_TRUE(r.has_value());
  ASSERT_GT(r->size(), 3u);
  EXPECT_EQ(projection_counters().fallback, 0u);
  EXPECT_EQ(projection_counters().none, 0u);
  EXPECT_EQ(projection_counters().a0, r->size());
  for (const Point2& uv : *r) {
    const Point3 p = surface_subs(cyl, uv.x, uv.y);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-9);
    EXPECT_NEAR(p.z, 0.5, 1e-6);
    EXPECT_GE(p.x, std::cos(0.6) - 1e-3);
  }

  // A meridian of the unit sphere from its north pole to the equator.
  NurbsCurve meridian = test::meridian_half_circle();
  const Surface sphere = SphericalSurface{Sphere{{0, 0, 0}, 1}};
  const auto half = project_curve_into_domain(Curve{meridian}, sphere, 1e-4);
  ASSERT_TRUE(half.has_value());
  ASSERT_GT(half->size(), 3u);
  expect_on_curve(*half, sphere, Curve{meridian}, 1e-6);
}

// The arc of radius r about the z axis at height z from angle a0 to a1
// (clockwise when a1 < a0), placed by m.
Curve z_arc(double r, double z, double a0, double a1, const core::Matrix4& m = core::Matrix4::identity()) {
  const Curve unit = nurbs_circle_arc(a0, a1);
  return curve_transformed(
      curve_transformed(unit, core::Matrix4::from_translation({0, 0, z}) * core::Matrix4::from_nonuniform_scale(r, r, 1)),
      m);
}

// A segment placed in closed form is the two-point polyline of the edge's
// searched parameter curve, within 1e-6.
void expect_segment_as_searched(const std::vector<Point2>& segment, const Surface& s, const Curve& arc) {
  ASSERT_EQ(segment.size(), 2u);
  const auto searched = nurbs_parameter_curve(std::get<NurbsCurve>(arc), s);
  ASSERT_TRUE(searched.has_value());
  const auto polyline = parameter_curve_polyline(*searched, 1e-3);
  ASSERT_EQ(polyline.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(segment[i].x, polyline[i].x, 1e-6) << i;
    EXPECT_NEAR(segment[i].y, polyline[i].y, 1e-6) << i;
  }
}

TEST(DomainProjection, CoaxialArcsOnStraightRevolutionsMatchTheSearchedCurve) {
  // Open arcs about the axis of a cylinder or a cone are placed in closed
  // form; the searched parameter curve of the same edge (boundary of the net
  // or five placed samples) gives the same segment.
  RevolutionSurface swapped = unit_cylinder();
  swapped.orientation = false;
  const RevolutionSurface cone{RevolvedCurve{Curve{Line{{1, 0, 0}, {0.5, 0, 1}}}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const core::Matrix4 placed = core::Matrix4::from_translation({2, -1, 0.5}) * core::Matrix4::from_matrix3(core::rotation({1, 0, 0}, 0.3));
  RevolutionSurface moved = unit_cylinder();
  moved.transform = placed;
  struct Case {
    std::string name;
    RevolutionSurface surface;
    Curve arc;
    bool closed_form = true;
  };
  const double turn = 2 * kPi;
  const Case cases[] = {
      {"half rim from the seam", unit_cylinder(), z_arc(1, -1, 0, kPi)},
      {"half rim back to the seam", unit_cylinder(), z_arc(1, -1, kPi, turn)},
      {"top half rim clockwise to the seam", unit_cylinder(), z_arc(1, 2, kPi, 0)},
      {"top half rim clockwise from the seam", unit_cylinder(), z_arc(1, 2, turn, kPi)},
      {"arc", unit_cylinder(), z_arc(1, 0.5, 1.0, 2.5)},
      {"arc across the seam", unit_cylinder(), z_arc(1, 0.5, 5.5, 7.0)},
      {"arc clockwise", unit_cylinder(), z_arc(1, 0.25, 2.5, 1.0)},
      {"swapped parameters", swapped, z_arc(1, 0.5, 1.0, 3.0)},
      {"cone", cone, z_arc(0.75, 0.5, 0.5, 2.0)},
      {"cone half rim", cone, z_arc(1, 0, kPi, turn)},
      // Closed circles keep the searched curve.
      {"rim", unit_cylinder(), z_arc(1, -1, 0, turn), false},
      {"circle clockwise", unit_cylinder(), z_arc(1, 0.5, turn, 0), false},
      {"placed cylinder", moved, z_arc(1, 0.5, 1.0, 3.0, placed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the searched path leaves an entry in the parameter-curve memory.
    nurbs_parameter_curve_cache_clear();
    const auto closed = project_curve_into_domain(c.arc, c.surface, 1e-3);
    EXPECT_EQ(nurbs_parameter_curve_cache_size(), c.closed_form ? 0u : 1u);
    ASSERT_TRUE(closed.has_value());
    expect_segment_as_searched(*closed, c.surface, c.arc);
    expect_on_curve(*closed, c.surface, c.arc, 1e-9);
  }
}

// The segment's points at a few fractions lifted through the surface lie on
// the arc: the straight segment is the arc's image, its ends included.
void expect_segment_on_arc(const std::vector<Point2>& segment, const Surface& s, const Curve& arc) {
  ASSERT_EQ(segment.size(), 2u);
  std::vector<Point2> along;
  for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) along.push_back(segment[0] + (segment[1] - segment[0]) * f);
  expect_on_curve(along, s, arc, 1e-9);
}

TEST(DomainProjection, ArcsOfAngleCirclesOnSpheresAndToriAreSegmentsInClosedForm) {
  // Open arcs about the axis of a sphere (latitudes: the polar angle fixed)
  // or a torus (the tube angle fixed), and along a torus's tube (the angle
  // about the axis fixed), are placed without a search: the other angle runs
  // from the front's to the back's, continuous across the seam.
  const SphericalSurface sphere{Sphere{{0, 0, 0}, 1}};
  SphericalSurface sphere_swapped = sphere;
  sphere_swapped.orientation = false;
  const ToroidalSurface torus{Torus{{0, 0, 0}, 2, 0.5}};
  ToroidalSurface torus_swapped = torus;
  torus_swapped.orientation = false;
  const core::Matrix4 placed =
      core::Matrix4::from_translation({2, -1, 0.5}) * core::Matrix4::from_matrix3(core::rotation({1, 0, 0}, 0.3));
  ToroidalSurface torus_placed = torus;
  torus_placed.transform = placed;
  SphericalSurface sphere_placed = sphere;
  sphere_placed.transform = placed;
  const double theta = 1.0;
  const double psi = 0.7;
  const double turn = 2 * kPi;
  const auto latitude = [&](double a0, double a1, const core::Matrix4& m = core::Matrix4::identity()) {
    return z_arc(std::sin(theta), std::cos(theta), a0, a1, m);
  };
  const auto around_tube = [&](double tube, double a0, double a1, const core::Matrix4& m = core::Matrix4::identity()) {
    return z_arc(2 + 0.5 * std::cos(tube), 0.5 * std::sin(tube), a0, a1, m);
  };
  // The tube circle at the angle phi about the axis, from tube angle b0 to b1.
  const auto tube_arc = [&](double phi, double b0, double b1, const core::Matrix4& m = core::Matrix4::identity()) {
    NurbsCurve unit = nurbs_circle_arc(b0, b1);
    for (auto& p : unit.control_points) p = Vector4{p.x * 0.5 + 2 * p.w, p.z, p.y * 0.5, p.w};
    return curve_transformed(curve_transformed(Curve{unit}, core::Matrix4::from_matrix3(core::rotation({0, 0, 1}, phi))), m);
  };
  struct Case {
    std::string name;
    Surface surface;
    Curve arc;
    // The entity's parameters of the front and the back.
    Point2 front, back;
  };
  const Case cases[] = {
      {"latitude", sphere, latitude(1.0, 2.5), {theta, 1.0}, {theta, 2.5}},
      {"latitude across the seam", sphere, latitude(5.5, 7.0), {theta, 5.5}, {theta, 7.0}},
      {"latitude clockwise", sphere, latitude(2.5, 1.0), {theta, 2.5}, {theta, 1.0}},
      {"half latitude from the seam", sphere, latitude(0, kPi), {theta, 0}, {theta, kPi}},
      {"half latitude clockwise to the seam", sphere, latitude(kPi, 0), {theta, kPi}, {theta, 0}},
      {"half latitude clockwise from the seam", sphere, latitude(turn, kPi), {theta, turn}, {theta, kPi}},
      {"southern latitude", sphere, z_arc(std::sin(2.5), std::cos(2.5), 1.0, 2.5), {2.5, 1.0}, {2.5, 2.5}},
      {"sphere swapped", sphere_swapped, latitude(1.0, 2.5), {1.0, theta}, {2.5, theta}},
      {"sphere placed", sphere_placed, latitude(1.0, 2.5, placed), {theta, 1.0}, {theta, 2.5}},
      {"around the tube", torus, around_tube(psi, 1.0, 2.5), {1.0, psi}, {2.5, psi}},
      {"outer equator across the seam", torus, around_tube(0, 5.5, 7.0), {5.5, 0}, {7.0, 0}},
      {"inner equator clockwise", torus, around_tube(kPi, 2.5, 1.0), {2.5, kPi}, {1.0, kPi}},
      {"below the tube's middle", torus, around_tube(4.0, 0, kPi), {0, 4.0}, {kPi, 4.0}},
      {"torus swapped", torus_swapped, around_tube(psi, 1.0, 2.5), {psi, 1.0}, {psi, 2.5}},
      {"torus placed", torus_placed, around_tube(psi, 1.0, 2.5, placed), {1.0, psi}, {2.5, psi}},
      {"tube circle on the seam", torus, tube_arc(0, 0.5, 2.0), {0, 0.5}, {0, 2.0}},
      {"tube circle across the tube's seam", torus, tube_arc(1.2, 5.5, 7.0), {1.2, 5.5}, {1.2, 7.0}},
      {"tube circle backwards", torus, tube_arc(4.0, 2.0, 0.5), {4.0, 2.0}, {4.0, 0.5}},
      {"tube circle swapped", torus_swapped, tube_arc(1.2, 0.5, 2.0), {0.5, 1.2}, {2.0, 1.2}},
      {"tube circle placed", torus_placed, tube_arc(1.2, 0.5, 2.0, placed), {1.2, 0.5}, {1.2, 2.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = project_curve_into_domain(c.arc, c.surface, 1e-3);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_NEAR((*r)[0].x, c.front.x, 1e-9);
    EXPECT_NEAR((*r)[0].y, c.front.y, 1e-9);
    EXPECT_NEAR((*r)[1].x, c.back.x, 1e-9);
    EXPECT_NEAR((*r)[1].y, c.back.y, 1e-9);
    expect_segment_on_arc(*r, c.surface, c.arc);
  }
}

TEST(DomainProjection, CoaxialArcsOnCurvedProfilesMatchTheSearchedCurve) {
  // About the axis of a surface of revolution whose profile is a spline (one
  // leaving its half-plane too), an open arc through a profile point is the
  // segment at that point's parameter, as the searched parameter curve of
  // the edge (five placed samples) gives it.
  const RevolutionSurface wavy{RevolvedCurve{Curve{test::wavy_profile()}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  RevolutionSurface swapped = wavy;
  swapped.orientation = false;
  const auto through = [&](const RevolutionSurface& s, double t, double a0, double a1) {
    const Point3 p = curve_subs(s.entity.curve, t);
    const double base = std::atan2(p.y, p.x);
    return z_arc(std::hypot(p.x, p.y), p.z, base + a0, base + a1);
  };
  struct Case {
    std::string name;
    RevolutionSurface surface;
    Curve arc;
  };
  const Case cases[] = {
      {"arc", wavy, through(wavy, 0.3, 1.0, 2.5)},
      {"arc across the seam", wavy, through(wavy, 0.6, 5.5, 7.0)},
      {"arc clockwise", wavy, through(wavy, 0.8, 2.5, 1.0)},
      {"swapped parameters", swapped, through(swapped, 0.3, 1.0, 3.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto closed = project_curve_into_domain(c.arc, c.surface, 1e-3);
    ASSERT_TRUE(closed.has_value());
    expect_segment_as_searched(*closed, c.surface, c.arc);
    expect_segment_on_arc(*closed, c.surface, c.arc);
  }
}

TEST(DomainProjection, ArcsOffCoaxialCirclesOfSpheresAndToriAreSampled) {
  // A sphere's meridian (not about the axis), an arc 2e-6 off the torus, a
  // tube circle 2e-6 too wide, and whole circles: each is sampled point by
  // point.
  const ToroidalSurface torus{Torus{{0, 0, 0}, 2, 0.5}};
  const SphericalSurface sphere{Sphere{{0, 0, 0}, 1}};
  NurbsCurve wide_tube = nurbs_circle_arc(0.5, 2.0);
  for (auto& p : wide_tube.control_points) p = Vector4{p.x * (0.5 + 2e-6) + 2 * p.w, p.z, p.y * (0.5 + 2e-6), p.w};
  NurbsCurve whole_tube = nurbs_circle_arc(0, 2 * kPi);
  for (auto& p : whole_tube.control_points) p = Vector4{p.x * 0.5 + 2 * p.w, p.z, p.y * 0.5, p.w};
  struct Case {
    std::string name;
    Surface surface;
    Curve arc;
  };
  const Case cases[] = {
      {"tube circle off the torus", torus, Curve{wide_tube}},
      {"whole tube circle", torus, Curve{whole_tube}},
      {"off the torus", torus, z_arc(2.5 + 2e-6, 0, 1.0, 2.5)},
      {"whole circle about the torus", torus, z_arc(2.5, 0, 0, 2 * kPi)},
      {"meridian", sphere, Curve{test::meridian_half_circle()}},
      {"whole latitude", sphere, z_arc(std::sin(1.0), std::cos(1.0), 0, 2 * kPi)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = project_curve_into_domain(c.arc, c.surface, 1e-3);
    ASSERT_TRUE(r.has_value());
    EXPECT_GT(r->size(), 2u);
    expect_on_curve(*r, c.surface, c.arc, 1e-5);
  }
}

TEST(DomainProjection, CurvesOffCoaxialCirclesAreNotPlacedInClosedForm) {
  // On the cylinder but not about its axis (a slanted section), and a circle
  // 2e-6 outside it: both are sampled point by point.
  const Curve slanted = curve_transformed(
      z_arc(1, 0, 0, 2 * kPi), core::Matrix4{{1, 0, 0.3, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0.5, 1}});
  const Curve wide = z_arc(1 + 2e-6, 0.5, 1.0, 2.5);
  for (const Curve& c : {slanted, wide}) {
    const auto r = project_curve_into_domain(c, unit_cylinder(), 1e-3);
    ASSERT_TRUE(r.has_value());
    EXPECT_GT(r->size(), 2u);
  }
}

TEST(DomainProjection, PointsOfCoaxialArcsAndWholeCirclesHaveTheirParametersInClosedForm) {
  // Asked of an arc's division points (front first), the same rule gives
  // each point's parameters: every one lifts onto its point, the angle runs
  // on continuously (a whole circle a full turn, either way), and an open
  // arc's ends are those of its segment. A point 2e-6 off the circle, or a
  // curve that is no arc, gets none.
  const RevolutionSurface wavy{RevolvedCurve{Curve{test::wavy_profile()}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  RevolutionSurface swapped = wavy;
  swapped.orientation = false;
  const Point3 p = curve_subs(wavy.entity.curve, 0.6);
  const double r = std::hypot(p.x, p.y);
  const double base = std::atan2(p.y, p.x);
  const double turn = 2 * kPi;
  struct Case {
    std::string name;
    Surface surface;
    Curve arc;
    // The angle's run from the front to the back.
    double sweep;
  };
  const Case cases[] = {
      {"cylinder arc across the seam", unit_cylinder(), z_arc(1, 0.5, 5.5, 7.0), 1.5},
      {"cylinder rim", unit_cylinder(), z_arc(1, -1, 0, turn), turn},
      {"cylinder circle clockwise", unit_cylinder(), z_arc(1, 0.5, turn, 0), -turn},
      {"profile arc clockwise", wavy, z_arc(r, p.z, base + 2.5, base + 1.0), -1.5},
      {"profile whole circle", wavy, z_arc(r, p.z, base, base + turn), turn},
      {"swapped whole circle", swapped, z_arc(r, p.z, base, base + turn), turn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [t0, t1] = nurbs_curve_parameter_range(std::get<NurbsCurve>(c.arc));
    std::vector<Point3> points;
    for (int i = 0; i <= 12; ++i) points.push_back(curve_subs(c.arc, t0 + (t1 - t0) * i / 12.0));
    const auto uvs = coaxial_arc_point_parameters(c.arc, c.surface, points);
    ASSERT_TRUE(uvs.has_value());
    ASSERT_EQ(uvs->size(), points.size());
    const bool angle_is_u = std::holds_alternative<RevolutionSurface>(static_cast<const Surface::variant&>(c.surface)) &&
                            !std::get<RevolutionSurface>(static_cast<const Surface::variant&>(c.surface)).orientation;
    const auto angle = [&](Point2 uv) { return angle_is_u ? uv.x : uv.y; };
    const auto fixed = [&](Point2 uv) { return angle_is_u ? uv.y : uv.x; };
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_LE(core::distance(surface_subs(c.surface, (*uvs)[i].x, (*uvs)[i].y), points[i]), 1e-9) << i;
      EXPECT_EQ(fixed((*uvs)[i]), fixed(uvs->front())) << i;
      if (i > 0) {
        const double step = angle((*uvs)[i]) - angle((*uvs)[i - 1]);
        EXPECT_GT(step * c.sweep, 0.0) << i;
        EXPECT_LT(std::abs(step), kPi / 2) << i;
      }
    }
    EXPECT_NEAR(angle(uvs->back()) - angle(uvs->front()), c.sweep, 1e-9);
    if (std::abs(c.sweep) < turn) {
      const auto ends = coaxial_arc_parameters(c.arc, c.surface);
      ASSERT_TRUE(ends.has_value());
      EXPECT_EQ(uvs->front().x, (*ends)[0].x);
      EXPECT_EQ(uvs->front().y, (*ends)[0].y);
      EXPECT_NEAR(uvs->back().x, (*ends)[1].x, 1e-12);
      EXPECT_NEAR(uvs->back().y, (*ends)[1].y, 1e-12);
    }
    std::vector<Point3> off = points;
    off[5] = off[5] + Vector3{0, 0, 2e-6};
    EXPECT_FALSE(coaxial_arc_point_parameters(c.arc, c.surface, off).has_value());
  }
  const std::vector<Point3> ends{{1, 0, 0.5}, {0, 1, 0.5}};
  EXPECT_FALSE(coaxial_arc_point_parameters(Curve{Line{ends[0], ends[1]}}, unit_cylinder(), ends).has_value());
}

TEST(DomainProjection, MarkedWhereThePointsRunOnFromTheFront) {
  // The marked projection gives the same points as the plain one, and marks
  // the ways whose back is where the curve ends (an arc about the axis in
  // closed form, a curve in the surface's own parameters, an intersection
  // curve's boundary on it); the ends of a net boundary or of a sampled
  // edge are found on their own, and a closed direction may put them at
  // either end of its period.
  const RevolutionSurface wavy{RevolvedCurve{Curve{test::wavy_profile()}, Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const Point3 at = curve_subs(wavy.entity.curve, 0.3);
  const Surface plane = xy_plane();
  const Curve leader = Line{{0.2, 0, 0}, {0.8, 0, 0}};
  const Curve crossing = IntersectionCurve{Box<Surface>(plane), Box<Surface>(Surface{Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}),
                                           Box<Curve>(leader), ParameterCurve{Line2D{{0.2, 0}, {0.8, 0}}, Box<Surface>(plane)},
                                           std::nullopt};
  struct Case {
    std::string name;
    Curve curve;
    Surface surface;
    bool continuous;
  };
  const Case cases[] = {
      {"arc about the axis", z_arc(std::hypot(at.x, at.y), at.z, 1.0, 5.5), wavy, true},
      {"own parameter curve", ParameterCurve{Line2D{{0.1, 1.0}, {0.7, 6.0}}, Box<Surface>(Surface{wavy})}, wavy, true},
      {"boundary of an intersection", crossing, plane, true},
      {"profile on the net's boundary", test::wavy_profile(), wavy, false},
      {"line on a plane", Line{{0, 0, 0}, {1, 2, 0}}, plane, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marked = curve_domain_polyline(c.curve, c.surface, 1e-3);
    const auto plain = project_curve_into_domain(c.curve, c.surface, 1e-3);
    ASSERT_TRUE(marked.has_value());
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(marked->points, *plain);
    EXPECT_EQ(marked->continuous, c.continuous);
  }
  // The profile itself lies on the net's boundaries at angle 0 and at a
  // full turn: the first, at 0, places it, over the profile's range.
  const auto [ta, tb] = bspline_curve_parameter_range(test::wavy_profile());
  const auto meridian = curve_domain_polyline(test::wavy_profile(), wavy, 1e-3);
  ASSERT_TRUE(meridian.has_value());
  ASSERT_EQ(meridian->points.size(), 2u);
  EXPECT_NEAR(meridian->points[0].x, ta, 1e-12);
  EXPECT_NEAR(meridian->points[1].x, tb, 1e-12);
  EXPECT_EQ(meridian->points[0].y, 0.0);
  EXPECT_EQ(meridian->points[1].y, 0.0);
}

TEST(DomainProjection, TraceLine) {
  projection_counters() = {};
  const ProjectionDomain none{};
  EXPECT_EQ(projection_chain_line(3, std::nullopt, xy_plane(), none),
            "[proj-chain] order=nearest-first kind=plane samples=3 ok=false points=0 a0=0 a1=0 a2=0 a3=0 rejected=0 "
            "fallback=0 none=0 solves=0 nonfinite=0 dom_u=none dom_v=none u=[NaN,NaN] v=[NaN,NaN] "
            "digest=0xcbf29ce484222325");
  projection_counters() = {};
  projection_counters().a0 = 2;
  projection_counters().solves = 2;
  const ProjectionDomain d{std::pair{0.0, 2 * kPi}, std::pair{-1.0, 2.0}, 2 * kPi, std::nullopt};
  const std::vector<Point2> pts{{0.5, 1.0}, {0.25, NAN}};
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const Point2& p : pts) {
    h = (h ^ std::bit_cast<std::uint64_t>(p.x)) * 0x100000001b3ULL;
    h = (h ^ std::bit_cast<std::uint64_t>(p.y)) * 0x100000001b3ULL;
  }
  EXPECT_EQ(projection_chain_line(2, pts, unit_cylinder(), d),
            "[proj-chain] order=nearest-first kind=revolution samples=2 ok=true points=2 a0=2 a1=0 a2=0 a3=0 "
            "rejected=0 fallback=0 none=0 solves=2 nonfinite=0 dom_u=[0.000000000,6.283185307]p6.283185307 "
            "dom_v=[-1.000000000,2.000000000] u=[0.250000000,0.500000000] v=[1.000000000,1.000000000] digest=" +
                fmt::format("{:#018x}", h));
  projection_counters() = {};
}

}  // namespace
}  // namespace lv::geometry
