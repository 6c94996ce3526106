/*
 * Evaluates, inverts and searches a curve that is one of three kinds: a NURBS curve, a straight
 * segment in a surface's parameter plane, or the intersection of two surfaces followed along a
 * leader segment. Most functions dispatch on the kind held by the variant, so a new kind needs a
 * branch in each visit. The leader is handled as a parameter segment too, which is why both of
 * those kinds run over 0 to 1 and the intersection search ends in the segment search. No state is
 * kept between calls, and a search that finds no answer returns nothing.
 */
#include "kernel/fillet/fillet_curve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/fault.hpp"
#include "kernel/fillet/fillet_surface_ops.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/intersection_projection.hpp"

namespace lv::fillet {

namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using geometry::Overloaded;
using geometry::SurfaceFirstDerivatives;
using geometry::SurfaceSecondDerivatives;

// Newton steps of the nearest-parameter searches.
constexpr std::size_t kNearestSteps = 101;
// Secant tests of the plane crossing, its first step and acceptance scale.
constexpr int kCrossingTests = 50;
// Multiplied by the caller's step_scale, whose sign therefore decides on which side of t0 the
// second sample lies.
constexpr double kCrossingFirstStep = 0.001;
// Relative to the plane origin's distance from the coordinate origin plus one: an origin 999 away
// accepts a residual of 1e-9.
constexpr double kCrossingAcceptance = 1.0e-12;

// The point with its first and second derivatives, for the Newton search.
struct CurveEval {
  Point3 point;
  Vector3 der;
  Vector3 der2;
};

// The derivative of (u, v) by t. It is constant along the segment, so second derivatives need no
// term for a change of it.
Point2 segment_delta(const ParameterCurve& c) { return {c.end.x - c.start.x, c.end.y - c.start.y}; }

// Chain rule through the surface. For a segment from (0, 0) to (2, 3) the first derivative is 2 su
// + 3 sv and the second is 4 suu + 12 suv + 9 svv.
CurveEval parameter_curve_eval(const ParameterCurve& c, double t) {
  const Point2 uv = parameter_curve_uv(c, t);
  const Point2 d = segment_delta(c);
  const SurfaceSecondDerivatives s = geometry::nurbs_surface_second_ders(c.surface, uv.x, uv.y);
  return {s.point, s.su * d.x + s.sv * d.y, s.suu * (d.x * d.x) + s.suv * (2.0 * d.x * d.y) + s.svv * (d.y * d.y)};
}

}  // namespace

// ---- Ranges and parameter segments ---------------------------------------------

std::pair<double, double> fillet_curve_range(const FilletCurve& curve) {
  if (const auto* n = std::get_if<NurbsCurve>(&curve)) return geometry::nurbs_curve_parameter_range(*n);
  return {0.0, 1.0};
}

// Linear in t and not clamped: a t outside 0 to 1 runs on along the same line, possibly off the
// surface's own range.
Point2 parameter_curve_uv(const ParameterCurve& curve, double t) {
  return {curve.start.x + t * (curve.end.x - curve.start.x), curve.start.y + t * (curve.end.y - curve.start.y)};
}

// True only when t keeps the tolerance from both ends, so the end parameters themselves count as
// outside. A NaN fails the comparisons and is outside too.
bool fillet_parameter_inside(const FilletCurve& curve, double t) {
  if (const auto* n = std::get_if<NurbsCurve>(&curve)) {
    const auto [a, b] = geometry::nurbs_curve_parameter_range(*n);
    // The margin is absolute, not scaled to the knots: a range shorter than twice the tolerance
    // has no inside at all.
    return a + kFilletParameterTolerance <= t && t <= b - kFilletParameterTolerance;
  }
  // The upper bound as written, not 1 - 1e-6 computed.
  return kFilletParameterTolerance <= t && t <= 0.999999;
}

// ---- Evaluation -------------------------------------------------------------------

