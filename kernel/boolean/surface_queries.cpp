#include "kernel/boolean/surface_queries.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {

namespace {

// Trials of the one-off queries, of each refinement iteration and of the
// tangency test.
constexpr std::size_t kQueryTrials = 100;
constexpr std::size_t kRefineTrials = 10;
constexpr std::size_t kTangentTrials = 20;
// The crossing test: normals parallel within this sine do not cross; a side
// counts beyond this share of the step.
constexpr double kCrossTilt = 1e-9;
constexpr double kCrossSide = 1e-9;
// The refinement after the first meeting: a step no longer than this share
// of the point's size (one plus its largest coordinate) is the searches'
// rounding; at most this many steps are taken on to reach one.
constexpr double kSettledStep = 1e-12;
constexpr std::size_t kSettlingSteps = 4;

struct SurfaceEval {
  const geometry::Surface& surface;
  [[nodiscard]] core::Point3 point(double u, double v) const { return geometry::surface_subs(surface, u, v); }
  [[nodiscard]] geometry::SurfaceFirstDerivatives first(double u, double v) const {
    return geometry::surface_first_ders(surface, u, v);
  }
  [[nodiscard]] geometry::SurfaceSecondDerivatives second(double u, double v) const {
    return geometry::surface_second_ders(surface, u, v);
  }
};

bool coincide(core::Point3 a, core::Point3 b) {
  // Written so that a NaN difference fails.
  return std::abs(a.x - b.x) <= core::kTolerance && std::abs(a.y - b.y) <= core::kTolerance &&
         std::abs(a.z - b.z) <= core::kTolerance;
}

}  // namespace

std::optional<geometry::SurfaceParameter> surface_nearest_parameter_bounded(const geometry::Surface& surface,
                                                                            core::Point3 p) {
  using Kind = geometry::ParameterBound::Kind;
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(surface);
  if (ur.first.kind == Kind::Unbounded || ur.second.kind == Kind::Unbounded || vr.first.kind == Kind::Unbounded ||
      vr.second.kind == Kind::Unbounded) {
    return std::nullopt;
  }
  const geometry::ParameterBox box{{ur.first.value, ur.second.value}, {vr.first.value, vr.second.value}};
  const SurfaceEval eval{surface};
  const geometry::SurfaceParameter start = geometry::grid_presearch(
      [&eval](double u, double v) { return eval.point(u, v); }, p, box.u, box.v, kBoundedPresearchDivisions);
  return geometry::bounded_point_refinement(eval, p, start, box, kBoundedSearchTrials,
                                            geometry::RefinementAnswer::Minimiser);
}

std::optional<core::Vector3> normal_at_point(core::Point3 p, const geometry::Surface& surface) {
  auto uv = geometry::surface_search_parameter(surface, p, std::nullopt, kQueryTrials);
  if (!uv) uv = geometry::surface_search_nearest_parameter(surface, p, std::nullopt, kQueryTrials);
  if (!uv) uv = surface_nearest_parameter_bounded(surface, p);
  if (!uv) return std::nullopt;
  const core::Vector3 n = geometry::surface_normal(surface, uv->first, uv->second);
  if (!std::isfinite(core::dot(n, n))) return std::nullopt;
  return n;
}

std::optional<SignedDistance> signed_distance_to_surface(const BooleanCurve& curve, const geometry::Surface& surface,
                                                         const geometry::SurfaceHint& hint, double t) {
  const core::Point3 q = boolean_curve_point(curve, t);
  const auto uv = geometry::surface_search_nearest_parameter(surface, q, hint, kQueryTrials);
  if (!uv) return std::nullopt;
  const core::Point3 s = geometry::surface_subs(surface, uv->first, uv->second);
  const core::Vector3 n = geometry::surface_normal(surface, uv->first, uv->second);
  return SignedDistance{core::dot(q - s, n), uv->first, uv->second};
}

