/*
 * Builds the degree 5 curve that runs along the sections through one homogeneous value each. A
 * cubic spline per coordinate supplies first and second derivatives at the sections, end
 * conditions may replace those at the ends, and each interval becomes one quintic Bezier span in a
 * shared knot vector.
 */
#include "kernel/modeling/boundary_columns.hpp"

#include <fmt/core.h>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/fitting.hpp"

namespace lv::modeling {

namespace {

using core::Vector4;

constexpr std::size_t kQuinticMultiplicity = 5;

}  // namespace

std::expected<geometry::NurbsCurve, api::KernelError> interpolate_boundary_column(
    std::span<const double> s, std::span<const Vector4> v, const std::optional<ColumnCondition>& start,
    const std::optional<ColumnCondition>& end) {
  const std::size_t n = v.size();
  if (n < 2 || s.size() != n) throw core::KernelFault("assertion failed: n >= 2 && y.len() == n");
  std::vector<Vector4> d(n);
  std::vector<Vector4> a(n);
  for (std::size_t c = 0; c < 4; ++c) {
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = v[i][c];
    const geometry::SplineSolution spline = geometry::natural_cubic_spline(
        s, y, start.has_value(), start ? start->first[c] : 0.0, end ? end->first[c] : 0.0, end.has_value());
    for (std::size_t i = 0; i < n; ++i) {
      d[i][c] = spline.slopes.at(i);
      a[i][c] = spline.second_derivatives.at(i);
    }
  }
  // Only the second derivative needs overwriting: the first was already given to the spline as its
  // clamped end slope.
  if (start && start->second) a[0] = *start->second;
  if (end && end->second) a[n - 1] = *end->second;

  std::vector<Vector4> points{v[0]};
  points.reserve(5 * n - 4);
  for (std::size_t i = 1; i < n; ++i) {
    const double h = s[i] - s[i - 1];
    // Quintic Hermite to Bezier: the inner points reproduce slope and second derivative at both
    // ends of the interval. With h = 10 the first two are v + 2d and v + 4d + 5a.
    points.push_back(v[i - 1] + d[i - 1] * (h / 5.0));
    points.push_back(v[i - 1] + d[i - 1] * (2.0 * h / 5.0) + a[i - 1] * (h * h / 20.0));
    points.push_back(v[i] - d[i] * (2.0 * h / 5.0) + a[i] * (h * h / 20.0));
    points.push_back(v[i] - d[i] * (h / 5.0));
    points.push_back(v[i]);
  }
  std::vector<double> knots(kQuinticMultiplicity + 1, s[0]);
  // Multiplicity 5 gives 6 + 5(n - 2) + 6 = 5n + 2 knots, as 5n - 4 points of degree 5 need.
  for (std::size_t i = 1; i + 1 < n; ++i) knots.insert(knots.end(), kQuinticMultiplicity, s[i]);
  knots.insert(knots.end(), kQuinticMultiplicity + 1, s[n - 1]);
  for (const Vector4& p : points) {
    // Written so that a NaN weight is refused too.
    if (!(p.w > 0.0)) {
      return std::unexpected(
          api::KernelError::invalid("boundary interpolation produced a non-positive weight (sections too different)"));
    }
  }
  std::stable_sort(knots.begin(), knots.end(), core::total_order_less);
  auto curve = geometry::bspline_curve_new(geometry::KnotVec{std::move(knots)}, std::move(points));
  if (!curve) {
    return std::unexpected(api::KernelError::invalid(fmt::format("boundary column: {}", geometry::to_string(curve.error()))));
  }
  return std::move(*curve);
}

}  // namespace lv::modeling