Point3 fillet_curve_subs(const FilletCurve& curve, double t) {
  return std::visit(Overloaded{
                        [&](const NurbsCurve& c) { return geometry::nurbs_curve_subs(c, t); },
                        [&](const ParameterCurve& c) { return parameter_curve_point(c, t); },
                        [&](const IntersectionCurve& c) {
                          return geometry::intersection_curve_point_with(FilletSurfaceOps{}, *c.surface0,
                                                                         *c.surface1, c.leader, t);
                        },
                    },
                    curve);
}

Vector3 fillet_curve_der(const FilletCurve& curve, double t) {
  return std::visit(Overloaded{
                        [&](const NurbsCurve& c) { return geometry::nurbs_curve_der(c, t); },
                        [&](const ParameterCurve& c) { return parameter_curve_der(c, t); },
                        [&](const IntersectionCurve& c) {
                          return geometry::intersection_curve_der_with(FilletSurfaceOps{}, *c.surface0,
                                                                       *c.surface1, c.leader, t);
                        },
                    },
                    curve);
}

Vector3 fillet_curve_der2(const FilletCurve& curve, double t) {
  return std::visit(Overloaded{
                        [&](const NurbsCurve& c) { return geometry::nurbs_curve_der2(c, t); },
                        [&](const ParameterCurve& c) { return parameter_curve_eval(c, t).der2; },
                        [&](const IntersectionCurve& c) {
                          // Derivatives up to order 2 are requested because the entry read is the
                          // one at index 2.
                          return geometry::intersection_curve_ders_with(FilletSurfaceOps{}, *c.surface0,
                                                                        *c.surface1, c.leader, 2, t)
                              .array[2];
                        },
                    },
                    curve);
}

// The same points run through in the opposite direction; the input is left as it was.
FilletCurve fillet_curve_inverted(const FilletCurve& curve) {
  return std::visit(Overloaded{
                        [](const NurbsCurve& c) -> FilletCurve {
                          NurbsCurve out = c;
                          // Knots and control points must be turned together: with unevenly spaced
                          // knots, reversing only one would change the shape.
                          geometry::knot_vector_invert(out.knot_vec);
                          std::reverse(out.control_points.begin(), out.control_points.end());
                          return out;
                        },
                        [](const ParameterCurve& c) -> FilletCurve {
                          // Swapping the ends maps t to 1 - t. With u from 0.2 to 0.8, the
                          // inverted segment at 0.25 gives 0.65, as the original does at 0.75.
                          return ParameterCurve{c.surface, c.end, c.start};
                        },
                        [](const IntersectionCurve& c) -> FilletCurve {
                          IntersectionCurve out = c;
                          // Turning the leader is enough, since the curve takes its parameter from
                          // it; the two surfaces keep their order.
                          std::swap(out.leader.start, out.leader.end);
                          return out;
                        },
                    },
                    curve);
}

// ---- Searches -----------------------------------------------------------------------

std::optional<double> parameter_curve_nearest_parameter_in_fillet(const ParameterCurve& curve, Point3 p) {
  // Newton only converges locally, so a coarse search over the whole segment first picks the
  // start.
  const double hint =
      geometry::curve_presearch([&](double t) { return parameter_curve_point(curve, t); }, p, {0.0, 1.0});
  return geometry::newton_nearest_parameter([&](double t) { return parameter_curve_eval(curve, t); }, p, hint,
                                            kNearestSteps);
}

std::optional<double> fillet_curve_search_nearest_parameter(const FilletCurve& curve, Point3 p) {
  return std::visit(
      Overloaded{
          [&](const NurbsCurve& c) -> std::optional<double> {
            const double hint = geometry::curve_presearch(c, p, geometry::nurbs_curve_parameter_range(c));
            return geometry::nurbs_curve_search_nearest_parameter(c, p, hint, kNearestSteps);
          },
          [&](const ParameterCurve& c) { return parameter_curve_nearest_parameter_in_fillet(c, p); },
          [&](const IntersectionCurve& c) -> std::optional<double> {
            // Two stages: first a point on both surfaces near p, then that point's nearest
            // parameter on the leader, which serves as the curve's own. Failure of either stage
            // gives nothing.
            const auto q = intersection_curve_search_nearest_parameter_in_fillet(*c.surface0, *c.surface1, p);
            if (!q) return std::nullopt;
            return parameter_curve_nearest_parameter_in_fillet(c.leader, q->point);
          },
      },
      curve);
}

