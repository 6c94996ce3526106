#pragma once
// The projections of a point onto the intersection of two surfaces, written
// once over a surface family: the kernel's surfaces and the STEP reader's
// converted surfaces run the same Newton iterations.
//
// A family is described by an operations object `ops` with
//   ops.subs(s, u, v)                        -> core::Point3
//   ops.first_ders(s, u, v)                  -> SurfaceFirstDerivatives
//   ops.second_ders(s, u, v)                 -> SurfaceSecondDerivatives
//   ops.pair_normals(s0, u0, v0, s1, u1, v1) -> pair of unit normals, s0's first
//   ops.nearest(s, p, hint, trials)          -> std::optional<SurfaceParameter>
// and, for the intersection curves led by a curve of the family,
//   ops.leader_point(c, t)                   -> core::Point3
//   ops.leader_der(c, t)                     -> core::Vector3
//   ops.leader_ders(c, n, t)                 -> CurveDerivatives<core::Vector3>
//   ops.leader_range(c)                      -> ParameterRange
//   ops.surface_ders(s, n, u, v)             -> SurfaceDerivatives<core::Vector3>
// See intersection_curve.hpp for what the projections answer.

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include "kernel/core/matrix.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/composite_derivatives.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

// Budget of every Newton search on an intersection (at most budget + 1 steps).
inline constexpr std::size_t kIntersectionTrials = 100;
// Ten times the base tolerance as computed in double precision: the
// parallel-normal threshold of the start state and of the derivatives, and
// the relative acceptance tolerance. Deliberately the product, one unit in
// the last place below 1e-5.
inline constexpr double kIntersectionTolerance10 = 10.0 * 1.0e-6;

// A point found on both surfaces with its parameters on each.
struct IntersectionPoint {
  SurfaceParameter uv0;
  core::Point3 point;
  SurfaceParameter uv1;
};
// Empty when no point was found.
using ProjectionResult = std::optional<IntersectionPoint>;

// Computed once per search before its Newton loop.
struct IntersectionStartState {
  core::Vector3 normal0;
  core::Vector3 normal1;
  double start_distance = 0.0;
  double tangent_line_distance = 0.0;
  bool on_both = false;
};

// Acceptance of a converged pair of surface points. `normals` is run only in
// the last branch and returns the pair of unit normals at the converged
// parameters.
template <class Normals>
[[nodiscard]] bool intersection_accept_point(core::Point3 p0, core::Point3 p1, core::Point3 origin,
                                             const IntersectionStartState& s, const Normals& normals) {
  if (!core::all_finite(p0) || !core::all_finite(p1)) return false;
  const double tol = (1.0 + core::magnitude(core::to_vector(origin))) * kIntersectionTolerance10;
  if (!(core::magnitude(p1 - p0) <= tol)) return false;
  const core::Point3 m = p0 + (p1 - p0) * 0.5;
  const double dist = core::magnitude(origin - m);
  constexpr double kDistanceFactor = 100.0;
  if (dist <= kDistanceFactor * s.start_distance + tol) return true;
  if (dist > tol + kDistanceFactor * core::fmax_skip_nan(s.start_distance, s.tangent_line_distance)) return false;
  const auto [n0, n1] = normals();
  const double m_change = core::fmax_skip_nan(core::magnitude(n0 - s.normal0), core::magnitude(n1 - s.normal1));
  constexpr double kNormalChangeFactor = 0.1;
  return std::isfinite(m_change) &&
         m_change <= kNormalChangeFactor * core::magnitude(core::cross(s.normal0, s.normal1));
}