std::optional<CurveSurfaceCrossing> refine_curve_surface_intersection(const BooleanCurve& curve,
                                                                     std::optional<double> curve_hint,
                                                                     const geometry::Surface& surface,
                                                                     const geometry::SurfaceHint& surface_hint,
                                                                     core::Point3 start, std::size_t depth) {
  core::Point3 p = start;
  std::optional<double> t_hint = curve_hint;
  geometry::SurfaceHint uv_hint = surface_hint;
  // The first point where the curve, the surface and the step meet within
  // the tolerance lies as far inside it as the step before it came from: a
  // start one coarse chord away leaves it 1e-8 off both. One more step
  // takes it to the rounding of the searches where the curve crosses the
  // surface steeply; at a grazing angle a point 1e-8 off the surface stands
  // that over the sine along the curve (7e-6 at a sine of 0.0023, beyond the
  // tolerance), and each step shrinks that by the curvature's share only. So
  // the steps go on until one moves the point by the rounding alone, and
  // the last point where all three met is the crossing.
  std::optional<CurveSurfaceCrossing> met;
  std::size_t settling = 0;
  for (; depth != 0; --depth) {
    const auto t = boolean_curve_search_parameter(curve, p, t_hint, kRefineTrials);
    if (!t) return met;
    const core::Point3 q = boolean_curve_point(curve, *t);
    const auto uv = geometry::surface_search_nearest_parameter(surface, p, uv_hint, kRefineTrials);
    if (!uv) return met;
    const core::Point3 s = geometry::surface_subs(surface, uv->first, uv->second);
    const bool meet = coincide(p, q) && coincide(p, s) && coincide(q, s);
    if (met && !meet) return met;
    const bool met_before = met.has_value();
    if (meet) met = CurveSurfaceCrossing{p, *t, uv->first, uv->second};
    const core::Vector3 d = boolean_curve_der(curve, *t);
    const core::Vector3 n = geometry::surface_normal(surface, uv->first, uv->second);
    const double k = core::dot(s - q, n) / core::dot(d, n);
    const core::Point3 next = q + d * k;
    if (met_before) {
      const double size = 1.0 + std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)});
      // Written so that a NaN step settles.
      if (!(core::distance(next, p) > kSettledStep * size) || ++settling > kSettlingSteps) return met;
    }
    p = next;
    // A curve tangent to the surface gives no finite step: the searches
    // would start from nowhere, so the refinement gives up here.
    if (!core::all_finite(p)) return met;
    t_hint = *t;
    uv_hint = *uv;
  }
  return met;
}

std::optional<PlacedSphere> surface_sphere(const geometry::Surface& surface) {
  const auto* sphere = std::get_if<geometry::SphericalSurface>(&surface);
  if (!sphere) return std::nullopt;
  const core::Vector4 c = sphere->transform * core::to_homogeneous(sphere->entity.center);
  const double scale = core::magnitude(sphere->transform.x.truncate());
  return PlacedSphere{core::to_point(c), sphere->entity.radius * scale};
}

std::optional<PlaneSphere> plane_sphere_circle(core::Point3 origin, core::Vector3 unit_normal, core::Point3 centre,
                                               double radius) {
  const double height = core::dot(centre - origin, unit_normal);
  const double radius2 = radius * radius - height * height;
  if (!(radius2 > 0.0) || !std::isfinite(radius2)) return std::nullopt;
  return PlaneSphere{centre - unit_normal * height, unit_normal, radius2};
}

std::optional<PlaneSphere> plane_sphere(const geometry::Surface& a, const geometry::Surface& b) {
  auto plane = geometry::surface_plane(a);
  auto sphere = surface_sphere(b);
  if (!plane || !sphere) {
    plane = geometry::surface_plane(b);
    sphere = surface_sphere(a);
  }
  if (!plane || !sphere) return std::nullopt;
  return plane_sphere(*plane, *sphere);
}