// Secant search for a zero of the signed offset from the plane. For an offset of 2t - 1 with t0 =
// 0 and scale 1, the samples -1 and -0.998 lead straight to t = 0.5. Nothing holds t inside the
// curve's range, so a crossing beyond an end can be returned.
std::optional<double> fillet_curve_plane_crossing(const FilletCurve& curve, Point3 origin, Vector3 normal,
                                                  double t0, double step_scale) {
  const auto f = [&](double t) { return core::dot(normal, fillet_curve_subs(curve, t) - origin); };
  double t_prev = t0;
  double t = t0 + kCrossingFirstStep * step_scale;
  double f_prev = f(t_prev);
  double f_t = f(t);
  const double bound = (core::magnitude(core::to_vector(origin)) + 1.0) * kCrossingAcceptance;
  for (int test = 0; test < kCrossingTests; ++test) {
    if (std::abs(f_t) <= bound) {
      if (std::isfinite(t)) return t;
      return std::nullopt;
    }
    // Equal offsets, as on a curve parallel to the plane or with a step_scale of zero, leave no
    // slope to divide by.
    if (std::abs(f_t - f_prev) < std::numeric_limits<double>::min()) return std::nullopt;
    const double t_new = t - (t - t_prev) * f_t / (f_t - f_prev);
    // The old sample must be saved before t and f_t are overwritten; each turn then costs one
    // curve evaluation.
    t_prev = t;
    f_prev = f_t;
    t = t_new;
    f_t = f(t);
  }
  return std::nullopt;
}

// ---- The intersection of two NURBS surfaces -----------------------------------------

geometry::ProjectionResult intersection_curve_point_in_fillet(const NurbsSurface& surface0,
                                                             const geometry::SurfaceHint& hint0,
                                                             const NurbsSurface& surface1,
                                                             const geometry::SurfaceHint& hint1, Point3 leader_point,
                                                             Vector3 leader_tangent) {
  // Uses the same surface operations as the evaluation of intersection curves above, so both
  // follow the same projection rules.
  return geometry::intersection_double_projection_with(FilletSurfaceOps{}, surface0, hint0, surface1, hint1,
                                                       leader_point, leader_tangent, geometry::kIntersectionTrials);
}

geometry::ProjectionResult intersection_curve_search_nearest_parameter_in_fillet(const NurbsSurface& surface0,
                                                                                const NurbsSurface& surface1,
                                                                                Point3 point) {
  return geometry::intersection_nearest_point_with(FilletSurfaceOps{}, surface0, surface1, point,
                                                   geometry::kIntersectionTrials);
}

std::optional<geometry::SurfaceParameter> nurbs_surface_nearest_parameter_in_fillet(
    const NurbsSurface& surface, Point3 p, const geometry::SurfaceHint& start, std::size_t trials) {
  // A given start skips the coarse search, and the foot point found then depends on that start.
  const geometry::SurfaceParameter from =
      start ? *start : geometry::nurbs_surface_presearch(surface, p, geometry::bspline_surface_parameter_range(surface));
  const auto found = geometry::nurbs_surface_foot_point_newton(surface, p, from, trials);
  if (!found) return std::nullopt;
  return geometry::SurfaceParameter{found->u, found->v};
}

SurfaceFirstDerivatives nurbs_surface_first_partials(const NurbsSurface& surface, double u, double v) {
  const geometry::RationalFirstDerivatives d = geometry::nurbs_surface_first_ders(surface, u, v);
  // Filled by position: the point, then the u partial, then the v partial.
  return {d.point, d.uder, d.vder};
}

}  // namespace lv::fillet