namespace detail {

// Convergence of every parameter between two Newton steps, and the per
// coordinate coincidence of points.
inline constexpr double kIntersectionStepTolerance = 1.0e-6;
// Parallel normals of the tangential fallback (strict).
inline constexpr double kTangentialNormals = 1.0e-6;
// Relative to the scale (1 + the target's distance from the origin), how
// near both surface points must lie to a target already on both for it to
// be answered as it is, without a Newton iteration.
inline constexpr double kOnTargetExactly = 1.0e-12;

[[nodiscard]] inline bool intersection_coincide(core::Point3 a, core::Point3 b) {
  return std::abs(a.x - b.x) <= kIntersectionStepTolerance && std::abs(a.y - b.y) <= kIntersectionStepTolerance &&
         std::abs(a.z - b.z) <= kIntersectionStepTolerance;
}

// The 4 x 4 Jacobian from its three gap rows and its fourth row: its
// columns are the partials of the first surface and the negated partials of
// the second, each over its entry of the fourth row. Written out whole so
// that it is built in place in every Newton step.
[[nodiscard]] inline core::Matrix4 intersection_jacobian(core::Vector3 s0u, core::Vector3 s0v, core::Vector3 s1u,
                                                         core::Vector3 s1v, const double (&row4)[4]) {
  return {{s0u.x, s0u.y, s0u.z, row4[0]},
          {s0v.x, s0v.y, s0v.z, row4[1]},
          {-s1u.x, -s1u.y, -s1u.z, row4[2]},
          {-s1v.x, -s1v.y, -s1v.z, row4[3]}};
}

struct IntersectionUnknowns {
  double u0, v0, u1, v1;
};

// x - J^-1 F and whether every unknown moved by at most the step tolerance
// (a NaN change never converges).
[[nodiscard]] inline std::pair<IntersectionUnknowns, bool> intersection_newton_update(const IntersectionUnknowns& x,
                                                                                     const core::Matrix4& inv,
                                                                                     core::Vector4 f) {
  const core::Vector4 d = inv * f;
  const IntersectionUnknowns next{x.u0 - d.x, x.v0 - d.y, x.u1 - d.z, x.v1 - d.w};
  constexpr double tol = kIntersectionStepTolerance;
  const bool converged = std::abs(next.u0 - x.u0) <= tol && std::abs(next.v0 - x.v0) <= tol &&
                         std::abs(next.u1 - x.u1) <= tol && std::abs(next.v1 - x.v1) <= tol;
  return {next, converged};
}

// A surface's point at converged parameters: the family's converged_point
// where it has one (the same point as subs), else subs.
template <class S, class Ops>
[[nodiscard]] core::Point3 intersection_converged_point(const Ops& ops, const S& surface, double u, double v) {
  if constexpr (requires { ops.converged_point(surface, u, v); }) {
    return ops.converged_point(surface, u, v);
  } else {
    return ops.subs(surface, u, v);
  }
}

// The converged pair with its two surface points, accepted or refused.
template <class S, class Ops>
[[nodiscard]] ProjectionResult intersection_accept_converged_at(const Ops& ops, const S& surface0, const S& surface1,
                                                                const IntersectionUnknowns& x, core::Point3 p0,
                                                                core::Point3 p1, core::Point3 origin,
                                                                const IntersectionStartState& s) {
  const SurfaceParameter uv0{x.u0, x.v0};
  const SurfaceParameter uv1{x.u1, x.v1};
  const auto normals = [&] { return ops.pair_normals(surface0, x.u0, x.v0, surface1, x.u1, x.v1); };
  if (!intersection_accept_point(p0, p1, origin, s, normals)) return std::nullopt;
  return IntersectionPoint{uv0, p0 + (p1 - p0) * 0.5, uv1};
}

// The converged pair, accepted or refused.
template <class S, class Ops>
[[nodiscard]] ProjectionResult intersection_accept_converged(const Ops& ops, const S& surface0, const S& surface1,
                                                             const IntersectionUnknowns& x, core::Point3 origin,
                                                             const IntersectionStartState& s) {
  const core::Point3 p0 = intersection_converged_point(ops, surface0, x.u0, x.v0);
  const core::Point3 p1 = intersection_converged_point(ops, surface1, x.u1, x.v1);
  return intersection_accept_converged_at(ops, surface0, surface1, x, p0, p1, origin, s);
}

}  // namespace detail

