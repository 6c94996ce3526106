#include "kernel/adapter/offset_surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/sample_interpolation.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;
using geometry::Surface;
using lv::core::kPi;

// A bicubic interpolant through n x n points of f(u, v) over [0, 1]^2.
Surface interpolated(int n, const std::function<Point3(double, double)>& f) {
  std::vector<geometry::FlaggedParameter> params;
  for (int i = 0; i < n; ++i) params.push_back({static_cast<double>(i) / (n - 1), false});
  std::vector<std::vector<Point3>> grid(n, std::vector<Point3>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) grid[i][j] = f(params[i].value, params[j].value);
  }
  return geometry::interpolate_surface(params, params, grid).value();
}

// A quarter of the cylinder of radius 5 about the z axis, 10 high, as a
// B-spline; u runs around, v up, so its normal points away from the axis.
Surface cylinder_patch() {
  return interpolated(17, [](double u, double v) {
    const double a = u * kPi / 2;
    return Point3{5 * std::cos(a), 5 * std::sin(a), 10 * v};
  });
}

// A patch of the sphere of radius 10 about the origin around the north pole,
// normal outwards.
Surface sphere_patch() {
  return interpolated(17, [](double u, double v) {
    const double theta = (u - 0.5) * 0.8;  // along x
    const double phi = (v - 0.5) * 0.8;    // along y
    const Vector3 d = core::normalize(Vector3{std::sin(theta), std::sin(phi), 1.0});
    return core::to_point(d * 10.0);
  });
}

TEST(OffsetSurface, PlanesAreExact) {
  const Surface plane = geometry::Plane{{0, 0, 1}, {2, 0, 1}, {0, 3, 1}};
  for (const auto& box : {std::optional<ParameterBox>{}, std::optional(ParameterBox{-5, 7, 0.2, 0.4})}) {
    const auto off = offset_surface(plane, 0, box, -1.0, 2.0, 10.0, 1e-5);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->deviation, 0.0);
    const auto& p = std::get<geometry::Plane>(static_cast<const Surface::variant&>(off->surface));
    // S - d N with d = -2 and N = +z.
    EXPECT_EQ(p.o, (Point3{0, 0, 3}));
    EXPECT_EQ(p.p, (Point3{2, 0, 3}));
    EXPECT_EQ(p.q, (Point3{0, 3, 3}));
  }
}

geometry::RevolutionSurface straight_revolution(Vector3 axis) {
  return geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{5, 0, 10}, {5, 0, 0}}, geometry::Revolution{{0, 0, 0}, axis}}};
}

TEST(OffsetSurface, RotationOnlyRevolutionsStayRevolutions) {
  // The profile runs down, so the normal points away from the axis; d = 1
  // moves it inwards to radius 4.
  const auto off = offset_surface(straight_revolution({0, 0, 2}), 3, std::nullopt, 1.0, 1.0, 20.0, 1e-5);
  ASSERT_TRUE(off) << off.error();
  const auto* rev = std::get_if<geometry::RevolutionSurface>(&static_cast<const Surface::variant&>(off->surface));
  ASSERT_NE(rev, nullptr);
  EXPECT_EQ(rev->entity.revolution.axis, (Vector3{0, 0, 1}));
  EXPECT_TRUE(rev->orientation);
  EXPECT_LE(off->deviation, 2e-4);
  for (const double t : {0.0, 0.3, 1.0}) {
    const Point3 p = geometry::curve_subs(rev->entity.curve, t);
    EXPECT_NEAR(std::hypot(p.x, p.y), 4.0, 1e-9);
  }
  // A scaled placement, or a revolution with its parameters exchanged, is
  // fitted as a B-spline.
  geometry::RevolutionSurface scaled = straight_revolution({0, 0, 1});
  scaled.transform.x.x = 2.0;
  geometry::RevolutionSurface swapped = straight_revolution({0, 0, 1});
  swapped.orientation = false;
  for (const geometry::RevolutionSurface& r : {scaled, swapped}) {
    const auto fitted = offset_surface(r, 0, ParameterBox{0, 1, 0, kPi / 2}, 1.0, 0.5, 20.0, 1e-5);
    ASSERT_TRUE(fitted) << fitted.error();
    EXPECT_TRUE(std::holds_alternative<geometry::BsplineSurface<Point3>>(
        static_cast<const Surface::variant&>(fitted->surface)));
  }
}

TEST(OffsetSurface, BsplinePatchesAreFittedWithinTolerance) {
  const Surface patch = cylinder_patch();
  // Outwards by 1: a cylinder of radius 6.
  const auto off = offset_surface(patch, 0, std::nullopt, 1.0, -1.0, 15.0, 1e-5);
  ASSERT_TRUE(off) << off.error();
  const auto& fit = std::get<geometry::BsplineSurface<Point3>>(static_cast<const Surface::variant&>(off->surface));
  EXPECT_LE(off->deviation, 1.5e-4);
  for (const double u : {0.1, 0.45, 0.9}) {
    for (const double v : {0.2, 0.7}) {
      const Point3 p = core::to_point(geometry::bspline_surface_der_mn(fit, 0, 0, u, v));
      EXPECT_NEAR(std::hypot(p.x, p.y), 6.0, 1e-3);
    }
  }
}

