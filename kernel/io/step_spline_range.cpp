#include "kernel/io/step_spline_range.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/geometry/knot_insertion.hpp"

namespace lv::io {
namespace {

using geometry::BsplineCurve;
using geometry::KnotVec;

// The range knot p .. knot n of a vector with n control points, when it has
// one wider than the knot tolerance.
std::optional<std::pair<double, double>> spline_range(const KnotVec& knots, std::size_t degree, std::size_t n) {
  if (n == 0 || degree >= n || knots.size() != n + degree + 1) return std::nullopt;
  const double a = knots[degree];
  const double b = knots[n];
  if (!std::isfinite(a) || !std::isfinite(b) || !(b - a > geometry::kKnotTolerance)) return std::nullopt;
  return std::pair{a, b};
}

template <class P>
void clamp_curve(BsplineCurve<P>& curve) {
  const std::size_t n = curve.control_points.size();
  if (n == 0 || curve.knot_vec.size() <= n) return;
  const std::size_t p = curve.knot_vec.size() - n - 1;
  if (spline_ends_clamped(curve.knot_vec, p)) return;
  const auto range = spline_range(curve.knot_vec, p, n);
  if (!range) return;
  // The part after the range's start, then that part before its end; each
  // split leaves its cut clamped.
  if (range->first > curve.knot_vec.front() + geometry::kKnotTolerance) {
    curve = geometry::bspline_curve_split(curve, range->first);
  }
  if (range->second < curve.knot_vec.back() - geometry::kKnotTolerance) {
    (void)geometry::bspline_curve_split(curve, range->second);
  }
}

// Each column of the net (one control point of every row) as a curve over
// the u knots; the rows come back with the clamped column's points.
template <class P>
void clamp_u(geometry::BsplineSurface<P>& s) {
  auto& rows = s.control_points;
  if (rows.empty() || rows.front().empty()) return;
  const std::size_t n = rows.size();
  const std::size_t columns = rows.front().size();
  for (const auto& row : rows) {
    if (row.size() != columns) return;
  }
  if (s.knot_vecs.first.size() <= n) return;
  if (spline_ends_clamped(s.knot_vecs.first, s.knot_vecs.first.size() - n - 1)) return;
  std::vector<std::vector<P>> out;
  KnotVec knots;
  for (std::size_t j = 0; j < columns; ++j) {
    BsplineCurve<P> column{s.knot_vecs.first, {}};
    column.control_points.reserve(n);
    for (const auto& row : rows) column.control_points.push_back(row[j]);
    clamp_curve(column);
    if (j == 0) {
      knots = column.knot_vec;
      out.assign(column.control_points.size(), std::vector<P>(columns));
    }
    // Every column has the same knots, so every one is cut the same way.
    for (std::size_t i = 0; i < column.control_points.size() && i < out.size(); ++i) out[i][j] = column.control_points[i];
  }
  s.knot_vecs.first = std::move(knots);
  rows = std::move(out);
}

template <class P>
void clamp_v(geometry::BsplineSurface<P>& s) {
  auto& rows = s.control_points;
  if (rows.empty() || rows.front().empty()) return;
  const std::size_t n = rows.front().size();
  if (s.knot_vecs.second.size() <= n) return;
  if (spline_ends_clamped(s.knot_vecs.second, s.knot_vecs.second.size() - n - 1)) return;
  KnotVec knots;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].size() != n) return;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    BsplineCurve<P> row{s.knot_vecs.second, std::move(rows[i])};
    clamp_curve(row);
    if (i == 0) knots = row.knot_vec;
    rows[i] = std::move(row.control_points);
  }
  s.knot_vecs.second = std::move(knots);
}

}  // namespace

bool spline_ends_clamped(const KnotVec& knots, std::size_t degree) noexcept {
  if (knots.size() < 2 * (degree + 1)) return false;
  const std::size_t last = knots.size() - 1;
  for (std::size_t k = 1; k <= degree; ++k) {
    if (!(std::abs(knots[k] - knots[0]) <= geometry::kKnotTolerance)) return false;
    if (!(std::abs(knots[last - k] - knots[last]) <= geometry::kKnotTolerance)) return false;
  }
  return true;
}

void clamp_to_spline_range(geometry::NurbsCurve& curve) { clamp_curve(curve); }
void clamp_to_spline_range(geometry::NurbsCurve2D& curve) { clamp_curve(curve); }

void clamp_to_spline_range(geometry::BsplineCurve<core::Point3>& curve) { clamp_curve(curve); }
void clamp_to_spline_range(geometry::BsplineCurve<core::Point2>& curve) { clamp_curve(curve); }

void clamp_to_spline_range(geometry::NurbsSurface& surface) {
  clamp_u(surface);
  clamp_v(surface);
}

void clamp_to_spline_range(geometry::BsplineSurface<core::Point3>& surface) {
  clamp_u(surface);
  clamp_v(surface);
}

}  // namespace lv::io
