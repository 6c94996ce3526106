#pragma once
// The polyline as a curve: n points read over the parameter range [0, n - 1],
// point i at parameter i and straight segments between. It leads the
// Boolean's intersection curves and is the curve of the polygon loops
// store's edges.

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "kernel/core/numeric.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

struct PolylineCurve {
  std::vector<core::Point3> points;
  friend bool operator==(const PolylineCurve&, const PolylineCurve&) = default;
};

// What the end-point matching of the curve insertion reads of a polyline
// without taking its cell's lock: its ends and the axis-aligned box of its
// points. A polygon edge's polyline never changes once the edge is made, so
// the summary is taken once then and shared by every copy of the edge.
struct PolylineSummary {
  bool empty = true;
  // False when some coordinate is not finite: the box then rules nothing out.
  bool boxed = false;
  core::Point3 front;
  core::Point3 back;
  core::Point3 lo;
  core::Point3 hi;
};

[[nodiscard]] PolylineSummary polyline_summary(const PolylineCurve& curve);

namespace detail {
[[nodiscard]] inline std::size_t polyline_floor_index(double t) {
  return core::saturating_cast<std::size_t>(std::floor(t));
}
}  // namespace detail

// The point at t: the origin for no points; the first point for t <= 0 and
// the last for t + 1 >= n; otherwise p[i] + (t - i)(p[i+1] - p[i]) with
// i = floor(t). A parameter that is not a number gives a point that is not
// a number. Inline, as the point and derivative are read for every leader
// point of every curve division.
[[nodiscard]] inline core::Point3 polyline_point(const PolylineCurve& curve, double t) {
  const auto& p = curve.points;
  const std::size_t n = p.size();
  if (n == 0) return core::Point3::origin();
  if (t <= 0.0) return p.front();
  if (t + 1.0 >= static_cast<double>(n)) return p.back();
  const std::size_t i = detail::polyline_floor_index(t);
  // Only a NaN parameter reaches here with i + 1 >= n (then n is 1).
  if (i + 1 >= n) return p.back() + core::Vector3{t, t, t};
  return p[i] + (p[i + 1] - p[i]) * (t - static_cast<double>(i));
}

// The first derivative at t: zero for fewer than two points, t < 0 or
// t + 1 > n; otherwise the vector of the segment that starts at floor(t),
// and of the last segment at t = n - 1. Higher derivatives are zero.
[[nodiscard]] inline core::Vector3 polyline_der(const PolylineCurve& curve, double t) {
  const auto& p = curve.points;
  const std::size_t n = p.size();
  if (n < 2 || t < 0.0 || t + 1.0 > static_cast<double>(n)) return core::Vector3::zero();
  std::size_t i = detail::polyline_floor_index(t);
  if (i + 1 >= n) i = n - 2;
  return p[i + 1] - p[i];
}

// The lengths of the polyline's first and last segments: how far its point
// moves per unit of parameter at its two ends (zero for fewer than two
// points).
[[nodiscard]] inline std::pair<double, double> polyline_end_speeds(const PolylineCurve& curve) {
  const auto& p = curve.points;
  if (p.size() < 2) return {0.0, 0.0};
  return {core::magnitude(p[1] - p[0]), core::magnitude(p[p.size() - 1] - p[p.size() - 2])};
}

// Cuts the polyline at t: `curve` keeps the head and the tail is returned.
// t < 0: the tail is empty and the polyline stays whole; t + 1 > n: every
// point goes to the tail. With i = floor(t) and f = t - i, |f| <= 1e-6 that
// lies within 1e-6 of p[i] along its segment makes p[i] the shared point (head p[0..i], tail p[i..n-1]); otherwise the point
// X at t is made and ends the head (p[0..i], X) and starts the tail
// (X, p[i+1..n-1]). A parameter that is not a number is an internal fault.
[[nodiscard]] PolylineCurve polyline_cut(PolylineCurve& curve, double t);

}  // namespace lv::boolean