namespace detail {

// The distance from `origin` to the line where the tangent planes at p0
// (normal n0) and p1 (normal n1) meet: 0 where a normal is not finite or the
// two are parallel; it may come out infinite or NaN.
[[nodiscard]] inline double intersection_tangent_line_gap(core::Point3 p0, core::Vector3 n0, core::Point3 p1,
                                                          core::Vector3 n1, core::Point3 origin) {
  if (!core::all_finite(n0) || !core::all_finite(n1)) return 0.0;
  const core::Vector3 c = core::cross(n0, n1);
  if (core::magnitude(c) < kIntersectionTolerance10) return 0.0;
  const double d = core::dot(n0, core::cross(n1, c));
  if (d == 0.0) return 0.0;
  // Cramer's rule with the rows n0, n1, c.
  const double r0 = core::dot(n0, p0 - origin);
  const double r1 = core::dot(n1, p1 - origin);
  const core::Vector3 x = (core::cross(n1, c) * r0 + core::cross(c, n0) * r1) / d;
  return core::magnitude(x);
}

// The start state from the surface points, their normals and the gap
// intersection_tangent_line_gap measures for them. A gap that is not
// finite leaves on_both to the coordinates and counts as 0.
[[nodiscard]] inline IntersectionStartState intersection_start_state_at(core::Point3 p0, core::Vector3 n0,
                                                                        core::Point3 p1, core::Vector3 n1,
                                                                        core::Point3 origin, double gap) {
  IntersectionStartState s;
  s.on_both = intersection_coincide(p0, origin) && intersection_coincide(p1, origin);
  s.normal0 = n0;
  s.normal1 = n1;
  if (std::isfinite(gap)) {
    s.on_both = s.on_both && gap <= kIntersectionStepTolerance;
    s.tangent_line_distance = gap;
  } else {
    s.tangent_line_distance = 0.0;
  }
  s.start_distance = core::fmax_skip_nan(core::distance(p0, origin), core::distance(p1, origin));
  return s;
}

}  // namespace detail

// The start state for target `origin`, surface points p0 at (u0, v0) and p1
// at (u1, v1). on_both needs all six coordinates within 1e-6 of the target
// and, when it is finite, the distance to the line where the tangent planes
// meet within 1e-6.
template <class S, class Ops>
[[nodiscard]] IntersectionStartState intersection_start_state_with(const Ops& ops, const S& surface0, core::Point3 p0,
                                                                   const S& surface1, core::Point3 p1,
                                                                   core::Point3 origin, double u0, double v0,
                                                                   double u1, double v1) {
  const auto [n0, n1] = ops.pair_normals(surface0, u0, v0, surface1, u1, v1);
  return detail::intersection_start_state_at(p0, n0, p1, n1, origin,
                                             detail::intersection_tangent_line_gap(p0, n0, p1, n1, origin));
}

