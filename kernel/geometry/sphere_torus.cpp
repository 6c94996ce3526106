/*
 * Builds rational quadratic nets for spheres and tori from the control net of a unit circle, and
 * inverts the torus parametrization in closed form. Both builders reject unusable radii, strip the
 * circle's weights to get plain positions, scale and shift those, then multiply the weights back
 * in. The search needs no net: it works from the torus's radii and centre, then shifts its angles
 * by whole turns towards a hint.
 */
#include "kernel/geometry/sphere_torus.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/nurbs_circle.hpp"

namespace lv::geometry {

namespace {

// Serves both as the exclusive lower bound for radii and as the offset in x and y within which a
// point counts as lying on the torus axis.
constexpr double kMinRadius = 1e-6;
using lv::core::kTwoPi;

struct CirclePoint {
  double x;
  double y;
  double w;
};

std::vector<CirclePoint> unit_circle_points(const NurbsCurve& circle) {
  std::vector<CirclePoint> out;
  out.reserve(circle.control_points.size());
  for (const auto& h : circle.control_points) out.push_back({h.x / h.w, h.y / h.w, h.w});
  return out;
}

bool usable_radius(double r) { return std::isfinite(r) && r > kMinRadius; }

}  // namespace

std::optional<NurbsSurface> sphere_to_nurbs(const Sphere& sphere) {
  const double rho = sphere.radius;
  if (!usable_radius(rho)) return std::nullopt;
  const NurbsCurve circle = nurbs_unit_circle();
  const auto pts = unit_circle_points(circle);
  const auto [cx, cy, cz] = sphere.center;
  std::vector<std::vector<core::Vector4>> rows(5);
  for (std::size_t i = 0; i < 5; ++i) {
    rows[i].reserve(pts.size());
    for (const auto& c : pts) {
      core::Point3 p;
      double w = c.w;
      switch (i) {
        case 0: p = {cx, cy, cz + rho}; break;
        // Corner of the square around a quarter meridian, where the tangents at pole and equator
        // meet; the factor cos 45° makes the arc circular.
        case 1: p = {cx + rho * c.x, cy + rho * c.y, cz + rho}; w = core::kHalfSqrt2 * c.w; break;
        case 2: p = {cx + rho * c.x, cy + rho * c.y, cz}; break;
        case 3: p = {cx + rho * c.x, cy + rho * c.y, cz - rho}; w = core::kHalfSqrt2 * c.w; break;
        // Every point of a pole row coincides, but each keeps its circle weight so the surface
        // stays a product of two circles.
        default: p = {cx, cy, cz - rho}; break;
      }
      rows[i].push_back(core::to_homogeneous(p, w));
    }
  }
  // The double knot at 0.5 joins two quarter arcs at the equator: 5 rows of degree 2 need 8 knots.
  return NurbsSurface{{knot_vector_from_vec({0, 0, 0, 0.5, 0.5, 1, 1, 1}), circle.knot_vec}, std::move(rows)};
}

std::optional<NurbsSurface> torus_to_nurbs(const Torus& torus) {
  const double big = torus.large_radius;
  const double small = torus.small_radius;
  if (!usable_radius(big) || !usable_radius(small)) return std::nullopt;
  const NurbsCurve circle = nurbs_unit_circle();
  const auto pts = unit_circle_points(circle);
  const auto [cx, cy, cz] = torus.center;
  std::vector<std::vector<core::Vector4>> rows(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    rows[i].reserve(pts.size());
    for (const auto& k : pts) {
      const double ring = big + small * k.x;
      const core::Point3 p{cx + ring * pts[i].x, cy + ring * pts[i].y, cz + small * k.y};
      rows[i].push_back(core::to_homogeneous(p, pts[i].w * k.w));
    }
  }
  return NurbsSurface{{circle.knot_vec, circle.knot_vec}, std::move(rows)};
}

double angle_towards_hint(double a, double h) noexcept {
  const double turns = (h - a) / kTwoPi;
  // trunc(x + copysign(0.5 - ulp, x)) rounds to nearest with halves away
  // from zero without the double rounding of x + 0.5.
  const double k = std::trunc(turns + std::copysign(0.49999999999999994, turns));
  // For a = 0.1 and h = 6.2, turns is about 0.97, so k = 1 and the result is about 6.38.
  return a + k * kTwoPi;
}

std::tuple<double, double, double> torus_search_parameter(const Torus& torus, core::Point3 point,
                                                          std::optional<std::pair<double, double>> hint) {
  const double big = torus.large_radius;
  const double small = torus.small_radius;
  const double dx = point.x - torus.center.x;
  const double dy = point.y - torus.center.y;
  const double dz = point.z - torus.center.z;
  const auto positive = [](double a) { return a < 0.0 ? a + kTwoPi : a; };
  double u = 0.0;
  double v = 0.0;
  double dist = 0.0;
  // On the axis the azimuth is undefined, so the hint's u is kept; the tube centre lies
  // large_radius away, hence the radial offset -big.
  if (std::abs(dx) <= kMinRadius && std::abs(dy) <= kMinRadius) {
    u = hint ? hint->first : 0.0;
    v = positive(std::atan2(dz, -big));
    dist = std::abs(std::hypot(-big, dz) - small);
  } else {
    u = positive(std::atan2(dy, dx));
    const double rho = std::sqrt(dx * dx + dy * dy);
    const double vn = positive(std::atan2(dz, rho - big));
    const double dn = std::abs(std::hypot(rho - big, dz) - small);
    const double vf = positive(std::atan2(dz, -rho - big));
    const double df = std::abs(std::hypot(-rho - big, dz) - small);
    // The opposite tube circle can win when the tube crosses the axis: with radii 1 and 3 and a
    // point at rho = 1, dz = 0, dn is 3 and df is 1, so u turns by pi. Ties keep the near side.
    if (dn > df) {
      u = u < std::numbers::pi ? u + std::numbers::pi : u - std::numbers::pi;
      v = vf;
      dist = df;
    } else {
      v = vn;
      dist = dn;
    }
  }
  if (hint) {
    u = angle_towards_hint(u, hint->first);
    v = angle_towards_hint(v, hint->second);
  }
  return {u, v, dist};
}

}  // namespace lv::geometry
