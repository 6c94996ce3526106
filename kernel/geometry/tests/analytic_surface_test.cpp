#include "kernel/geometry/analytic_surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Matrix4;
using core::Point3;
using core::Vector3;
using core::Vector4;

using lv::core::kPi;

TEST(AnalyticSurface, PlaneThroughPoints) {
  struct Case {
    std::vector<Point3> points;
    bool plane;
  };
  const Case cases[] = {
      {{}, false},
      {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, false},
      {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, false},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 2e-6}}, false},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 5e-7}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(plane_through_points(c.points).has_value(), c.plane) << c.points.size();
  // p and q are the first spanning points scanning from the start.
  const auto p = plane_through_points(std::vector<Point3>{{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {0, 1, 0}});
  EXPECT_EQ(*p, (Plane{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}}));
}

// The same points shrunk are read as the points themselves: below unit
// size the bounds are taken at the points' extent (above it they stay
// lengths). A plate's face
// 0.0015 x 0.00045 spanned an area under 1e-6 and read as no plane (a
// blend's clearance test then skipped it); a square 1e-4 across bent by a
// hundredth of its size read as flat within 1e-6.
TEST(AnalyticSurface, PlaneThroughPointsJudgesSmallPointsAtTheirOwnSize) {
  struct Case {
    std::vector<Point3> points;
    bool plane;
  };
  const Case cases[] = {
      {{{0, 0, 0}, {1.5, 0, 0}, {0, 0.45, 0}, {1.5, 0.45, 0}}, true},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.01}}, false},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 5e-7}}, true},
      {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, false},
  };
  for (const double s : {1e-4, 1e-3, 1.0}) {
    for (const auto& c : cases) {
      std::vector<Point3> points;
      for (const Point3& x : c.points) points.push_back(Point3{x.x * s, x.y * s, x.z * s});
      EXPECT_EQ(plane_through_points(points).has_value(), c.plane) << "scale " << s << ", " << c.points.size();
    }
  }
}

NurbsSurface patch(bool flip) {
  // Flat in z = 0; exchanging the net's directions reverses S_u x S_v.
  NurbsSurface s = bspline_surface_to_nurbs(test::wavy_bspline());
  for (auto& row : s.control_points) {
    for (auto& h : row) h.z = 0;
  }
  if (flip) bspline_surface_swap_axes(s);
  return s;
}

TEST(AnalyticSurface, FlatPatchesGivePlanesAlongTheirNormal) {
  for (const bool flip : {false, true}) {
    const NurbsSurface s = patch(flip);
    const auto a = nurbs_surface_to_analytic(s);
    ASSERT_TRUE(a.has_value());
    const Plane& pl = std::get<Plane>(*a);
    const Vector3 n = core::cross(pl.p - pl.o, pl.q - pl.o);
    EXPECT_GT(core::dot(n, surface_normal(Surface{s}, 0.5, 0.5)), 0) << flip;
    // The same through the B-spline kind (no weights).
    BsplineSurface<Point3> b{s.knot_vecs, {}};
    for (const auto& row : s.control_points) {
      std::vector<Point3> r;
      for (const auto& h : row) r.push_back(core::to_point(h.truncate()));
      b.control_points.push_back(r);
    }
    const auto ab = surface_to_analytic(b);
    ASSERT_TRUE(ab.has_value());
    EXPECT_EQ(std::get<Plane>(*ab), pl);
  }
  // A zero weight: nothing, even though the net is flat.
  NurbsSurface z = patch(false);
  z.control_points[1][1].w = 0;
  EXPECT_FALSE(nurbs_surface_to_analytic(z).has_value());
  // Non-flat B-spline: nothing, even when straight in one direction.
  EXPECT_FALSE(surface_to_analytic(test::wavy_bspline()).has_value());
  EXPECT_EQ(std::get<Plane>(*surface_to_analytic(test::plane_surface())), std::get<Plane>(test::plane_surface()));
}

NurbsSurface extruded(double wobble, bool along_u) {
  // Degree 1 in v, rows differing by (0, 0, 2) plus a wobble in the 3rd row.
  std::vector<std::vector<Vector4>> net;
  for (int i = 0; i < 4; ++i) {
    const double w = 1.0 + 0.25 * i;
    const Vector3 base{double(i), std::sin(double(i)), 0};
    const Vector3 top = base + Vector3{0, i == 2 ? wobble : 0.0, 2};
    net.push_back({core::extend(base * w, w), core::extend(top * w, w)});
  }
  NurbsSurface s{{KnotVec{{0, 0, 0, 0.5, 1, 1, 1}}, KnotVec{{0, 0, 1, 1}}}, net};
  if (along_u) bspline_surface_swap_axes(s);
  return s;
}