// The point on both surfaces in the plane through `origin` normal to
// `normal`, with optional start parameters (else the nearest-parameter
// searches); a Newton iteration in (u0, v0, u1, v1) with a tangential
// fallback at the start parameters. A start whose surface points already
// lie on `origin` (the start state's on_both) is answered as `origin`
// itself, unless `to_meeting`: then the iteration runs from it on to where
// the surfaces meet. Within the start state's 1e-6 a target still stands up
// to 1e-6 off both surfaces (a fitted leader's point beside a curve where
// the surfaces meet at a small angle): unless both surface points lie on it
// within kOnTargetExactly of the scale, the iteration runs from it as well,
// and `origin` is answered only where the iteration finds no point.
template <class S, class Ops>
[[nodiscard]] ProjectionResult intersection_double_projection_with(const Ops& ops, const S& surface0,
                                                                   const SurfaceHint& hint0, const S& surface1,
                                                                   const SurfaceHint& hint1, core::Point3 origin,
                                                                   core::Vector3 normal, std::size_t trials,
                                                                   bool to_meeting = false) {
  using core::Point3;
  using core::Vector3;
  const auto uv0 = hint0 ? hint0 : ops.nearest(surface0, origin, std::nullopt, trials);
  if (!uv0) return std::nullopt;
  const auto uv1 = hint1 ? hint1 : ops.nearest(surface1, origin, std::nullopt, trials);
  if (!uv1) return std::nullopt;
  const detail::IntersectionUnknowns start{uv0->first, uv0->second, uv1->first, uv1->second};
  {
    const Point3 p0 = ops.subs(surface0, start.u0, start.v0);
    const Point3 p1 = ops.subs(surface1, start.u1, start.v1);
    const IntersectionStartState s =
        intersection_start_state_with(ops, surface0, p0, surface1, p1, origin, start.u0, start.v0, start.u1, start.v1);
    const bool on_target = s.on_both && !to_meeting;
    const IntersectionPoint target{*uv0, origin, *uv1};
    if (on_target &&
        !(s.start_distance > (1.0 + core::magnitude(core::to_vector(origin))) * detail::kOnTargetExactly)) {
      return target;
    }

    detail::IntersectionUnknowns x = start;
    for (std::size_t step = 0; step <= trials; ++step) {
      const SurfaceFirstDerivatives d0 = ops.first_ders(surface0, x.u0, x.v0);
      const SurfaceFirstDerivatives d1 = ops.first_ders(surface1, x.u1, x.v1);
      const Vector3 gap = d0.point - d1.point;
      const Point3 mid = d0.point + (d1.point - d0.point) * 0.5;
      const core::Vector4 f{gap.x, gap.y, gap.z, core::dot(normal, mid - origin)};
      const double row4[4] = {0.5 * core::dot(normal, d0.su), 0.5 * core::dot(normal, d0.sv),
                              0.5 * core::dot(normal, d1.su), 0.5 * core::dot(normal, d1.sv)};
      const auto inv = core::inverse(detail::intersection_jacobian(d0.su, d0.sv, d1.su, d1.sv, row4));
      if (!inv) break;
      const auto [next, converged] = detail::intersection_newton_update(x, *inv, f);
      if (converged) {
        // The step that converged leaves the point off the meeting by about
        // the gap it leaves between the surfaces over the sine of their
        // angle: where they meet at a small angle (1e-3), some 1e-9 along
        // them for a gap of 1e-12, and the tangent read there is the
        // meeting's, not that of the points located beside it. One more
        // step with this Jacobian takes the point there where it moves it by
        // more than a point already on both surfaces may stand off them.
        detail::IntersectionUnknowns at = next;
        Point3 q0 = detail::intersection_converged_point(ops, surface0, at.u0, at.v0);
        Point3 q1 = detail::intersection_converged_point(ops, surface1, at.u1, at.v1);
        const Vector3 gap_next = q0 - q1;
        const Point3 mid_next = q0 + (q1 - q0) * 0.5;
        const core::Vector4 d = *inv * core::Vector4{gap_next.x, gap_next.y, gap_next.z,
                                                     core::dot(normal, mid_next - origin)};
        const double move = std::max(core::magnitude(d0.su * d.x + d0.sv * d.y),
                                     core::magnitude(d1.su * d.z + d1.sv * d.w));
        if (move > (1.0 + core::magnitude(core::to_vector(origin))) * detail::kOnTargetExactly) {
          at = {at.u0 - d.x, at.v0 - d.y, at.u1 - d.z, at.v1 - d.w};
          q0 = detail::intersection_converged_point(ops, surface0, at.u0, at.v0);
          q1 = detail::intersection_converged_point(ops, surface1, at.u1, at.v1);
        }
        ProjectionResult met = detail::intersection_accept_converged_at(ops, surface0, surface1, at, q0, q1, origin, s);
        if (!met && on_target) return target;
        return met;
      }
      x = next;
    }
    if (on_target) return target;
  }
  // Tangential fallback at the start parameters, where the surfaces touch and
  // the Jacobian is singular.
  const Point3 p0 = ops.subs(surface0, start.u0, start.v0);
  const Point3 p1 = ops.subs(surface1, start.u1, start.v1);
  const auto [n0, n1] = ops.pair_normals(surface0, start.u0, start.v0, surface1, start.u1, start.v1);
  if (detail::intersection_coincide(p0, p1) && core::magnitude(core::cross(n0, n1)) < detail::kTangentialNormals) {
    return IntersectionPoint{*uv0, p0 + (p1 - p0) * 0.5, *uv1};
  }
  return std::nullopt;
}