TEST(OffsetSurface, NurbsCylinderSidesAreOffsetExactly) {
  // A rational quarter circle of radius 5 about (1, 2) extruded by 10 along
  // z; u runs around, v up, so its normal points away from the axis and a
  // positive d moves it inwards.
  core::Matrix4 m = core::Matrix4::from_scale(5.0);
  m.w = {1, 2, 0, 1};
  const auto arc = std::get<geometry::NurbsCurve>(
      static_cast<const geometry::Curve::variant&>(geometry::curve_transformed(geometry::Curve{geometry::nurbs_circle_arc(0, kPi / 2)}, m)));
  const Surface side = geometry::extrusion_to_nurbs(arc, {0, 0, 10});
  for (const double d : {1.0, -2.5}) {
    SCOPED_TRACE(d);
    const auto off = offset_surface(side, 0, ParameterBox{0.2, 0.8, 0, 1}, 1.0, d, 20.0, 1e-7);
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ(off->deviation, 0.0);
    ASSERT_TRUE(std::holds_alternative<geometry::NurbsSurface>(static_cast<const Surface::variant&>(off->surface)));
    // S - d N on the same parameters, over the whole surface.
    for (const double u : {0.0, 0.3, 0.77, 1.0}) {
      for (const double v : {0.0, 0.4, 1.0}) {
        const Point3 p = geometry::surface_subs(side, u, v);
        const Vector3 n = geometry::surface_normal(side, u, v);
        const Point3 q = geometry::surface_subs(off->surface, u, v);
        EXPECT_LE(core::distance(q, p - n * d), 1e-12 * 20.0) << u << " " << v;
        EXPECT_NEAR(std::hypot(q.x - 1, q.y - 2), 5.0 - d, 1e-12 * 20.0);
      }
    }
  }
  // Inwards past the radius folds.
  const auto folded = offset_surface(side, 3, std::nullopt, 1.0, 6.0, 20.0, 1e-7);
  ASSERT_FALSE(folded);
  EXPECT_TRUE(folded.error().starts_with(
      "face 3: the thickness (6.000 mm) is larger than the face's radius of curvature (5.000 mm) near ("))
      << folded.error();
}

TEST(OffsetSurface, FoldsAreRefused) {
  // Inwards past the radius of the cylinder patch.
  const auto folded = offset_surface(cylinder_patch(), 4, std::nullopt, 1.0, 6.0, 15.0, 1e-5);
  ASSERT_FALSE(folded);
  const std::string head = "face 4: the thickness (6.000 mm) is larger than the face's radius of curvature (";
  ASSERT_TRUE(folded.error().starts_with(head)) << folded.error();
  EXPECT_NEAR(std::stod(folded.error().substr(head.size())), 5.0, 0.05) << folded.error();
  EXPECT_TRUE(folded.error().ends_with(") (the offset folds over)")) << folded.error();
  // A sphere patch offset towards its centre past its radius: both tangent
  // directions reverse, which the sign test alone misses.
  const auto inside_out = offset_surface(sphere_patch(), 1, std::nullopt, 1.0, 12.0, 20.0, 1e-5);
  ASSERT_FALSE(inside_out);
  const std::string head12 = "face 1: the thickness (12.000 mm) is larger than the face's radius of curvature (";
  ASSERT_TRUE(inside_out.error().starts_with(head12)) << inside_out.error();
  EXPECT_NEAR(std::stod(inside_out.error().substr(head12.size())), 10.0, 0.1) << inside_out.error();
  // Within the radius it is fine.
  EXPECT_TRUE(offset_surface(sphere_patch(), 1, std::nullopt, 1.0, 4.0, 20.0, 1e-5));
}

TEST(OffsetSurface, CreasesStayCreases) {
  // A flat roof: degree 3 along u with a double knot at 0.5 where two
  // control points coincide, so the normal turns there (by 11 degrees);
  // straight along v. The offset at the ridge follows the mean normal, so
  // the fit can only come near the true offset there for a mild crease.
  const auto knots_u = geometry::knot_vector_try_from_sorted({0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}).value();
  std::vector<std::vector<Point3>> net;
  for (const auto& [x, z] :
       std::vector<std::pair<double, double>>{{0, 0}, {1, 0.1}, {2, 0.2}, {2, 0.2}, {3, 0.1}, {4, 0}}) {
    net.push_back({{x, 0, z}, {x, 5, z}});
  }
  const Surface roof = geometry::bspline_surface_new_or_panic(std::pair{knots_u, geometry::bezier_knot_vector(1)}, net);
  const auto off = offset_surface(roof, 0, std::nullopt, 1.0, -0.1, 10.0, 1e-5);
  ASSERT_TRUE(off) << off.error();
  const auto& fit = std::get<geometry::BsplineSurface<Point3>>(static_cast<const Surface::variant&>(off->surface));
  std::size_t at_crease = 0;
  for (const double k : fit.knot_vecs.first) at_crease += std::abs(k - 0.5) < 1e-12 ? 1 : 0;
  EXPECT_EQ(at_crease, 3u);
}

TEST(OffsetSurface, UnboundedBoxes) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto off = offset_surface(cylinder_patch(), 7, ParameterBox{0, inf, 0, 1}, 1.0, 1.0, 10.0, 1e-5);
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error(), "face 7: unbounded surface cannot be offset");
}

}  // namespace
}  // namespace lv::adapter
