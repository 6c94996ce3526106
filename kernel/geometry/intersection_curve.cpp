#include "kernel/geometry/intersection_curve.hpp"

#include <cmath>
#include <limits>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/composite_derivatives.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {

namespace {

using core::Point3;
using core::Vector3;

// The ends of a closed leader range snap to the leader's end points.
constexpr double kEndSnap = 1.0e-6;

// The kernel's surfaces as a family of the generic projections.
struct KernelSurfaceOps {
  Point3 subs(const Surface& s, double u, double v) const { return surface_subs(s, u, v); }
  SurfaceFirstDerivatives first_ders(const Surface& s, double u, double v) const {
    return surface_first_ders(s, u, v);
  }
  SurfaceSecondDerivatives second_ders(const Surface& s, double u, double v) const {
    return surface_second_ders(s, u, v);
  }
  std::pair<Vector3, Vector3> pair_normals(const Surface& a, double ua, double va, const Surface& b, double ub,
                                           double vb) const {
    return surface_pair_normals(a, ua, va, b, ub, vb);
  }
  std::optional<SurfaceParameter> nearest(const Surface& s, Point3 p, const SurfaceHint& hint,
                                          std::size_t trials) const {
    return surface_search_nearest_parameter(s, p, hint, trials);
  }
};

CurveDerivatives<Vector3> nan_from(CurveDerivatives<Vector3> d, std::size_t first) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = first; i <= d.max_order; ++i) d.array[i] = Vector3{nan, nan, nan};
  return d;
}

// The parameter system of one surface in the order step: det(S_u, S_v, N).
double parameter_system_det(const SurfaceDerivatives<Vector3>& s, Vector3 normal) {
  return core::dot(s.array[1][0], core::cross(s.array[0][1], normal));
}

}  // namespace

IntersectionStartState intersection_start_state(const Surface& surface0, Point3 p0, const Surface& surface1,
                                                Point3 p1, Point3 origin, double u0, double v0, double u1,
                                                double v1) {
  return intersection_start_state_with(KernelSurfaceOps{}, surface0, p0, surface1, p1, origin, u0, v0, u1, v1);
}

std::pair<Vector3, Vector3> intersection_normals_at(const Surface& surface0, SurfaceParameter uv0,
                                                    const Surface& surface1, SurfaceParameter uv1) {
  return surface_pair_normals(surface0, uv0.first, uv0.second, surface1, uv1.first, uv1.second);
}

ProjectionResult intersection_double_projection(const Surface& surface0, const SurfaceHint& hint0,
                                                const Surface& surface1, const SurfaceHint& hint1, Point3 origin,
                                                Vector3 normal, std::size_t trials) {
  return intersection_double_projection_with(KernelSurfaceOps{}, surface0, hint0, surface1, hint1, origin, normal,
                                             trials);
}

ProjectionResult intersection_nearest_point(const Surface& surface0, const Surface& surface1, Point3 point,
                                            std::size_t trials) {
  return intersection_nearest_point_with(KernelSurfaceOps{}, surface0, surface1, point, trials);
}

ProjectionResult intersection_curve_locate(const IntersectionCurve& c, double t) {
  const Point3 p = curve_subs(*c.leader, t);
  const Vector3 d = curve_der(*c.leader, t);
  auto r = intersection_double_projection(*c.surface0, std::nullopt, *c.surface1, std::nullopt, p, d,
                                          kIntersectionTrials);
  if (!r) r = intersection_nearest_point(*c.surface0, *c.surface1, p, kIntersectionTrials);
  return r;
}

Point3 intersection_curve_point(const IntersectionCurve& c, double t) {
  const Curve& leader = *c.leader;
  const auto [lo, hi] = curve_parameter_range(leader);
  if (lo.kind == ParameterBound::Kind::Included && hi.kind == ParameterBound::Kind::Included) {
    if (std::abs(t - lo.value) <= kEndSnap) return curve_subs(leader, lo.value);
    if (std::abs(t - hi.value) <= kEndSnap) return curve_subs(leader, hi.value);
  }
  if (const auto r = intersection_curve_locate(c, t)) return r->point;
  return curve_subs(leader, t);
}

