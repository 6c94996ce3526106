#include "kernel/io/step_intersection.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/composite_derivatives.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_surface_eval.hpp"

namespace lv::io {

namespace {

using core::Point3;
using core::Vector3;
using geometry::SurfaceHint;
using geometry::SurfaceParameter;
namespace sg = step_geometry;

// The leader's ends snap within this of a parameter.
constexpr double kEndSnap = 1.0e-6;
// Intersection derivatives one order below the leader's highest.
constexpr std::size_t kMaxIntersectionOrder = kMaxStepDerivativeOrder - 1;

geometry::SurfaceSecondDerivatives second_ders(const sg::Surface& s, double u, double v) {
  return {step_surface_subs(s, u, v),  step_surface_uder(s, u, v),  step_surface_vder(s, u, v),
          step_surface_uuder(s, u, v), step_surface_uvder(s, u, v), step_surface_vvder(s, u, v)};
}

// The converted surfaces as a family of the generic projections.
struct StepSurfaceOps {
  Point3 subs(const sg::Surface& s, double u, double v) const { return step_surface_subs(s, u, v); }
  geometry::SurfaceFirstDerivatives first_ders(const sg::Surface& s, double u, double v) const {
    return {step_surface_subs(s, u, v), step_surface_uder(s, u, v), step_surface_vder(s, u, v)};
  }
  geometry::SurfaceSecondDerivatives second_ders(const sg::Surface& s, double u, double v) const {
    return io::second_ders(s, u, v);
  }
  std::pair<Vector3, Vector3> pair_normals(const sg::Surface& a, double ua, double va, const sg::Surface& b,
                                           double ub, double vb) const {
    const Vector3 n0 = step_surface_normal(a, ua, va);
    return {n0, step_surface_normal(b, ub, vb)};
  }
  std::optional<SurfaceParameter> nearest(const sg::Surface& s, Point3 p, const SurfaceHint& hint,
                                          std::size_t trials) const {
    return step_surface_foot_point(s, p, hint, trials);
  }
};

geometry::SurfaceDerivatives<Vector3> surface_ders(const sg::Surface& s, std::size_t n, double u, double v) {
  geometry::SurfaceDerivatives<Vector3> out(n);
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; i + j <= n; ++j) out.array[i][j] = step_surface_der_mn(s, i, j, u, v);
  }
  return out;
}

geometry::CurveDerivatives<Vector3> nan_from(geometry::CurveDerivatives<Vector3> d, std::size_t first) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = first; i <= d.max_order; ++i) d.array[i] = Vector3{nan, nan, nan};
  return d;
}

double parameter_system_det(const geometry::SurfaceDerivatives<Vector3>& s, Vector3 normal) {
  return core::dot(s.array[1][0], core::cross(s.array[0][1], normal));
}

}  // namespace

std::optional<SurfaceParameter> step_surface_foot_point(const sg::Surface& surface, Point3 p, const SurfaceHint& hint,
                                                        std::size_t trials) {
  SurfaceParameter start;
  if (hint) {
    start = *hint;
  } else {
    const auto [ur, vr] = surface_parameter_range(surface);
    const SurfaceParameter u_range{geometry::bound_value(ur.first), geometry::bound_value(ur.second)};
    const SurfaceParameter v_range{geometry::bound_value(vr.first), geometry::bound_value(vr.second)};
    start = geometry::grid_presearch([&](double u, double v) { return step_surface_subs(surface, u, v); }, p, u_range,
                                     v_range, geometry::kSurfacePresearchDivisions);
  }
  const auto found = geometry::foot_point_newton(
      [&](double u, double v) { return second_ders(surface, u, v); }, p, start, trials);
  if (!found) return std::nullopt;
  return SurfaceParameter{found->u, found->v};
}

geometry::ProjectionResult intersection_curve_point_in_step(const sg::Surface& surface0, const sg::Surface& surface1,
                                                            Point3 p, Vector3 direction, std::size_t trials) {
  return geometry::intersection_double_projection_with(StepSurfaceOps{}, surface0, std::nullopt, surface1,
                                                       std::nullopt, p, direction, trials);
}

geometry::ProjectionResult intersection_curve_search_nearest_parameter_in_step(const sg::Surface& surface0,
                                                                               const sg::Surface& surface1, Point3 p,
                                                                               std::size_t trials) {
  return geometry::intersection_nearest_point_with(StepSurfaceOps{}, surface0, surface1, p, trials);
}

