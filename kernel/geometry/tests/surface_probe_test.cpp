// The normal with its degenerate-point fallback, and the point probes of
// the blend operations.

#include "kernel/geometry/surface_probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using lv::core::kPi;

Surface unit_sphere() { return SphericalSurface{Sphere{{0, 0, 0}, 1.0}, core::Matrix4::identity(), true}; }

// S(u, v) = u (1, v, 0): the row at u = 0 collapses to the origin.
Surface collapsed_patch() {
  return bspline_surface_new_or_panic<core::Point3>({KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 1, 1}}},
                                                    {{{0, 0, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}});
}

Surface plane_xy() { return Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }

TEST(SurfaceNormalInAdapter, RegularAndDegeneratePoints) {
  const Surface s = unit_sphere();
  // Regular: the kind's own normal.
  const auto n = surface_normal_in_adapter(s, 1.0, 2.0);
  ASSERT_TRUE(n);
  EXPECT_TRUE(core::near(*n, surface_normal(s, 1.0, 2.0)));
  // At the pole S_v vanishes: the ring of nudged normals, tilted from the
  // pole normal by about half the u step.
  const auto pole = surface_normal_in_adapter(s, 0.0, 1.0);
  ASSERT_TRUE(pole);
  EXPECT_NEAR(core::magnitude(*pole), 1.0, 1e-12);
  const double tilt = std::acos(std::min(1.0, pole->z));
  EXPECT_GT(tilt, 1e-4);
  EXPECT_LT(tilt, 2.5e-4);
  // A collapsed boundary of a B-spline patch gets the normal of its neighbourhood.
  const auto apex = surface_normal_in_adapter(collapsed_patch(), 0.0, 0.5);
  ASSERT_TRUE(apex);
  EXPECT_TRUE(core::near(*apex, core::Vector3{0, 0, 1}));
  // Parallel span vectors: no usable normal anywhere.
  EXPECT_FALSE(surface_normal_in_adapter(Plane{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0.5, 0.5));
}

// A quarter of the cylinder of radius 4 about the z axis, z from 0 to 12,
// as a rational surface (the circle arc across u, a line along v).
NurbsSurface quarter_cylinder() {
  const NurbsCurve arc = nurbs_circle_arc(0.0, std::numbers::pi / 2);
  NurbsSurface s{{arc.knot_vec, KnotVec{{0, 0, 1, 1}}}, {}};
  for (const core::Vector4& p : arc.control_points) {
    s.control_points.push_back({{4 * p.x, 4 * p.y, 0, p.w}, {4 * p.x, 4 * p.y, 12 * p.w, p.w}});
  }
  return s;
}

// The collapsed patch with weights: its row at u = 0 is one point.
NurbsSurface collapsed_rational_patch() {
  return NurbsSurface{{KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 1, 1}}},
                      {{{0, 0, 0, 1}, {0, 0, 0, 2}}, {{1.5, 0, 0, 1.5}, {0.5, 0.5, 0, 0.5}}}};
}

