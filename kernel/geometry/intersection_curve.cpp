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

// Convergence of every parameter between two Newton steps, and the per
// coordinate coincidence of points.
constexpr double kStepTolerance = 1.0e-6;
// The ends of a closed leader range snap to the leader's end points.
constexpr double kEndSnap = 1.0e-6;
// Parallel normals of the tangential fallback (strict).
constexpr double kTangentialNormals = 1.0e-6;

bool coincide(Point3 a, Point3 b) {
  return std::abs(a.x - b.x) <= kStepTolerance && std::abs(a.y - b.y) <= kStepTolerance &&
         std::abs(a.z - b.z) <= kStepTolerance;
}

bool all_finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The 4 x 4 Jacobian from its three gap rows and its fourth row.
core::Matrix4 jacobian(Vector3 s0u, Vector3 s0v, Vector3 s1u, Vector3 s1v, const double (&row4)[4]) {
  core::Matrix4 j{};
  const double gap[3][4] = {{s0u.x, s0v.x, -s1u.x, -s1v.x}, {s0u.y, s0v.y, -s1u.y, -s1v.y},
                            {s0u.z, s0v.z, -s1u.z, -s1v.z}};
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 4; ++c) j(r, c) = gap[r][c];
  }
  for (std::size_t c = 0; c < 4; ++c) j(3, c) = row4[c];
  return j;
}

struct Unknowns {
  double u0, v0, u1, v1;
};

// x - J^-1 F and whether every unknown moved by at most the step tolerance
// (a NaN change never converges).
std::pair<Unknowns, bool> newton_update(const Unknowns& x, const core::Matrix4& inv, core::Vector4 f) {
  const core::Vector4 d = inv * f;
  const Unknowns next{x.u0 - d.x, x.v0 - d.y, x.u1 - d.z, x.v1 - d.w};
  const bool converged = std::abs(next.u0 - x.u0) <= kStepTolerance && std::abs(next.v0 - x.v0) <= kStepTolerance &&
                         std::abs(next.u1 - x.u1) <= kStepTolerance && std::abs(next.v1 - x.v1) <= kStepTolerance;
  return {next, converged};
}

// Start parameters: the hint, else the nearest-parameter search.
std::optional<SurfaceParameter> start_parameters(const Surface& s, const SurfaceHint& hint, Point3 p,
                                                 std::size_t trials) {
  if (hint) return hint;
  return surface_search_nearest_parameter(s, p, std::nullopt, trials);
}

// The converged pair, accepted or refused.
ProjectionResult accept_converged(const Surface& surface0, const Surface& surface1, const Unknowns& x, Point3 origin,
                                  const IntersectionStartState& s) {
  const Point3 p0 = surface_subs(surface0, x.u0, x.v0);
  const Point3 p1 = surface_subs(surface1, x.u1, x.v1);
  const SurfaceParameter uv0{x.u0, x.v0};
  const SurfaceParameter uv1{x.u1, x.v1};
  const auto normals = [&] { return intersection_normals_at(surface0, uv0, surface1, uv1); };
  if (!intersection_accept_point(p0, p1, origin, s, normals)) return std::nullopt;
  return IntersectionPoint{uv0, p0 + (p1 - p0) * 0.5, uv1};
}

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
  IntersectionStartState s;
  s.on_both = coincide(p0, origin) && coincide(p1, origin);
  const auto [n0, n1] = intersection_normals_at(surface0, {u0, v0}, surface1, {u1, v1});
  s.normal0 = n0;
  s.normal1 = n1;
  double g = 0.0;
  if (all_finite(n0) && all_finite(n1)) {
    const Vector3 c = core::cross(n0, n1);
    if (!(core::magnitude(c) < kIntersectionTolerance10)) {
      const double d = core::dot(n0, core::cross(n1, c));
      if (d != 0.0) {
        // Cramer's rule with the rows n0, n1, c.
        const double r0 = core::dot(n0, p0 - origin);
        const double r1 = core::dot(n1, p1 - origin);
        const Vector3 x = (core::cross(n1, c) * r0 + core::cross(c, n0) * r1) / d;
        g = core::magnitude(x);
      }
    }
  }
  if (std::isfinite(g)) {
    s.on_both = s.on_both && g <= kStepTolerance;
    s.tangent_line_distance = g;
  } else {
    s.tangent_line_distance = 0.0;
  }
  s.start_distance = core::fmax_skip_nan(core::distance(p0, origin), core::distance(p1, origin));
  return s;
}

std::pair<Vector3, Vector3> intersection_normals_at(const Surface& surface0, SurfaceParameter uv0,
                                                    const Surface& surface1, SurfaceParameter uv1) {
  return surface_pair_normals(surface0, uv0.first, uv0.second, surface1, uv1.first, uv1.second);
}

