#pragma once
// Parameter searches on B-spline and NURBS curves: the sampled presearch, the
// point search for points on the curve, the nearest-point Newton search, the
// test whether one curve lies on another, and the point-on-line test.
// Failures are absent results, never error values.

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// Samples of the presearch: 50 equal divisions, both ends included.
inline constexpr int kPresearchDivisions = 50;
// Step cap of the point search.
inline constexpr std::size_t kPointSearchSteps = 101;
// Step cap of the nearest-point search on NURBS curves.
inline constexpr std::size_t kNurbsNearestSearchSteps = 31;

// ---- Evaluation by curve kind -------------------------------------------------

[[nodiscard]] inline core::Point3 curve_point_of(const BsplineCurve<core::Point3>& c, double t) {
  return bspline_curve_subs(c, t);
}
[[nodiscard]] inline core::Point3 curve_point_of(const NurbsCurve& c, double t) {
  return nurbs_curve_subs(c, t);
}

// The parameter range by the rule of the curve's own kind: knot p .. knot n for
// a B-spline curve, first .. last knot for a NURBS curve.
[[nodiscard]] inline std::pair<double, double> curve_range_of(const BsplineCurve<core::Point3>& c) {
  return bspline_curve_parameter_range(c);
}
[[nodiscard]] inline std::pair<double, double> curve_range_of(const NurbsCurve& c) {
  return nurbs_curve_parameter_range(c);
}

// The point and first derivative at t.
[[nodiscard]] inline std::pair<core::Point3, core::Vector3> curve_point_and_der_of(
    const BsplineCurve<core::Point3>& c, double t) {
  const auto [a0, a1] = bspline_curve_ders<2>(c, t);
  return {core::to_point(a0), a1};
}
[[nodiscard]] inline std::pair<core::Point3, core::Vector3> curve_point_and_der_of(
    const NurbsCurve& c, double t) {
  const auto [a0, a1] = detail::bspline_sums<2>(c, t);
  return {core::to_point(detail::rational_point(a0)), detail::rational_der(a0, a1)};
}

template <class C>
concept SearchableCurve =
    std::same_as<C, BsplineCurve<core::Point3>> || std::same_as<C, NurbsCurve>;

// ---- Searches -----------------------------------------------------------------

// The first of 51 uniform samples over (t0, t1) with the strictly smallest
// squared distance to p; t0 > t1 walks the range backwards. Ties keep the
// earlier sample and a NaN distance never wins. point(t) is the curve's point
// at t, so that any curve kind with a point evaluation shares this presearch.
template <class PointEval>
  requires std::is_invocable_r_v<core::Point3, const PointEval&, double>
[[nodiscard]] double curve_presearch(const PointEval& point, const core::Point3& p,
                                     std::pair<double, double> range) {
  const auto [t0, t1] = range;
  double best_distance = HUGE_VAL;
  double best = t0;
  for (int i = 0; i <= kPresearchDivisions; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(kPresearchDivisions);
    const double t = f * t1 + (1.0 - f) * t0;
    const double d = core::distance2(point(t), p);
    if (d < best_distance) {
      best_distance = d;
      best = t;
    }
  }
  return best;
}

// The presearch of a B-spline or NURBS curve.
template <SearchableCurve C>
[[nodiscard]] double curve_presearch(const C& curve, const core::Point3& p,
                                     std::pair<double, double> range) {
  return curve_presearch([&curve](double t) { return curve_point_of(curve, t); }, p, range);
}

// The presearch's samples of a curve over a range, taken once for the
// presearches of several points on one curve (the arc test's five samples
// on a boundary): the presearch from them is curve_presearch's answer bit
// for bit, the same samples compared in the same order.
struct CurvePresearchSamples {
  static constexpr std::size_t kCount = static_cast<std::size_t>(kPresearchDivisions) + 1;
  double t0 = 0.0;
  std::array<double, kCount> t;
  std::array<core::Point3, kCount> point;
};

template <SearchableCurve C>
[[nodiscard]] CurvePresearchSamples curve_presearch_samples(const C& curve, std::pair<double, double> range) {
  const auto [t0, t1] = range;
  CurvePresearchSamples out;
  out.t0 = t0;
  for (int i = 0; i <= kPresearchDivisions; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(kPresearchDivisions);
    const double t = f * t1 + (1.0 - f) * t0;
    out.t[static_cast<std::size_t>(i)] = t;
    out.point[static_cast<std::size_t>(i)] = curve_point_of(curve, t);
  }
  return out;
}

[[nodiscard]] inline double curve_presearch(const CurvePresearchSamples& samples, const core::Point3& p) {
  double best_distance = HUGE_VAL;
  double best = samples.t0;
  for (std::size_t i = 0; i < CurvePresearchSamples::kCount; ++i) {
    const double d = core::distance2(samples.point[i], p);
    if (d < best_distance) {
      best_distance = d;
      best = samples.t[i];
    }
  }
  return best;
}

