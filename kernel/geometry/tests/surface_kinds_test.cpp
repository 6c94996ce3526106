#include "kernel/geometry/surface_kinds.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/tests/geometry_expect.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"

namespace lv::geometry {
namespace {

using core::Matrix4;
using core::Point3;
using core::Vector3;
using test::meridian_half_circle;
using test::revolution_of;
using test::skew_placement;
using test::wavy_bspline;
using test::wavy_nurbs;
using test::wavy_profile;

using lv::core::kPi;

using test::expect_near;

struct KindCase {
  std::string name;
  Surface surface;
  std::vector<std::pair<double, double>> params;
};

std::vector<KindCase> kind_cases() {
  std::vector<KindCase> cases;
  cases.push_back({"plane", test::plane_surface(), {{0.2, 0.7}, {1.5, -0.5}}});
  cases.push_back({"bspline", wavy_bspline(), {{0.3, 0.2}, {0.71, 0.55}, {0.05, 0.95}}});
  cases.push_back({"nurbs", wavy_nurbs(), {{0.3, 0.2}, {0.71, 0.55}, {0.05, 0.95}}});
  cases.push_back({"revolution", revolution_of(wavy_profile()), {{0.3, 0.4}, {0.8, 5.0}}});
  cases.push_back({"revolution placed and flipped", revolution_of(wavy_profile(), skew_placement(), false),
                   {{0.4, 0.3}, {5.0, 0.8}}});
  cases.push_back({"revolution of a rational arc", revolution_of(meridian_half_circle()), {{0.3, 0.4}, {0.85, 2.5}}});
  cases.push_back({"revolution of a line placed", revolution_of(Line{{0.5, 0, 0}, {1.5, 0, 2}}, skew_placement()),
                   {{0.3, 0.4}, {0.9, 4.0}}});
  cases.push_back({"tspline", test::tspline_grid(5, 0.25), {{0.4, 0.55}, {0.6, 0.35}}});
  cases.push_back({"sphere", SphericalSurface{Sphere{{1, 2, 3}, 2.5}}, {{0.4, 1.1}, {2.0, 4.0}}});
  cases.push_back({"sphere placed and flipped", SphericalSurface{Sphere{{1, 2, 3}, 2.5}, skew_placement(), false},
                   {{1.1, 0.4}, {4.0, 2.0}}});
  cases.push_back({"torus", ToroidalSurface{Torus{{0, 1, 0}, 3, 1}}, {{0.3, 0.9}, {4.0, 2.5}}});
  cases.push_back({"spindle torus placed", ToroidalSurface{Torus{{0, 1, 0}, 1, 3}, skew_placement(), true},
                   {{0.3, 0.9}, {4.0, 2.5}}});
  return cases;
}

// Point, first and second partials against central differences of the
// point, the derivative array against the single partials, and the normal
// against the normalised cross product of the first partials.
TEST(SurfaceKinds, DerivativesMatchCentralDifferencesForEveryKind) {
  constexpr double h = 1e-4;
  for (const auto& c : kind_cases()) {
    for (const auto& [u, v] : c.params) {
      SCOPED_TRACE(c.name + " at (" + std::to_string(u) + ", " + std::to_string(v) + ")");
      const Surface& s = c.surface;
      const auto p = [&](double du, double dv) { return core::to_vector(surface_subs(s, u + du, v + dv)); };
      const Vector3 p0 = p(0, 0);
      EXPECT_EQ(surface_der_mn(s, 0, 0, u, v), p0) << "der_mn(0, 0) is the point";

      const Vector3 su = surface_uder(s, u, v);
      const Vector3 sv = surface_vder(s, u, v);
      expect_near(su, (p(h, 0) - p(-h, 0)) / (2 * h), 1e-6, "S_u");
      expect_near(sv, (p(0, h) - p(0, -h)) / (2 * h), 1e-6, "S_v");
      expect_near(surface_uuder(s, u, v), (p(h, 0) - p0 * 2.0 + p(-h, 0)) / (h * h), 1e-4, "S_uu");
      expect_near(surface_vvder(s, u, v), (p(0, h) - p0 * 2.0 + p(0, -h)) / (h * h), 1e-4, "S_vv");
      expect_near(surface_uvder(s, u, v), (p(h, h) - p(h, -h) - p(-h, h) + p(-h, -h)) / (4 * h * h), 1e-4, "S_uv");

      const auto ders = surface_ders(s, 3, u, v);
      for (std::size_t i = 0; i <= 3; ++i) {
        for (std::size_t j = 0; i + j <= 3; ++j) {
          expect_near(ders.at(i, j), surface_der_mn(s, i, j, u, v), 1e-12,
                      "array entry " + std::to_string(i) + "," + std::to_string(j));
        }
      }
      expect_near(surface_normal(s, u, v), core::normalize(core::cross(su, sv)), 1e-12, "normal");
    }
  }
}

// Every kind fills its derivative array from one shared evaluation (basis
// values, sines and cosines, profile derivatives); the slots are bit for bit
// the separate partials, for orders beyond the degrees too.
TEST(SurfaceKinds, DerivativeArraysAreTheSeparatePartialsExactly) {
  for (const auto& c : kind_cases()) {
    for (const auto& [u, v] : c.params) {
      // The point is the (0, 0) partial, bit for bit (a ball's and a ring's
      // are formed on a path of their own).
      EXPECT_EQ(core::to_vector(surface_subs(c.surface, u, v)), surface_der_mn(c.surface, 0, 0, u, v)) << c.name;
      for (std::size_t n = 0; n <= 4; ++n) {
        SCOPED_TRACE(c.name + " at (" + std::to_string(u) + ", " + std::to_string(v) + ") order " +
                     std::to_string(n));
        const auto ders = surface_ders(c.surface, n, u, v);
        ASSERT_EQ(ders.max_order, n);
        for (std::size_t i = 0; i <= n; ++i) {
          for (std::size_t j = 0; i + j <= n; ++j) {
            EXPECT_EQ(ders.at(i, j), surface_der_mn(c.surface, i, j, u, v)) << "slot " << i << "," << j;
          }
        }
      }
    }
  }
}

TEST(SurfaceKinds, WorkedPointsAndDerivatives) {
  const Surface plane = test::plane_surface();
  EXPECT_EQ(surface_subs(plane, 0.5, 1), (Point3{1, 3, 0}));
  EXPECT_EQ(surface_subs(surface_inverted(plane), 0.5, 1), (Point3{2, 1.5, 0}));
  EXPECT_EQ(surface_subs(surface_inverted(plane), 1, 0.5), (Point3{1, 3, 0}));
  EXPECT_EQ(surface_der_mn(plane, 2, 0, 0.3, 0.3), Vector3{});

  const Surface sphere = SphericalSurface{Sphere{{0, 0, 0}, 2}};
  expect_near(surface_subs(sphere, 0, 1.3), {0, 0, 2}, 1e-15, "north pole");
  expect_near(surface_subs(sphere, kPi / 2, 0), {2, 0, 0}, 1e-15, "equator");
  expect_near(surface_uder(sphere, kPi / 2, 0), {0, 0, -2}, 1e-15, "polar derivative");
  expect_near(surface_vder(sphere, kPi / 2, 0), {0, 2, 0}, 1e-15, "azimuth derivative");
  const Surface flipped = SphericalSurface{Sphere{{0, 0, 0}, 2}, Matrix4::identity(), false};
  expect_near(surface_uder(flipped, 0, kPi / 2), {0, 2, 0}, 1e-15, "flipped u");
  expect_near(surface_vder(flipped, 0, kPi / 2), {0, 0, -2}, 1e-15, "flipped v");

  const Surface torus = ToroidalSurface{Torus{{0, 0, 0}, 3, 1}};
  EXPECT_EQ(surface_subs(torus, 0, 0), (Point3{4, 0, 0}));
  expect_near(surface_subs(torus, 0, kPi / 2), {3, 0, 1}, 1e-15, "torus top");
  expect_near(surface_uder(torus, 0, 0), {0, 4, 0}, 0, "torus S_u");
  expect_near(surface_vder(torus, 0, 0), {0, 0, 1}, 0, "torus S_v");
  expect_near(surface_uuder(torus, 0, 0), {-4, 0, 0}, 0, "torus S_uu");
  expect_near(surface_uvder(torus, 0, 0), {}, 0, "torus S_uv");
  expect_near(surface_vvder(torus, 0, 0), {-1, 0, 0}, 0, "torus S_vv");

  // A NURBS surface with unit weights has the B-spline's partials, also past
  // the fixed-size grid of the rational rule.
  const auto b = wavy_bspline();
  const Surface bs = b;
  const Surface ns = bspline_surface_to_nurbs(b);
  const auto ba = surface_ders(bs, 8, 0.4, 0.6);
  const auto na = surface_ders(ns, 8, 0.4, 0.6);
  for (std::size_t i = 0; i <= 8; ++i) {
    for (std::size_t j = 0; i + j <= 8; ++j) expect_near(na.at(i, j), ba.at(i, j), 1e-9, "unit-weight NURBS");
  }
}

TEST(SurfaceKinds, PoleBranchesOfRevolutionAndTorusNormals) {
  // The unit sphere as a revolved meridian: the normal is the radial
  // direction everywhere, also at both poles where S_u x S_v vanishes.
  const Surface sphere = revolution_of(meridian_half_circle());
  const auto [t0, t1] = curve_range_tuple(Curve{meridian_half_circle()});
  for (const double theta : {0.0, 1.0, 4.0}) {
    expect_near(surface_normal(sphere, t0, theta), {0, 0, 1}, 1e-14, "north pole");
    expect_near(surface_normal(sphere, t1, theta), {0, 0, -1}, 1e-14, "south pole");
    // Just inside the range the pole branch still answers (the meridian's own
    // normal there, within the 1e-7 step from the pole).
    expect_near(surface_normal(sphere, t0 + 1e-7, theta), {0, 0, 1}, 1e-6, "pole branch just inside");
    const Point3 p = surface_subs(sphere, 0.3, theta);
    expect_near(surface_normal(sphere, 0.3, theta), core::to_vector(p), 1e-12, "radial");
  }
  // A cone with its apex on the axis: the apex normal does not depend on the
  // angle; the orientation flag negates the exchanged normal.
  const Surface cone = revolution_of(Line{{0, 0, 1}, {1, 0, 0}});
  expect_near(surface_normal(cone, 0, 0.3), surface_normal(cone, 0, 0), 0, "apex");
  expect_near(surface_normal(cone, 0, 0), core::normalize(Vector3{1, 0, 1}), 1e-15, "apex normal");
  const Surface cone_flipped = revolution_of(Line{{0, 0, 1}, {1, 0, 0}}, Matrix4::identity(), false);
  expect_near(surface_normal(cone_flipped, 0.3, 0.5), -surface_normal(cone, 0.5, 0.3), 1e-15, "flipped cone");

  // A cylinder profile running along +z has its normal towards the axis.
  const Surface cylinder = revolution_of(Line{{1, 0, 0}, {1, 0, 1}});
  expect_near(surface_normal(cylinder, 0.5, 0), {-1, 0, 0}, 1e-15, "cylinder");

  // Spindle torus: flipped on the inner part of the tube; a horn torus never.
  const Surface spindle = ToroidalSurface{Torus{{0, 0, 0}, 1, 3}};
  const double u = 0.4;
  for (const double v : {kPi - 0.1, 0.1}) {
    const Vector3 plain{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
    const bool inner = 1 + 3 * std::cos(v) < 0;
    expect_near(surface_normal(spindle, u, v), inner ? -plain : plain, 1e-15, "spindle");
  }
  const Surface horn = ToroidalSurface{Torus{{0, 0, 0}, 1, 1}};
  expect_near(surface_normal(horn, u, kPi - 0.1),
              Vector3{std::cos(kPi - 0.1) * std::cos(u), std::cos(kPi - 0.1) * std::sin(u), std::sin(kPi - 0.1)},
              1e-15, "horn");

  // A B-spline patch with a collapsed edge has no normal there.
  auto collapsed = wavy_bspline();
  for (auto& p : collapsed.control_points[0]) p = {0, 0, 0};
  EXPECT_TRUE(std::isnan(surface_normal(Surface{collapsed}, 0, 0.5).x));
}

TEST(SurfaceKinds, ProcessorsMapPointsDerivativesAndNormals) {
  const Matrix4 m = skew_placement();
  const Sphere e{{1, 2, 3}, 2.5};
  const Surface plain = SphericalSurface{e};
  const Surface placed = surface_transformed(plain, m);
  for (const auto& [u, v] : {std::pair{0.4, 1.1}, std::pair{2.0, 4.0}}) {
    EXPECT_TRUE(core::near(surface_subs(placed, u, v), core::transform_point(m, surface_subs(plain, u, v))));
    expect_near(surface_uder(placed, u, v), core::transform_vector(m, surface_uder(plain, u, v)), 1e-14, "S_u");
    const Vector3 n0 = surface_normal(plain, u, v);
    const Vector3 through = core::normalize(
        (*core::inverse(core::transpose(m)) * core::Vector4{n0.x, n0.y, n0.z, 0}).truncate());
    expect_near(surface_normal(placed, u, v), through, 1e-14, "inverse transpose");
  }
  // Transforming twice stores m2 m1 transform; the entity is untouched.
  const Matrix4 t = Matrix4::from_translation({1, 0, 0});
  const Surface twice = surface_transformed(surface_transformed(placed, t), m);
  const auto& tw = std::get<SphericalSurface>(twice);
  EXPECT_EQ(tw.transform, m * (t * m));
  EXPECT_EQ(tw.entity, e);

  // Orientation false: the entity point at (v, u) and the negated normal.
  const Surface flipped = surface_inverted(placed);
  EXPECT_EQ(surface_subs(flipped, 1.1, 0.4), surface_subs(placed, 0.4, 1.1));
  expect_near(surface_normal(flipped, 1.1, 0.4), -surface_normal(placed, 0.4, 1.1), 1e-15, "flipped");

  // A mirror turns the normal with its derivatives: at the mirrored point
  // (-1, 0, 0) it points towards the centre, along S_u x S_v.
  const Surface unit_sphere = SphericalSurface{Sphere{{0, 0, 0}, 1}, Matrix4::from_nonuniform_scale(-1, 1, 1), true};
  expect_near(surface_normal(unit_sphere, kPi / 2, 0), {1, 0, 0}, 1e-15, "mirror");
  const Surface stretched = SphericalSurface{Sphere{{0, 0, 0}, 1}, Matrix4::from_nonuniform_scale(3, 1, 1), true};
  const Vector3 n = core::normalize(Vector3{1, 1, 1});
  const double theta = std::acos(n.z);
  const double phi = std::atan2(n.y, n.x);
  expect_near(surface_normal(stretched, theta, phi), core::normalize(Vector3{n.x / 3, n.y, n.z}), 1e-14, "stretch");

  // A singular transform: the normal and the division tolerance refuse it.
  Matrix4 singular = Matrix4::identity();
  singular.y = {0, 0, 0, 0};
  const Surface broken = SphericalSurface{e, singular, true};
  try {
    (void)surface_normal(broken, 0.4, 1.1);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& f) {
    EXPECT_STREQ(f.what(), "invalid transform");
  }
  try {
    (void)processor_division_tolerance(singular, 0.01);
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& f) {
    EXPECT_STREQ(f.what(), "transform matrix must be invertible!");
  }
  EXPECT_DOUBLE_EQ(processor_division_tolerance(Matrix4::from_scale(2), 0.01), 0.005);
  EXPECT_DOUBLE_EQ(processor_division_tolerance(Matrix4::from_nonuniform_scale(3, 1, 1), 0.03), 0.01);
}

TEST(SurfaceKinds, ParameterRanges) {
  using B = ParameterBound;
  const auto r = [](const Surface& s) { return surface_parameter_range_in_geometry(s); };
  const ParameterRange unit{B::included(0), B::included(1)};
  const ParameterRange turn{B::included(0), B::excluded(2 * kPi)};
  const ParameterRange polar{B::included(0), B::included(kPi)};
  EXPECT_EQ(r(test::plane_surface()), std::pair(unit, unit));
  EXPECT_EQ(r(SphericalSurface{Sphere{{0, 0, 0}, 1}}), std::pair(polar, turn));
  EXPECT_EQ(r(SphericalSurface{Sphere{{0, 0, 0}, 1}, Matrix4::identity(), false}), std::pair(turn, polar));
  EXPECT_EQ(r(ToroidalSurface{Torus{{0, 0, 0}, 3, 1}, Matrix4::identity(), false}), std::pair(turn, turn));
  const ParameterRange profile{B::included(0), B::included(1)};
  EXPECT_EQ(r(revolution_of(Line{{1, 0, 0}, {1, 0, 1}}, Matrix4::identity(), false)), std::pair(turn, profile));
  const BsplineSurface<Point3> s{{KnotVec{{0, 0, 0, 1, 2, 2, 2}}, KnotVec{{0, 0, 1, 1}}},
                                 std::vector<std::vector<Point3>>(4, std::vector<Point3>(2))};
  EXPECT_EQ(r(s).first, (ParameterRange{B::included(0), B::included(2)}));
}

TEST(SurfaceKinds, InversionExchangesParameters) {
  const Surface b = wavy_bspline();
  const Surface bi = surface_inverted(b);
  const auto& net = std::get<BsplineSurface<Point3>>(bi).control_points;
  EXPECT_EQ(net.size(), 5U);
  EXPECT_EQ(net[0].size(), 4U);
  const Surface n = wavy_nurbs();
  const Surface ni = surface_inverted(n);
  for (const auto& [u, v] : {std::pair{0.2, 0.9}, std::pair{0.7, 0.1}}) {
    expect_near(surface_subs(bi, v, u), surface_subs(b, u, v), 1e-15, "transposed B-spline");
    expect_near(surface_subs(ni, v, u), surface_subs(n, u, v), 1e-15, "transposed NURBS");
    expect_near(surface_normal(ni, v, u), -surface_normal(n, u, v), 1e-14, "reversed normal");
  }
  const Surface r = revolution_of(wavy_profile());
  EXPECT_EQ(surface_subs(surface_inverted(r), 2.0, 0.3), surface_subs(r, 0.3, 2.0));
  const Surface t = test::tspline_grid(5, 0.25);
  expect_near(surface_subs(surface_inverted(t), 0.6, 0.4), surface_subs(t, 0.4, 0.6), 1e-14, "T-spline");
}

TEST(SurfaceKinds, NurbsFormsEvaluateLikeTheSurface) {
  const std::vector<Surface> surfaces{
      test::plane_surface(),
      wavy_bspline(),
      revolution_of(wavy_profile(), skew_placement(), true),
      revolution_of(wavy_profile(), skew_placement(), false),
      SphericalSurface{Sphere{{1, 2, 3}, 2.5}, skew_placement(), true},
      ToroidalSurface{Torus{{0, 1, 0}, 3, 1}, skew_placement(), false},
  };
  for (std::size_t k = 0; k < surfaces.size(); ++k) {
    SCOPED_TRACE(k);
    const auto net = surface_to_nurbs_surface(surfaces[k]);
    ASSERT_TRUE(net.has_value());
    // Every NURBS point lies on the surface, and the boundaries of the
    // shared parametrisations match.
    for (double a = 0.05; a < 1.0; a += 0.3) {
      for (double b = 0.05; b < 1.0; b += 0.3) {
        const Point3 p = nurbs_surface_subs(*net, a, b);
        const auto param = std::visit(
            Overloaded{[&](const Plane&) { return std::pair{a, b}; },
                       [&](const BsplineSurface<Point3>&) { return std::pair{a, b}; }, [&](const auto&) {
                         return std::pair{-1.0, -1.0};
                       }},
            static_cast<const Surface::variant&>(surfaces[k]));
        if (param.first >= 0) {
          EXPECT_TRUE(core::near(p, surface_subs(surfaces[k], param.first, param.second)));
        }
      }
    }
  }
  // Same sphere, orientation toggled: the same net with u and v exchanged.
  auto a = *surface_to_nurbs_surface(SphericalSurface{Sphere{{0, 0, 0}, 2}, Matrix4::identity(), true});
  const auto b = *surface_to_nurbs_surface(SphericalSurface{Sphere{{0, 0, 0}, 2}, Matrix4::identity(), false});
  bspline_surface_swap_axes(a);
  EXPECT_EQ(a, b);
  EXPECT_FALSE(surface_to_nurbs_surface(SphericalSurface{Sphere{{0, 0, 0}, 1e-6}}).has_value());
  EXPECT_FALSE(surface_to_nurbs_surface(test::tspline_grid(4, 0.25)).has_value());
  EXPECT_FALSE(surface_to_nurbs_surface(
                   revolution_of(ParameterCurve{Line2D{{0, 0}, {1, 1}}, Box<Surface>(test::plane_surface())}))
                   .has_value());
}

TEST(SurfaceKinds, RevolutionNetIsTheSurface) {
  // The cylinder of the line (1,0,0)-(1,0,1) about z: at (0.5, 0) the point
  // (1, 0, 0.5), a quarter turn at v = 0.25.
  const auto net = *revolution_surface_to_nurbs(
      std::get<RevolutionSurface>(revolution_of(Line{{1, 0, 0}, {1, 0, 1}})));
  EXPECT_TRUE(core::near(nurbs_surface_subs(net, 0.5, 0), {1, 0, 0.5}));
  const Point3 q = nurbs_surface_subs(net, 0.3, 0.25);
  EXPECT_TRUE(core::near(q, {0, 1, 0.3}));
  // Flipped: u is the angle.
  const auto flipped = *revolution_surface_to_nurbs(
      std::get<RevolutionSurface>(revolution_of(Line{{1, 0, 0}, {1, 0, 1}}, Matrix4::identity(), false)));
  EXPECT_TRUE(core::near(nurbs_surface_subs(flipped, 0.25, 0.3), {0, 1, 0.3}));
  // Every point of the net of a profile in the xz-plane lies on the surface
  // at its own profile parameter and azimuth.
  const Surface r = revolution_of(bspline_curve_new_or_panic(
      KnotVec{{0, 0, 0, 0.5, 1, 1, 1}}, std::vector<Point3>{{1, 0, 0}, {1.5, 0, 0.5}, {0.8, 0, 1.2}, {1.2, 0, 2}}));
  const auto wn = *surface_to_nurbs_surface(r);
  for (double a = 0.0; a <= 1.0; a += 0.25) {
    for (double b = 0.1; b < 1.0; b += 0.2) {
      const Point3 p = nurbs_surface_subs(wn, a, b);
      const double angle = std::atan2(p.y, p.x);
      const Point3 on = surface_subs(r, a, angle < 0 ? angle + 2 * kPi : angle);
      EXPECT_TRUE(core::near(p, on)) << a << " " << b;
    }
  }
}

TEST(SurfaceKinds, RevolutionParameterSegment) {
  const auto rs = std::get<RevolutionSurface>(revolution_of(Line{{1, 0, 0}, {1, 0, 1}}));
  const Surface s = rs;
  const auto sample = [&](double u, double v) { return SurfaceSample{surface_subs(s, u, v), {u, v}}; };
  // Along one meridian.
  const std::vector<SurfaceSample> meridian{sample(0.1, 0.5), sample(0.4, 0.5), sample(0.9, 0.5)};
  const auto seg = revolution_parameter_segment(meridian, {{0, 0.5}, {1, 0.5}}, rs);
  ASSERT_TRUE(seg.has_value());
  EXPECT_TRUE(core::near(seg->first, {0.1, 0.5}));
  EXPECT_TRUE(core::near(seg->second, {0.9, 0.5}));
  // Along a parallel.
  const std::vector<SurfaceSample> parallel{sample(0.3, 0.2), sample(0.3, 1.0), sample(0.3, 2.0)};
  EXPECT_TRUE(revolution_parameter_segment(parallel, {{0.3, 0}, {0.3, 3}}, rs).has_value());
  // One sample, repeated samples, a degenerate segment, a sample off the line.
  EXPECT_FALSE(revolution_parameter_segment(std::vector{sample(0.3, 0.2)}, {{0.3, 0}, {0.3, 3}}, rs));
  EXPECT_FALSE(revolution_parameter_segment(std::vector{sample(0.3, 0.2), sample(0.3, 0.2)}, {{0.3, 0}, {0.3, 3}}, rs));
  EXPECT_FALSE(revolution_parameter_segment(meridian, {{0, 0.5}, {0, 0.5}}, rs));
  EXPECT_FALSE(revolution_parameter_segment(meridian, {{0, 0.2}, {1, 0.9}}, rs));
}

}  // namespace
}  // namespace lv::geometry

namespace lv::geometry {
namespace {

TEST(SurfaceKinds, NormalBatchesAndFlatness) {
  const Surface sphere = SphericalSurface{Sphere{{0, 0, 0}, 1}};
  const std::vector<double> us{0.5, 1.0};
  const std::vector<double> vs{0.1, 0.2, 0.3};
  const auto grid = surface_normal_grid(sphere, us, vs);
  ASSERT_EQ(grid.size(), 6U);
  EXPECT_EQ(grid[4], surface_normal(sphere, 1.0, 0.2));
  EXPECT_TRUE(surface_normal_grid(sphere, us, {}).empty());
  EXPECT_EQ(surface_normal_row(sphere, 1.0, vs)[2], surface_normal(sphere, 1.0, 0.3));
  EXPECT_EQ(surface_normal_stretched(sphere, 2.0, 1.0, 0.6), surface_normal(sphere, 1.0, 0.3));

  EXPECT_TRUE(surface_flat_over_rectangle(test::plane_surface(), {-5, -5}, {7, 9}));
  EXPECT_FALSE(surface_flat_over_rectangle(test::plane_surface(), {0, 0}, {1, INFINITY}));
  // Corner normals within about 0.081 degrees of the centre normal.
  EXPECT_TRUE(surface_flat_over_rectangle(sphere, {1.0, 1.0}, {1.0005, 1.0005}));
  EXPECT_FALSE(surface_flat_over_rectangle(sphere, {1.0, 1.0}, {1.003, 1.003}));
}

}  // namespace
}  // namespace lv::geometry

namespace lv::geometry {
namespace {

TEST(Processor, CurvesAndSearchesThroughTheDecorator) {
  // The unit circle over [0, pi/2], scaled by 2 and run backwards.
  const auto circle = [](double t) { return Point3{std::cos(t), std::sin(t), 0}; };
  const auto circle_der = [](double t) { return Vector3{-std::sin(t), std::cos(t), 0}; };
  const Matrix4 m = Matrix4::from_scale(2);
  const std::pair range{0.0, kPi / 2};
  EXPECT_TRUE(core::near(processor_curve_subs(m, false, range, 0, circle), {0, 2, 0}));
  expect_near(processor_curve_der(m, false, range, 0, circle_der), {2, 0, 0}, 1e-15, "reversed derivative");
  expect_near(processor_curve_der(m, true, range, 0, circle_der), {0, 2, 0}, 1e-15, "derivative");

  // Search: the entity sees the point in its own frame; the answer is exchanged.
  const Matrix4 t = Matrix4::from_translation({10, 0, 0});
  Point3 seen{};
  const auto found = processor_surface_search(t, false, {11, 2, 3}, [&](Point3 p) {
    seen = p;
    return std::optional{std::pair{0.25, 0.75}};
  });
  EXPECT_EQ(seen, (Point3{1, 2, 3}));
  EXPECT_EQ(found, (std::pair{0.75, 0.25}));
  EXPECT_THROW((void)processor_surface_search(Matrix4::zero(), true, {0, 0, 0},
                                              [](Point3) { return std::optional<std::pair<double, double>>{}; }),
               core::KernelFault);
}

// The normal through a transform is the inverse transpose applied to the
// entity's normal, normalised; checked against the full inverse for shears,
// mirrors, a projective row and a scaled corner, whatever the sign of the
// determinant. Each transform's normals are asked in a row (the same
// transform again), in turn with all the others' (more transforms than are
// kept, so a new one at every call, two of them differing in their last
// entry alone) and in turn with one other's (both kept, as for the two
// surfaces of a curve): the same bits.
std::vector<Matrix4> general_transforms() {
  Matrix4 shear = Matrix4::identity();
  shear.y = {0.7, 1.3, -0.2, 0};
  shear.w = {5, -2, 9, 1};
  Matrix4 mirrored_shear = shear;
  mirrored_shear.x = {-2, 0.1, 0.4, 0};
  Matrix4 projective = shear;
  projective.x.w = 0.05;
  projective.z.w = -0.02;
  Matrix4 corner = projective;
  corner.w.w = 2.0;
  return {shear, mirrored_shear, projective, corner, skew_placement()};
}

TEST(ProcessorNormal, MatchesTheInverseTransposeForGeneralTransforms) {
  const std::vector<Matrix4> transforms = general_transforms();
  const std::vector<Vector3> normals{{0, 0, 1}, core::normalize(Vector3{1, -2, 0.5}), {-1, 0, 0}};
  std::vector<std::vector<Vector3>> in_a_row(transforms.size());
  for (std::size_t t = 0; t < transforms.size(); ++t) {
    const Matrix4& m = transforms[t];
    const auto inv = core::inverse(core::transpose(m));
    ASSERT_TRUE(inv);
    for (const Vector3& n0 : normals) {
      const Vector3 w = (*inv * core::Vector4{n0.x, n0.y, n0.z, 0.0}).truncate() / core::determinant(m);
      in_a_row[t].push_back(processor_normal(m, n0));
      expect_near(in_a_row[t].back(), core::normalize(w), 1e-14, "inverse transpose");
    }
  }
  for (std::size_t k = 0; k < normals.size(); ++k) {
    for (std::size_t t = 0; t < transforms.size(); ++t) {
      using Bits = std::array<std::uint64_t, 3>;
      const Vector3 n = processor_normal(transforms[t], normals[k]);
      EXPECT_EQ(std::bit_cast<Bits>(n), std::bit_cast<Bits>(in_a_row[t][k])) << "transform " << t << ", normal " << k;
    }
  }
  for (std::size_t t = 0; t + 1 < transforms.size(); ++t) {
    for (std::size_t turn = 0; turn < 2 * normals.size(); ++turn) {
      using Bits = std::array<std::uint64_t, 3>;
      const std::size_t which = t + turn % 2;
      const std::size_t k = turn / 2;
      const Vector3 n = processor_normal(transforms[which], normals[k]);
      EXPECT_EQ(std::bit_cast<Bits>(n), std::bit_cast<Bits>(in_a_row[which][k]))
          << "transforms " << t << " and " << t + 1 << " in turn, normal " << k;
    }
  }
}

// The kept inverse is core::inverse's, bit for bit, for each transform
// asked again, in turn with one other and in turn with more than are kept;
// a singular matrix has none wherever it comes.
TEST(RememberedInverse, IsTheInverseWhateverTheOrderAsked) {
  std::vector<Matrix4> transforms = general_transforms();
  transforms.push_back(Matrix4::zero());
  using Bits = std::array<std::uint64_t, 16>;
  const auto expect_inverse = [&](std::size_t t, const char* order) {
    const std::optional<Matrix4> want = core::inverse(transforms[t]);
    const std::optional<Matrix4> got = remembered_inverse(transforms[t]);
    ASSERT_EQ(got.has_value(), want.has_value()) << order << ", transform " << t;
    if (want) EXPECT_EQ(std::bit_cast<Bits>(*got), std::bit_cast<Bits>(*want)) << order << ", transform " << t;
  };
  for (std::size_t t = 0; t < transforms.size(); ++t) {
    for (int again = 0; again < 2; ++again) expect_inverse(t, "in a row");
  }
  for (std::size_t t = 0; t + 1 < transforms.size(); ++t) {
    for (std::size_t turn = 0; turn < 4; ++turn) expect_inverse(t + turn % 2, "two in turn");
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t t = 0; t < transforms.size(); ++t) expect_inverse(t, "all in turn");
  }
}

}  // namespace
}  // namespace lv::geometry