ProjectionResult intersection_double_projection(const Surface& surface0, const SurfaceHint& hint0,
                                                const Surface& surface1, const SurfaceHint& hint1, Point3 origin,
                                                Vector3 normal, std::size_t trials) {
  const auto uv0 = start_parameters(surface0, hint0, origin, trials);
  if (!uv0) return std::nullopt;
  const auto uv1 = start_parameters(surface1, hint1, origin, trials);
  if (!uv1) return std::nullopt;
  const Unknowns start{uv0->first, uv0->second, uv1->first, uv1->second};
  {
    const Point3 p0 = surface_subs(surface0, start.u0, start.v0);
    const Point3 p1 = surface_subs(surface1, start.u1, start.v1);
    const IntersectionStartState s =
        intersection_start_state(surface0, p0, surface1, p1, origin, start.u0, start.v0, start.u1, start.v1);
    if (s.on_both) return IntersectionPoint{*uv0, origin, *uv1};

    Unknowns x = start;
    for (std::size_t step = 0; step <= trials; ++step) {
      const SurfaceFirstDerivatives d0 = surface_first_ders(surface0, x.u0, x.v0);
      const SurfaceFirstDerivatives d1 = surface_first_ders(surface1, x.u1, x.v1);
      const Vector3 gap = d0.point - d1.point;
      const Point3 mid = d0.point + (d1.point - d0.point) * 0.5;
      const core::Vector4 f{gap.x, gap.y, gap.z, core::dot(normal, mid - origin)};
      const double row4[4] = {0.5 * core::dot(normal, d0.su), 0.5 * core::dot(normal, d0.sv),
                              0.5 * core::dot(normal, d1.su), 0.5 * core::dot(normal, d1.sv)};
      const auto inv = core::inverse(jacobian(d0.su, d0.sv, d1.su, d1.sv, row4));
      if (!inv) break;
      const auto [next, converged] = newton_update(x, *inv, f);
      if (converged) return accept_converged(surface0, surface1, next, origin, s);
      x = next;
    }
  }
  // Tangential fallback at the start parameters, where the surfaces touch and
  // the Jacobian is singular.
  const Point3 p0 = surface_subs(surface0, start.u0, start.v0);
  const Point3 p1 = surface_subs(surface1, start.u1, start.v1);
  const auto [n0, n1] = intersection_normals_at(surface0, *uv0, surface1, *uv1);
  if (coincide(p0, p1) && core::magnitude(core::cross(n0, n1)) < kTangentialNormals) {
    return IntersectionPoint{*uv0, p0 + (p1 - p0) * 0.5, *uv1};
  }
  return std::nullopt;
}

ProjectionResult intersection_nearest_point(const Surface& surface0, const Surface& surface1, Point3 point,
                                            std::size_t trials) {
  const auto uv0 = surface_search_nearest_parameter(surface0, point, std::nullopt, trials);
  if (!uv0) return std::nullopt;
  const auto uv1 = surface_search_nearest_parameter(surface1, point, std::nullopt, trials);
  if (!uv1) return std::nullopt;
  const Point3 p0 = surface_subs(surface0, uv0->first, uv0->second);
  const Point3 p1 = surface_subs(surface1, uv1->first, uv1->second);
  const IntersectionStartState s =
      intersection_start_state(surface0, p0, surface1, p1, point, uv0->first, uv0->second, uv1->first, uv1->second);
  if (s.on_both) return IntersectionPoint{*uv0, point, *uv1};

  Unknowns x{uv0->first, uv0->second, uv1->first, uv1->second};
  for (std::size_t step = 0; step <= trials; ++step) {
    const SurfaceSecondDerivatives a = surface_second_ders(surface0, x.u0, x.v0);
    const SurfaceSecondDerivatives b = surface_second_ders(surface1, x.u1, x.v1);
    const Vector3 n0 = core::cross(a.su, a.sv);
    const Vector3 n1 = core::cross(b.su, b.sv);
    const Vector3 tangent = core::cross(n0, n1);
    const Vector3 m = (a.point + (b.point - a.point) * 0.5) - point;
    const Vector3 gap = a.point - b.point;
    const core::Vector4 f{gap.x, gap.y, gap.z, core::dot(m, tangent)};
    // The exact gradient of M . T.
    const Vector3 n0u = core::cross(a.suu, a.sv) + core::cross(a.su, a.suv);
    const Vector3 n0v = core::cross(a.suv, a.sv) + core::cross(a.su, a.svv);
    const Vector3 n1u = core::cross(b.suu, b.sv) + core::cross(b.su, b.suv);
    const Vector3 n1v = core::cross(b.suv, b.sv) + core::cross(b.su, b.svv);
    const double row4[4] = {0.5 * core::dot(a.su, tangent) + core::dot(m, core::cross(n0u, n1)),
                            0.5 * core::dot(a.sv, tangent) + core::dot(m, core::cross(n0v, n1)),
                            0.5 * core::dot(b.su, tangent) + core::dot(m, core::cross(n0, n1u)),
                            0.5 * core::dot(b.sv, tangent) + core::dot(m, core::cross(n0, n1v))};
    const auto inv = core::inverse(jacobian(a.su, a.sv, b.su, b.sv, row4));
    if (!inv) return std::nullopt;
    const auto [next, converged] = newton_update(x, *inv, f);
    if (converged) return accept_converged(surface0, surface1, next, point, s);
    x = next;
  }
  return std::nullopt;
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