// The point of the surfaces' intersection nearest to `point` (the foot of the
// perpendicular on the intersection curve). The Newton iteration starts at
// the feet of `point` on the two surfaces; `hint0` and `hint1` start those
// nearest-parameter searches (a caller passes parameters near the foot, such
// as the foot of a point beside `point`), else each search finds its own start.
template <class S, class Ops>
[[nodiscard]] ProjectionResult intersection_nearest_point_with(const Ops& ops, const S& surface0, const S& surface1,
                                                               core::Point3 point, std::size_t trials,
                                                               const SurfaceHint& hint0 = std::nullopt,
                                                               const SurfaceHint& hint1 = std::nullopt) {
  using core::Point3;
  using core::Vector3;
  const auto uv0 = ops.nearest(surface0, point, hint0, trials);
  if (!uv0) return std::nullopt;
  const auto uv1 = ops.nearest(surface1, point, hint1, trials);
  if (!uv1) return std::nullopt;
  const Point3 p0 = ops.subs(surface0, uv0->first, uv0->second);
  const Point3 p1 = ops.subs(surface1, uv1->first, uv1->second);
  const IntersectionStartState s = intersection_start_state_with(ops, surface0, p0, surface1, p1, point, uv0->first,
                                                                 uv0->second, uv1->first, uv1->second);
  if (s.on_both) return IntersectionPoint{*uv0, point, *uv1};

  detail::IntersectionUnknowns x{uv0->first, uv0->second, uv1->first, uv1->second};
  for (std::size_t step = 0; step <= trials; ++step) {
    const SurfaceSecondDerivatives a = ops.second_ders(surface0, x.u0, x.v0);
    const SurfaceSecondDerivatives b = ops.second_ders(surface1, x.u1, x.v1);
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
    const auto inv = core::inverse(detail::intersection_jacobian(a.su, a.sv, b.su, b.sv, row4));
    if (!inv) return std::nullopt;
    const auto [next, converged] = detail::intersection_newton_update(x, *inv, f);
    if (converged) return detail::intersection_accept_converged(ops, surface0, surface1, next, point, s);
    x = next;
  }
  return std::nullopt;
}

// ---- Curves along an intersection ----------------------------------------------

namespace detail {

// The ends of a closed leader range snap to the leader's end points.
inline constexpr double kIntersectionEndSnap = 1.0e-6;

// The parameter system of one surface in the order step: det(S_u, S_v, N).
[[nodiscard]] inline double parameter_system_det(const SurfaceDerivatives<core::Vector3>& s, core::Vector3 normal) {
  return core::dot(s.array[1][0], core::cross(s.array[0][1], normal));
}

[[nodiscard]] inline CurveDerivatives<core::Vector3> nan_from(CurveDerivatives<core::Vector3> d, std::size_t first) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = first; i <= d.max_order; ++i) d.array[i] = core::Vector3{nan, nan, nan};
  return d;
}

}  // namespace detail

// The located point at t without end snapping: the double projection from the
// leader's point and tangent, else the nearest point.
template <class S, class C, class Ops>
[[nodiscard]] ProjectionResult intersection_curve_locate_with(const Ops& ops, const S& surface0, const S& surface1,
                                                              const C& leader, double t) {
  const core::Point3 p = ops.leader_point(leader, t);
  const core::Vector3 d = ops.leader_der(leader, t);
  auto r = intersection_double_projection_with(ops, surface0, std::nullopt, surface1, std::nullopt, p, d,
                                               kIntersectionTrials);
  if (!r) r = intersection_nearest_point_with(ops, surface0, surface1, p, kIntersectionTrials);
  return r;
}