TEST(AnalyticSurface, Extrusions) {
  const auto v = nurbs_surface_to_analytic(extruded(0, false));
  ASSERT_TRUE(v.has_value());
  const auto& ev = std::get<Extrusion>(*v);
  EXPECT_TRUE(ev.extruded_along_v);
  EXPECT_FALSE(ev.extruded_along_u);
  EXPECT_EQ(ev.curve_range, (std::pair{0.0, 1.0}));
  EXPECT_TRUE(core::near(ev.vector, {0, 0, 2}));
  EXPECT_EQ(ev.curve.control_points.size(), 4U);
  const auto u = nurbs_surface_to_analytic(extruded(0, true));
  ASSERT_TRUE(u.has_value());
  EXPECT_TRUE(std::get<Extrusion>(*u).extruded_along_u);
  EXPECT_EQ(std::get<Extrusion>(*u).curve.knot_vec, extruded(0, false).knot_vecs.first);
  // Deviations of 2e-4 fail the 1e-8 squared test; 5e-5 pass.
  EXPECT_FALSE(nurbs_surface_to_analytic(extruded(2e-4, false)).has_value());
  EXPECT_TRUE(nurbs_surface_to_analytic(extruded(5e-5, false)).has_value());
}

Surface half_sphere_revolution(Matrix4 m, bool orientation, double radius = 10) {
  Curve meridian = test::meridian_half_circle();
  curve_transform_in_place(meridian, Matrix4::from_scale(radius));
  return test::revolution_of(std::move(meridian), m, orientation);
}

TEST(AnalyticSurface, SpheresAmongRevolutions) {
  const auto s = surface_to_analytic(half_sphere_revolution(Matrix4::identity(), true));
  ASSERT_TRUE(s.has_value());
  const auto& rs = std::get<RevolvedSphere>(*s);
  EXPECT_NEAR(rs.radius, 10, 1e-12);
  EXPECT_TRUE(core::near(rs.center, {0, 0, 0}));
  EXPECT_TRUE(core::near(rs.axis, {0, 0, 1}));
  EXPECT_EQ(rs.angle_range, (std::pair{0.0, 2 * kPi}));
  EXPECT_TRUE(core::near(rs.reference, {1, 0, 0}));

  EXPECT_FALSE(surface_to_analytic(half_sphere_revolution(Matrix4::identity(), false)).has_value());
  Matrix4 scaled = Matrix4::from_scale(2);
  scaled.w = {1, 2, 3, 1};
  const auto big = surface_to_analytic(half_sphere_revolution(scaled, true));
  ASSERT_TRUE(big.has_value());
  EXPECT_NEAR(std::get<RevolvedSphere>(*big).radius, 20, 1e-11);
  EXPECT_TRUE(core::near(std::get<RevolvedSphere>(*big).center, {1, 2, 3}));
  EXPECT_FALSE(surface_to_analytic(half_sphere_revolution(Matrix4::from_nonuniform_scale(2, 1, 1), true)));
  // A profile in one plane perpendicular to the axis, and a cylinder.
  EXPECT_FALSE(surface_to_analytic(test::revolution_of(Line{{1, 0, 0}, {2, 0, 0}})).has_value());
  EXPECT_FALSE(surface_to_analytic(test::revolution_of(Line{{1, 0, 0}, {1, 0, 2}})).has_value());
  EXPECT_FALSE(surface_to_analytic(SphericalSurface{Sphere{{0, 0, 0}, 1}}).has_value());
  EXPECT_FALSE(surface_to_analytic(ToroidalSurface{Torus{{0, 0, 0}, 3, 1}}).has_value());
}

// The plane alone is what the full recognition gives where that is a plane,
// and nothing where it is another form or none.
TEST(AnalyticSurface, SurfacePlaneIsThePlaneOfTheFullForm) {
  NurbsSurface zero_weight = patch(false);
  zero_weight.control_points[1][1].w = 0;
  BsplineSurface<Point3> flat_polynomial{patch(true).knot_vecs, {}};
  for (const auto& row : patch(true).control_points) {
    std::vector<Point3> r;
    for (const auto& h : row) r.push_back(core::to_point(h.truncate()));
    flat_polynomial.control_points.push_back(r);
  }
  struct Case {
    const char* name;
    Surface surface;
    bool plane;
  };
  const Case cases[] = {
      {"plane", test::plane_surface(), true},
      {"flat patch", Surface{patch(false)}, true},
      {"flat patch, axes swapped", Surface{patch(true)}, true},
      {"flat polynomial patch", Surface{flat_polynomial}, true},
      {"zero weight", Surface{zero_weight}, false},
      {"wavy polynomial patch", test::wavy_bspline(), false},
      {"extrusion along v", Surface{extruded(0, false)}, false},
      {"extrusion along u", Surface{extruded(0, true)}, false},
      {"revolved sphere", half_sphere_revolution(Matrix4::identity(), true), false},
      {"sphere", SphericalSurface{Sphere{{0, 0, 0}, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto form = surface_to_analytic(c.surface);
    const Plane* full = form ? std::get_if<Plane>(&*form) : nullptr;
    const auto plane = surface_plane(c.surface);
    ASSERT_EQ(plane.has_value(), c.plane);
    ASSERT_EQ(full != nullptr, c.plane);
    if (plane) {
      EXPECT_EQ(*plane, *full);
    }
  }
  // A record the evaluation refuses is refused the same way by both.
  NurbsSurface empty = patch(false);
  empty.control_points.clear();
  const std::string expected = testing_support::fault_text([&] { (void)surface_to_analytic(Surface{empty}); });
  EXPECT_NE(expected, "no fault");
  EXPECT_EQ(testing_support::fault_text([&] { (void)surface_plane(Surface{empty}); }), expected);
}

}  // namespace
}  // namespace lv::geometry