// Gauss-Newton steps on the squared distance from the hint, at most
// kPointSearchSteps of them. Meant for points on the curve: a converged
// parameter whose point does not coincide with p (per coordinate, within the
// kernel tolerance) is no result, nor is a zero derivative.
template <SearchableCurve C>
[[nodiscard]] std::optional<double> curve_search_parameter(const C& curve, const core::Point3& p,
                                                           double hint) {
  double t = hint;
  for (std::size_t steps = 0; steps < kPointSearchSteps; ++steps) {
    const auto [x, d] = curve_point_and_der_of(curve, t);
    const double q = core::dot(d, d);
    // Exactly zero only; a NaN q goes on and never converges.
    if (q == 0.0) return std::nullopt;
    const double next = (-1.0 / q) * core::dot(x - p, d) + t;
    if (std::abs(next - t) <= core::kTolerance) {
      if (core::near(curve_point_of(curve, next), p)) return next;
      return std::nullopt;
    }
    t = next;
  }
  return std::nullopt;
}

// Newton's method on f(t) = C'(t) . (C(t) - p) from the hint, at most
// max_steps steps: the parameter of a stationary point of the distance,
// nearest or not, which may lie outside the curve's range. eval(t) gives the
// point and the first and second derivatives (fields point, der, der2). No
// result when f' is exactly zero or the steps run out; a NaN step never
// converges. The one Newton search of the kernel's curves: the callers differ
// only in their step cap.
template <class Eval, class Point>
[[nodiscard]] std::optional<double> newton_nearest_parameter(Eval&& eval, const Point& p,
                                                             double hint, std::size_t max_steps) {
  double t = hint;
  for (std::size_t steps = 0; steps < max_steps; ++steps) {
    const auto e = eval(t);
    const auto diff = e.point - p;
    const double f = core::dot(e.der, diff);
    const double fd = core::dot(e.der, e.der) + core::dot(diff, e.der2);
    if (fd == 0.0) return std::nullopt;
    const double next = (-1.0 / fd) * f + t;
    if (std::abs(next - t) <= core::kTolerance) return next;
    t = next;
  }
  return std::nullopt;
}

// The nearest-point search of NURBS curves with its cap of 31 steps; the
// caller supplies a good hint (a presearch).
[[nodiscard]] inline std::optional<double> nurbs_curve_search_nearest_parameter(
    const NurbsCurve& curve, const core::Point3& p, double hint,
    std::size_t max_steps = kNurbsNearestSearchSteps) {
  return newton_nearest_parameter([&curve](double t) { return nurbs_curve_ders2(curve, t); }, p,
                                  hint, max_steps);
}

// Whether p lies on the unbounded line through a and b (per coordinate, within
// the kernel tolerance). A degenerate segment gives NaN and false.
[[nodiscard]] inline bool line_contains_point(const core::Point3& a, const core::Point3& b,
                                              const core::Point3& p) {
  const core::Vector3 ab = b - a;
  const double g = core::dot(p - a, ab) / core::dot(ab, ab);
  return core::near(a + ab * g, p);
}

namespace detail {

// The arc test once the five sample points of the first curve are known: each
// must be found on b; the front's parameter comes from the first sample, the
// back's from the last, searched first from the front's parameter.
template <SearchableCurve B>
[[nodiscard]] std::optional<std::pair<double, double>> arc_parameters_from_samples(
    const std::array<core::Point3, 5>& samples, const B& b) {
  // Every sample's presearch runs over b's one set of samples.
  const CurvePresearchSamples grid = curve_presearch_samples(b, curve_range_of(b));
  std::optional<double> front;
  for (const auto& x : samples) {
    const auto r = curve_search_parameter(b, x, curve_presearch(grid, x));
    if (!r) return std::nullopt;
    if (!front) front = r;
  }
  const core::Point3& end = samples.back();
  auto back = curve_search_parameter(b, end, *front);
  if (!back) back = curve_search_parameter(b, end, curve_presearch(grid, end));
  if (!back) return std::nullopt;
  return std::pair{*front, *back};
}

template <SearchableCurve A>
[[nodiscard]] std::array<core::Point3, 5> arc_samples(const A& a) {
  const auto [a0, a1] = curve_range_of(a);
  const double ts[5] = {a0, (3.0 * a0 + a1) * 0.25, (a0 + a1) * 0.5, (3.0 * a1 + a0) * 0.25, a1};
  std::array<core::Point3, 5> out;
  for (std::size_t i = 0; i < 5; ++i) out[i] = curve_point_of(a, ts[i]);
  return out;
}

}  // namespace detail

// If curve a lies on curve b (five samples of a, each found on b by the point
// search), the parameters on b of a's front and back. Front after back means
// a runs against b's direction. Members: B-spline on B-spline, NURBS on NURBS
// and B-spline on NURBS.
template <SearchableCurve A, SearchableCurve B>
  requires(!(std::same_as<A, NurbsCurve> && std::same_as<B, BsplineCurve<core::Point3>>))
[[nodiscard]] std::optional<std::pair<double, double>> arc_parameters_on_curve(const A& a,
                                                                              const B& b) {
  return detail::arc_parameters_from_samples(detail::arc_samples(a), b);
}

// The same test for the line segment from segment.first to segment.second on a
// NURBS curve, sampled at the fractions 0, 0.25, 0.5, 0.75 and 1.
[[nodiscard]] inline std::optional<std::pair<double, double>> arc_parameters_on_curve(
    const std::pair<core::Point3, core::Point3>& segment, const NurbsCurve& b) {
  const auto [s, e] = segment;
  std::array<core::Point3, 5> samples;
  for (std::size_t i = 0; i < 5; ++i) samples[i] = s + (e - s) * (0.25 * static_cast<double>(i));
  return detail::arc_parameters_from_samples(samples, b);
}

}  // namespace lv::geometry