// The leader's end point when t is at one of the two ends of a closed
// leader range (within 1e-6); nothing elsewhere.
template <class C, class Ops>
[[nodiscard]] std::optional<core::Point3> intersection_leader_end_with(const Ops& ops, const C& leader, double t) {
  const auto [lo, hi] = ops.leader_range(leader);
  if (lo.kind == ParameterBound::Kind::Included && hi.kind == ParameterBound::Kind::Included) {
    if (std::abs(t - lo.value) <= detail::kIntersectionEndSnap) return ops.leader_point(leader, lo.value);
    if (std::abs(t - hi.value) <= detail::kIntersectionEndSnap) return ops.leader_point(leader, hi.value);
  }
  return std::nullopt;
}

// The point at t: the leader's end point at an end (above), else the located
// point, else the leader's point.
template <class S, class C, class Ops>
[[nodiscard]] core::Point3 intersection_curve_point_with(const Ops& ops, const S& surface0, const S& surface1,
                                                         const C& leader, double t) {
  if (const auto end = intersection_leader_end_with(ops, leader, t)) return *end;
  if (const auto r = intersection_curve_locate_with(ops, surface0, surface1, leader, t)) return r->point;
  return ops.leader_point(leader, t);
}

// X'(t) at a located point x where the surfaces are tangent (the cross
// product of their unit normals shorter than kIntersectionTolerance10), from
// surface0's unit normal n and the leader's point l and derivatives l1, l2:
// the point stays on the surface and in the plane through the leader's point
// normal to its derivative, so X' lies in the tangent plane, along the
// leader's derivative less its part along the normal, scaled as a crossing's
// tangent is (X' . l1 = |l1|^2 - (x - l) . l2). A curve whose surfaces meet
// at a hair's angle (two sides of one radius whose axes part by 1e-7 rad)
// has its tangent there, not its leader's chord: the integrals of its faces
// read the tangent at the Gauss nodes, and a coarse leader's chords (two to
// each 2 mm of a circle of radius 10, three such edges) put a planar face's
// area 0.02 low and the body's volume 0.035.
// The leader's derivative where it runs more than 45 degrees off the tangent
// plane, or the scale is not finite.
[[nodiscard]] inline core::Vector3 tangent_surfaces_der(core::Vector3 n, core::Point3 x, core::Vector3 l,
                                                        core::Vector3 l1, core::Vector3 l2) {
  const core::Vector3 along = l1 - n * core::dot(n, l1);
  const double across = core::dot(along, l1);
  if (!(across >= 0.5 * core::magnitude2(l1))) return l1;
  const double lambda = (core::magnitude2(l1) - core::dot(core::to_vector(x) - l, l2)) / across;
  if (!std::isfinite(lambda)) return l1;
  return along * lambda;
}