bool same_bits(const core::Vector3& a, const core::Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The partials, point and normal read from one pass are those of the
// separate evaluations, bit for bit, at knots, ends and between them.
TEST(SurfaceNormalInAdapter, OnePassGivesTheSeparateAnswers) {
  struct Case {
    std::string name;
    Surface surface;
  };
  const std::vector<Case> cases = {
      {"wavy", test::wavy_nurbs()},
      {"quarter cylinder", quarter_cylinder()},
      {"collapsed", collapsed_rational_patch()},
      {"sphere", unit_sphere()}};
  const double params[] = {0.0, 0.13, 0.4, 0.5, 0.77, 1.0};
  for (const auto& c : cases) {
    for (const double u : params) {
      for (const double v : params) {
        SCOPED_TRACE(testing::Message() << c.name << " u=" << u << " v=" << v);
        const SurfaceFirstDerivatives d = surface_first_ders(c.surface, u, v);
        EXPECT_TRUE(same_bits(d.su, surface_uder(c.surface, u, v)));
        EXPECT_TRUE(same_bits(d.sv, surface_vder(c.surface, u, v)));
        const auto normal = surface_normal_in_adapter(c.surface, u, v);
        const auto sample = surface_point_normal_in_adapter(c.surface, u, v);
        ASSERT_EQ(normal.has_value(), sample.has_value());
        if (!normal) continue;
        EXPECT_TRUE(same_bits(core::to_vector(sample->first), core::to_vector(surface_subs(c.surface, u, v))));
        EXPECT_TRUE(same_bits(sample->second, *normal));
        if (c.name != "sphere" && (c.name != "collapsed" || u > 0.0)) {
          // A regular point: the kind's own normal, made unit.
          const core::Vector3 n = surface_normal(c.surface, u, v);
          EXPECT_TRUE(same_bits(*normal, n / core::magnitude(n)));
        }
      }
    }
  }
  // The collapsed row's normal is its neighbourhood's.
  const auto apex = surface_normal_in_adapter(collapsed_rational_patch(), 0.0, 0.5);
  ASSERT_TRUE(apex);
  EXPECT_TRUE(core::near(*apex, core::Vector3{0, 0, 1}));
}

TEST(SurfaceProbes, FaceNormalAtPoint) {
  const Surface s = unit_sphere();
  struct Case {
    std::string name;
    core::Point3 p;
    bool orientation;
    std::optional<core::Vector3> want;
  };
  const std::vector<Case> cases = {
      // A point well off the face still gets the normal at its nearest point.
      {"outward", {0, -2, 0}, true, core::Vector3{0, -1, 0}},
      {"reversed face", {0, -2, 0}, false, core::Vector3{0, 1, 0}},
      {"inside", {0.3, 0, 0}, true, core::Vector3{1, 0, 0}},
      // The search fails at the pole start.
      {"on the axis", {0, 0, 3}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = face_normal_at_point(c.p, s, c.orientation);
    ASSERT_EQ(n.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_TRUE(core::near(*n, *c.want));
    }
  }
  EXPECT_FALSE(face_normal_at_point({0, 0, 0.5}, collapsed_patch(), true));
}

TEST(SurfaceProbes, SurfacesAgreeAtSamples) {
  const Curve line{Line{{0.1, 0.2, 0}, {0.9, 0.7, 0}}};
  const double tol = 1e-4;
  const double tilt = 0.01 * kPi / 180;  // 0.01 degrees, more than the 0.0026 allowed
  const Surface tilted = Plane{{0, 0, 0}, {1, 0, 0}, {0, std::cos(tilt), std::sin(tilt)}};
  const Curve near_line{Line{{0.1, 0.2, 9.9e-4}, {0.9, 0.7, 9.9e-4}}};
  const Curve far_line{Line{{0.1, 0.2, 1.01e-3}, {0.9, 0.7, 1.01e-3}}};
  struct Case {
    std::string name;
    const Curve* curve;
    Surface b;
    bool want;
  };
  const std::vector<Case> cases = {
      {"same plane", &line, plane_xy(), true},
      {"opposite orientation", &line, surface_inverted(plane_xy()), false},
      {"tilted", &line, tilted, false},
      {"within 10 tol", &near_line, plane_xy(), true},
      {"beyond 10 tol", &far_line, plane_xy(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t k = 0; k <= 4; ++k) {
      for (const bool place_poles : {false, true}) {
        EXPECT_EQ(surfaces_agree_at_sample(*c.curve, {0, 1}, plane_xy(), c.b, tol, k, place_poles), c.want)
            << "k=" << k;
      }
    }
  }
}

// A meridian of two copies of a ball in a turned frame, from its equator to
// its north pole: the foot point search places the pole itself (the last
// sample) as it places the others, so every sample agrees whether or not the
// point inversion may place poles, and a ball of another radius agrees
// nowhere.
TEST(SurfaceProbes, SurfacesAgreeAtAPoleWhenPolesArePlaced) {
  const core::Vector3 e1{0.97313231087452, -0.17847985578033226, -0.14545943287613952};
  const core::Vector3 e2{0.12151319666219713, 0.9347168974015164, -0.33397434744156185};
  const core::Vector3 e3{0.19557108316146984, 0.30732598782516696, 0.9312908721974755};
  const core::Matrix4 frame{core::extend(e1, 0.0), core::extend(e2, 0.0), core::extend(e3, 0.0), {0.0, 0.0, 0.0, 1.0}};
  const Surface ball = SphericalSurface{Sphere{{0, 0, 0}, 10}, frame, true};
  const Surface larger = SphericalSurface{Sphere{{0, 0, 0}, 10.5}, frame, true};
  const Curve meridian{conic_arc_nurbs({0, 0, 0}, e1 * 10.0, e3 * 10.0, 0.0, kPi / 2.0)};
  const auto range = curve_range_tuple(meridian);
  ASSERT_LT(core::distance(curve_subs(meridian, range.second), core::Point3{0, 0, 0} + e3 * 10.0), 1e-12);
  for (std::size_t k = 0; k <= 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(surfaces_agree_at_sample(meridian, range, ball, ball, 1e-9, k, false));
    EXPECT_TRUE(surfaces_agree_at_sample(meridian, range, ball, ball, 1e-9, k, true));
    EXPECT_FALSE(surfaces_agree_at_sample(meridian, range, larger, ball, 1e-9, k, true));
  }
}

TEST(SurfaceProbes, EdgeCurveTangent) {
  const Curve line{Line{{0, 0, 0}, {2, 1, 0}}};
  for (const double h : {1e-3, 0.5}) EXPECT_TRUE(core::near(edge_curve_tangent(line, 0.3, h), core::Vector3{2, 1, 0}));
  const Surface xz = Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  // The difference quotient of the curve's own points over [t - h, t + h]
  // within the range [0, 1].
  const auto quotient = [](const Curve& c, double t, double h) {
    const double lo = std::max(t - h, 0.0);
    const double hi = std::min(t + h, 1.0);
    return (curve_subs(c, hi) - curve_subs(c, lo)) / (hi - lo);
  };
  // A leader that runs askew of the planes' common line (the x axis): the
  // difference is projected onto the line, one-sided at the ends.
  const Curve cut{IntersectionCurve{plane_xy(), xz, Curve{Line{{0, 0, 0}, {1, 0.5, 0}}}, std::nullopt, std::nullopt}};
  for (const double t : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(t);
    const core::Vector3 q = quotient(cut, t, 0.1);
    const core::Vector3 got = edge_curve_tangent(cut, t, 0.1);
    EXPECT_NEAR(got.x, q.x, 1e-12);
    EXPECT_NEAR(got.y, 0.0, 1e-12);
    EXPECT_NEAR(got.z, 0.0, 1e-12);
  }
  // Tangent surfaces: the unprojected difference.
  const Curve touching{
      IntersectionCurve{plane_xy(), plane_xy(), Curve{Line{{0, 0, 0}, {1, 0.5, 0}}}, std::nullopt, std::nullopt}};
  const core::Vector3 q = quotient(touching, 0.5, 0.1);
  const core::Vector3 got = edge_curve_tangent(touching, 0.5, 0.1);
  EXPECT_EQ(got.x, q.x);
  EXPECT_EQ(got.y, q.y);
  EXPECT_EQ(got.z, q.z);
}

}  // namespace
}  // namespace lv::geometry