Vector3 intersection_curve_der(const IntersectionCurve& c, double t) {
  const CurveDerivatives<Vector3> ld = curve_ders(*c.leader, 2, t);
  const auto r = intersection_curve_locate(c, t);
  if (!r) return curve_der(*c.leader, t);
  const auto [n0, n1] = intersection_normals_at(*c.surface0, r->uv0, *c.surface1, r->uv1);
  const Vector3 tangent = core::cross(n0, n1);
  const Vector3 l = ld.array[0];
  const Vector3 l1 = ld.array[1];
  const Vector3 l2 = ld.array[2];
  // A NaN length is not less: it goes on to the formula.
  if (core::magnitude(tangent) < kIntersectionTolerance10) return l1;
  const double lambda =
      (core::magnitude2(l1) - core::dot(core::to_vector(r->point) - l, l2)) / core::dot(tangent, l1);
  return tangent * lambda;
}

CurveDerivatives<Vector3> intersection_curve_ders(const IntersectionCurve& c, std::size_t n, double t) {
  const auto r = intersection_curve_locate(c, t);
  if (!r) return curve_ders(*c.leader, n, t);
  const auto [n0, n1] = intersection_normals_at(*c.surface0, r->uv0, *c.surface1, r->uv1);
  if (core::magnitude(core::cross(n0, n1)) < kIntersectionTolerance10) {
    CurveDerivatives<Vector3> out = curve_ders(*c.leader, n, t);
    out.array[0] = core::to_vector(r->point);
    return out;
  }
  CurveDerivatives<core::Vector2> uv0(n);
  CurveDerivatives<core::Vector2> uv1(n);
  CurveDerivatives<Vector3> xd(n);
  uv0.array[0] = {r->uv0.first, r->uv0.second};
  uv1.array[0] = {r->uv1.first, r->uv1.second};
  xd.array[0] = core::to_vector(r->point);
  if (n == 0) return xd;
  const SurfaceDerivatives<Vector3> a0 = surface_ders(*c.surface0, n, r->uv0.first, r->uv0.second);
  const SurfaceDerivatives<Vector3> a1 = surface_ders(*c.surface1, n, r->uv1.first, r->uv1.second);
  const CurveDerivatives<Vector3> ld = curve_ders(*c.leader, n + 1, t);
  // The order step has no solution where its systems are exactly singular
  // (a leader tangent across the intersection, a singular surface point):
  // those entries are reported as NaN instead of stopping the caller.
  if (core::dot(n0, core::cross(n1, ld.array[1])) == 0.0 || parameter_system_det(a0, n0) == 0.0 ||
      parameter_system_det(a1, n1) == 0.0) {
    return nan_from(xd, 1);
  }
  for (std::size_t i = 1; i <= n; ++i) intersection_curve_local_ders(a0, a1, n0, n1, ld, uv0, uv1, xd, i);
  return xd;
}

// ---- The Boolean operations' record -------------------------------------------------

ParameterCurve parameter_curve_from_boolean(BooleanBoundary&& boundary) {
  Curve2D curve = std::visit(Overloaded{[](BooleanSegment2D& s) -> Curve2D { return Line2D{s.p0, s.p1}; },
                                        [](BsplineCurve<core::Point2>& b) -> Curve2D { return std::move(b); },
                                        [](NurbsCurve2D& b) -> Curve2D { return std::move(b); }},
                             boundary.curve);
  return ParameterCurve{std::move(curve), Box<Surface>(std::move(boundary.surface))};
}

IntersectionCurve intersection_curve_from_boolean(BooleanIntersectionCurve&& record) {
  IntersectionCurve out{Box<Surface>(std::move(record.surface0)), Box<Surface>(std::move(record.surface1)),
                        Box<Curve>(Curve{BsplineCurve<Point3>{std::move(record.leader_knots),
                                                              std::move(record.leader_control_points)}}),
                        std::nullopt, std::nullopt};
  if (record.boundary0) out.boundary0 = parameter_curve_from_boolean(std::move(*record.boundary0));
  if (record.boundary1) out.boundary1 = parameter_curve_from_boolean(std::move(*record.boundary1));
  record.boundary0.reset();
  record.boundary1.reset();
  return out;
}

}  // namespace lv::geometry