namespace detail {

// The rounding of a located point's coordinates per unit of its scale
// (1 + its distance from the origin): a few units in the last place.
inline constexpr double kLocatedRounding = 4.0 * std::numeric_limits<double>::epsilon();
// Most a tangent read from the normals at a located point may lean off
// the meeting's for that rounding of the point (below).
inline constexpr double kTangentLean = 1e-5;
// Above this sine of their angle the surfaces' normals read the tangent
// however far out (the lean below stays under kTangentLean where the
// curvature times the distance from the origin is under 1e7).
inline constexpr double kTangentLeanSine = 3e-2;

// The turn of a surface's unit normal n along the unit tangent direction
// w at the parameters uv (the shape operator applied to w, n's sign).
template <class S, class Ops>
[[nodiscard]] core::Vector3 unit_normal_turn(const Ops& ops, const S& s, const SurfaceParameter& uv,
                                             core::Vector3 n, core::Vector3 w) {
  const SurfaceSecondDerivatives d = ops.second_ders(s, uv.first, uv.second);
  const double e = core::dot(d.su, d.su);
  const double f = core::dot(d.su, d.sv);
  const double g = core::dot(d.sv, d.sv);
  const double det = e * g - f * f;
  const double pw = core::dot(w, d.su);
  const double qw = core::dot(w, d.sv);
  const double a = (g * pw - f * qw) / det;
  const double b = (e * qw - f * pw) / det;
  const core::Vector3 big_n = core::cross(d.su, d.sv);
  const core::Vector3 dn = (core::cross(d.suu, d.sv) + core::cross(d.su, d.suv)) * a +
                           (core::cross(d.suv, d.sv) + core::cross(d.su, d.svv)) * b;
  const double length = core::magnitude(big_n);
  const core::Vector3 turn = (dn - n * core::dot(n, dn)) / length;
  return core::dot(n, big_n) < 0.0 ? turn * -1.0 : turn;
}

}  // namespace detail

// Whether the tangent at a located point r is read as where the surfaces
// touch (tangent_surfaces_der), from their unit normals n0, n1 there: the
// sine of their angle (the length of n0 x n1) below
// kIntersectionTolerance10, or the tangent n0 x n1 leaning off the
// meeting's by more than kTangentLean for the rounding of the point. A
// located point stands off the meeting across the curve by the rounding
// of the surfaces' points (units in the last place of its distance from
// the origin) over the sine, and n0 x n1 turns with that step by the
// normals' turn across the curve over the sine: near where two curves
// meet at a touching point the tangents read so lean by 0.1 at a sine of
// 1e-5 1e5 radii out, the points scattering by 1e-6, while the leader's
// derivative in the tangent plane does not scatter. A NaN sine does not
// touch.
template <class S, class Ops>
[[nodiscard]] bool surfaces_touch_for_tangent(const Ops& ops, const S& surface0, const S& surface1,
                                              const IntersectionPoint& r, core::Vector3 n0, core::Vector3 n1) {
  const core::Vector3 c = core::cross(n0, n1);
  const double sine = core::magnitude(c);
  if (sine < kIntersectionTolerance10) return true;
  if (!(sine < detail::kTangentLeanSine)) return false;
  const core::Vector3 w = core::cross(n0, c) / sine;
  const core::Vector3 turn = core::cross(detail::unit_normal_turn(ops, surface0, r.uv0, n0, w), n1) +
                             core::cross(n0, detail::unit_normal_turn(ops, surface1, r.uv1, n1, w));
  const double rounding = (1.0 + core::magnitude(core::to_vector(r.point))) * detail::kLocatedRounding;
  return rounding * core::magnitude(turn) > detail::kTangentLean * sine * sine;
}

// X'(t) at a located point r from the leader's point l and derivatives l1,
// l2 at t: along the line where the normal planes meet, scaled so that the
// leader's normal plane moves with it; where the surfaces touch
// (surfaces_touch_for_tangent), tangent_surfaces_der. The one formula of
// every tangent of a located point.
template <class S, class Ops>
[[nodiscard]] core::Vector3 intersection_tangent_at(const Ops& ops, const S& surface0, const S& surface1,
                                                    const IntersectionPoint& r, core::Vector3 l, core::Vector3 l1,
                                                    core::Vector3 l2) {
  const auto [n0, n1] = ops.pair_normals(surface0, r.uv0.first, r.uv0.second, surface1, r.uv1.first, r.uv1.second);
  const core::Vector3 tangent = core::cross(n0, n1);
  // A NaN length does not touch: it goes on to the formula.
  if (surfaces_touch_for_tangent(ops, surface0, surface1, r, n0, n1)) {
    return tangent_surfaces_der(n0, r.point, l, l1, l2);
  }
  const double lambda = (core::magnitude2(l1) - core::dot(core::to_vector(r.point) - l, l2)) / core::dot(tangent, l1);
  return tangent * lambda;
}