geometry::ProjectionResult intersection_curve_locate_in_step(const sg::IntersectionCurve& c, double t) {
  const Point3 p = curve_subs_in_step(*c.leader, t);
  const Vector3 d = curve_der_in_step(*c.leader, t);
  auto r = intersection_curve_point_in_step(*c.surface0, *c.surface1, p, d, geometry::kIntersectionTrials);
  if (!r) r = intersection_curve_search_nearest_parameter_in_step(*c.surface0, *c.surface1, p,
                                                                  geometry::kIntersectionTrials);
  return r;
}

Point3 intersection_curve_subs_in_step(const sg::IntersectionCurve& c, double t) {
  const sg::Curve& leader = *c.leader;
  const auto [lo, hi] = curve_range_bounds(leader);
  using Kind = geometry::ParameterBound::Kind;
  if (lo.kind == Kind::Included && hi.kind == Kind::Included) {
    if (std::abs(t - lo.value) <= kEndSnap) return curve_subs_in_step(leader, lo.value);
    if (std::abs(t - hi.value) <= kEndSnap) return curve_subs_in_step(leader, hi.value);
  }
  if (const auto r = intersection_curve_locate_in_step(c, t)) return r->point;
  return curve_subs_in_step(leader, t);
}

Vector3 intersection_curve_der_in_step(const sg::IntersectionCurve& c, double t) {
  const auto ld = curve_derivatives_n(*c.leader, 2, t);
  const auto r = intersection_curve_locate_in_step(c, t);
  if (!r) return ld.array[1];
  const auto [n0, n1] = StepSurfaceOps{}.pair_normals(*c.surface0, r->uv0.first, r->uv0.second, *c.surface1,
                                                      r->uv1.first, r->uv1.second);
  const Vector3 tangent = core::cross(n0, n1);
  const Vector3 l = ld.array[0];
  const Vector3 l1 = ld.array[1];
  const Vector3 l2 = ld.array[2];
  // A NaN length is not less: it goes on to the formula.
  if (core::magnitude(tangent) < geometry::kIntersectionTolerance10) return l1;
  const double lambda =
      (core::magnitude2(l1) - core::dot(core::to_vector(r->point) - l, l2)) / core::dot(tangent, l1);
  return tangent * lambda;
}

geometry::CurveDerivatives<Vector3> intersection_curve_ders_in_step(const sg::IntersectionCurve& c, std::size_t n,
                                                                    double t) {
  if (n > kMaxIntersectionOrder) {
    throw core::KernelFault("converted intersection curves serve derivatives up to order 2, not " +
                            std::to_string(n));
  }
  const auto r = intersection_curve_locate_in_step(c, t);
  if (!r) return curve_derivatives_n(*c.leader, n, t);
  const auto [n0, n1] = StepSurfaceOps{}.pair_normals(*c.surface0, r->uv0.first, r->uv0.second, *c.surface1,
                                                      r->uv1.first, r->uv1.second);
  if (core::magnitude(core::cross(n0, n1)) < geometry::kIntersectionTolerance10) {
    auto out = curve_derivatives_n(*c.leader, n, t);
    out.array[0] = core::to_vector(r->point);
    return out;
  }
  geometry::CurveDerivatives<core::Vector2> uv0(n);
  geometry::CurveDerivatives<core::Vector2> uv1(n);
  geometry::CurveDerivatives<Vector3> xd(n);
  uv0.array[0] = {r->uv0.first, r->uv0.second};
  uv1.array[0] = {r->uv1.first, r->uv1.second};
  xd.array[0] = core::to_vector(r->point);
  if (n == 0) return xd;
  const auto a0 = surface_ders(*c.surface0, n, r->uv0.first, r->uv0.second);
  const auto a1 = surface_ders(*c.surface1, n, r->uv1.first, r->uv1.second);
  const auto ld = curve_derivatives_n(*c.leader, n + 1, t);
  // Exactly singular order steps (a leader tangent across the intersection,
  // a singular surface point) are reported as NaN, as the kernel does.
  if (core::dot(n0, core::cross(n1, ld.array[1])) == 0.0 || parameter_system_det(a0, n0) == 0.0 ||
      parameter_system_det(a1, n1) == 0.0) {
    return nan_from(xd, 1);
  }
  for (std::size_t i = 1; i <= n; ++i) geometry::intersection_curve_local_ders(a0, a1, n0, n1, ld, uv0, uv1, xd, i);
  return xd;
}

}  // namespace lv::io