std::optional<PlaneSphere> plane_sphere(const geometry::Plane& plane, const PlacedSphere& sphere) {
  const core::Vector3 n = core::cross(plane.p - plane.o, plane.q - plane.o);
  const double length = core::magnitude(n);
  if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
  return plane_sphere_circle(plane.o, n / length, sphere.centre, sphere.radius);
}

std::optional<SphereSphere> sphere_sphere(const geometry::Surface& a, const geometry::Surface& b) {
  const auto sa = surface_sphere(a);
  const auto sb = surface_sphere(b);
  if (!sa || !sb) return std::nullopt;
  const core::Vector3 between = sb->centre - sa->centre;
  const double d = core::magnitude(between);
  if (!(d > 0.0) || !std::isfinite(d)) return std::nullopt;
  const core::Vector3 n = between / d;
  // The radical plane lies x from a's centre along n.
  const double x = (d * d + sa->radius * sa->radius - sb->radius * sb->radius) / (2.0 * d);
  const auto circle = plane_sphere_circle(sa->centre + n * x, n, sa->centre, sa->radius);
  if (!circle) return std::nullopt;
  // The normals at a point of the circle are its offsets from the two
  // centres over the radii: their cross product is rho d over rA rB.
  const double sine = std::sqrt(circle->radius2) * d / (sa->radius * sb->radius);
  return SphereSphere{*circle, sine};
}

core::Vector3 plane_sphere_half_extents(const PlaneSphere& circle) {
  const double rho = std::sqrt(circle.radius2);
  const core::Vector3 n = circle.normal;
  return {rho * std::sqrt(std::max(0.0, 1.0 - n.x * n.x)), rho * std::sqrt(std::max(0.0, 1.0 - n.y * n.y)),
          rho * std::sqrt(std::max(0.0, 1.0 - n.z * n.z))};
}

bool surfaces_tangent_at(const geometry::Surface& a, const geometry::Surface& b, core::Point3 p) {
  const auto uva = geometry::surface_search_nearest_parameter(a, p, std::nullopt, kTangentTrials);
  const auto uvb = geometry::surface_search_nearest_parameter(b, p, std::nullopt, kTangentTrials);
  if (!uva || !uvb) return false;
  const core::Vector3 na = geometry::surface_normal(a, uva->first, uva->second);
  const core::Vector3 nb = geometry::surface_normal(b, uvb->first, uvb->second);
  return std::abs(core::dot(na, nb)) > kTangentCosine;
}

bool surfaces_cross_near(const geometry::Surface& a, const geometry::SurfaceParameter& on_a, const geometry::Surface& b,
                         const geometry::SurfaceParameter& on_b, double reach) {
  if (!(reach > 0.0) || !std::isfinite(reach)) return false;
  const core::Point3 pa = geometry::surface_subs(a, on_a.first, on_a.second);
  const core::Vector3 na = geometry::surface_normal(a, on_a.first, on_a.second);
  const core::Vector3 nb = geometry::surface_normal(b, on_b.first, on_b.second);
  const core::Vector3 tilt = nb - na * core::dot(na, nb);
  const double size = core::magnitude(tilt);
  if (!(size > kCrossTilt)) return false;
  const core::Vector3 across = tilt / size;
  double sides[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    const core::Point3 q = pa + across * (k == 0 ? reach : -reach);
    const auto uq = geometry::surface_search_nearest_parameter(a, q, on_a, kTangentTrials);
    if (!uq) return false;
    const core::Point3 qa = geometry::surface_subs(a, uq->first, uq->second);
    const auto ub = geometry::surface_search_nearest_parameter(b, qa, on_b, kTangentTrials);
    if (!ub) return false;
    const core::Point3 qb = geometry::surface_subs(b, ub->first, ub->second);
    sides[k] = core::dot(qa - qb, geometry::surface_normal(b, ub->first, ub->second));
  }
  const double least = kCrossSide * reach;
  return (sides[0] > least && sides[1] < -least) || (sides[0] < -least && sides[1] > least);
}

}  // namespace lv::boolean