// X'(t) along the cross product of the unit normals, scaled to the leader's
// speed; tangent_surfaces_der where the surfaces are tangent; the leader's
// derivative where nothing is located.
template <class S, class C, class Ops>
[[nodiscard]] core::Vector3 intersection_curve_der_at(const Ops& ops, const S& surface0, const S& surface1,
                                                      const C& leader, double t, const ProjectionResult& r) {
  if (!r) return ops.leader_der(leader, t);
  const CurveDerivatives<core::Vector3> ld = ops.leader_ders(leader, 2, t);
  return intersection_tangent_at(ops, surface0, surface1, *r, ld.array[0], ld.array[1], ld.array[2]);
}

// The same from the point located at t by intersection_curve_locate_with.
template <class S, class C, class Ops>
[[nodiscard]] core::Vector3 intersection_curve_der_with(const Ops& ops, const S& surface0, const S& surface1,
                                                        const C& leader, double t) {
  return intersection_curve_der_at(ops, surface0, surface1, leader, t,
                                   intersection_curve_locate_with(ops, surface0, surface1, leader, t));
}

// X(t) to X^(n)(t); the leader must serve order n + 1. Nothing located: the
// leader's array; tangent surfaces: the leader's array with the located
// point as entry 0 and tangent_surfaces_der as entry 1. A singular order
// step (leader tangent across the intersection, or a singular surface
// point) leaves that entry and every higher one NaN.
template <class S, class C, class Ops>
[[nodiscard]] CurveDerivatives<core::Vector3> intersection_curve_ders_at(const Ops& ops, const S& surface0,
                                                                         const S& surface1, const C& leader,
                                                                         std::size_t n, double t,
                                                                         const ProjectionResult& r) {
  using core::Vector3;
  if (!r) return ops.leader_ders(leader, n, t);
  const auto [n0, n1] = ops.pair_normals(surface0, r->uv0.first, r->uv0.second, surface1, r->uv1.first,
                                         r->uv1.second);
  if (surfaces_touch_for_tangent(ops, surface0, surface1, *r, n0, n1)) {
    CurveDerivatives<Vector3> out = ops.leader_ders(leader, n, t);
    if (n >= 1) {
      const CurveDerivatives<Vector3> ld = n >= 2 ? out : ops.leader_ders(leader, 2, t);
      out.array[1] = tangent_surfaces_der(n0, r->point, ld.array[0], ld.array[1], ld.array[2]);
    }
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
  const SurfaceDerivatives<Vector3> a0 = ops.surface_ders(surface0, n, r->uv0.first, r->uv0.second);
  const SurfaceDerivatives<Vector3> a1 = ops.surface_ders(surface1, n, r->uv1.first, r->uv1.second);
  const CurveDerivatives<Vector3> ld = ops.leader_ders(leader, n + 1, t);
  // The order step has no solution where its systems are exactly singular
  // (a leader tangent across the intersection, a singular surface point):
  // those entries are reported as NaN instead of stopping the caller.
  if (core::dot(n0, core::cross(n1, ld.array[1])) == 0.0 || detail::parameter_system_det(a0, n0) == 0.0 ||
      detail::parameter_system_det(a1, n1) == 0.0) {
    return detail::nan_from(xd, 1);
  }
  for (std::size_t i = 1; i <= n; ++i) intersection_curve_local_ders(a0, a1, n0, n1, ld, uv0, uv1, xd, i);
  return xd;
}

// The same from the point located at t by intersection_curve_locate_with.
template <class S, class C, class Ops>
[[nodiscard]] CurveDerivatives<core::Vector3> intersection_curve_ders_with(const Ops& ops, const S& surface0,
                                                                           const S& surface1, const C& leader,
                                                                           std::size_t n, double t) {
  return intersection_curve_ders_at(ops, surface0, surface1, leader, n, t,
                                    intersection_curve_locate_with(ops, surface0, surface1, leader, t));
}

}  // namespace lv::geometry
