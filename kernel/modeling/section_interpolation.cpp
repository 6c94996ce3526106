/*
 * Builds one B-spline through a column of homogeneous control points, treating the weight like the
 * other three coordinates. interpolate_section_column picks a derivative for every point, from
 * monotone_cubic_slopes or from the given end data, then writes each span as a Bézier piece of
 * degree 3 or 5 and joins the pieces with repeated knots. Second derivatives for the quintic form
 * come from the cubic that the same slopes would define. The column and its parameters are
 * expected to come from control_point_column and span_params, so they must have equal lengths and
 * the parameters must increase strictly.
 */
#include "kernel/modeling/section_interpolation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::modeling {

namespace {

using core::Vector4;

// Cubic Hermite pieces get their handles at a third of the span, quintic
// ones at fifths.
constexpr std::size_t kSectionCubicMultiplicity = 3;
// The multiplicity equals the degree, so interior section points are control points themselves and
// every span is a separate Bézier piece.
constexpr std::size_t kSectionQuinticMultiplicity = 5;

// Slope at an end from the two nearest spans, where a and p are the length and secant of the end
// span and b and q those of its neighbour. The three-point estimate is then limited: with a = b =
// 1 and p = 1, q = 5 gives -1, which opposes the end secant and becomes 0, while q = -5 gives 4,
// which is cut to 3.
double end_slope(double a, double b, double p, double q) {
  const double e = ((2.0 * a + b) * p - a * q) / (a + b);
  if (p * e <= 0.0) return 0.0;
  if (p * q <= 0.0 && std::abs(e) > 3.0 * std::abs(p)) return 3.0 * p;
  return e;
}

}  // namespace

std::vector<double> monotone_cubic_slopes(std::span<const double> x, std::span<const double> y) {
  const std::size_t n = x.size();
  if (n < 2 || y.size() != n) throw core::KernelFault("monotone slopes need two or more matching abscissae and values");
  std::vector<double> h(n - 1);
  std::vector<double> delta(n - 1);
  // Abscissae must increase strictly; a repeated one would divide by zero.
  for (std::size_t k = 0; k + 1 < n; ++k) {
    h[k] = x[k + 1] - x[k];
    delta[k] = (y[k + 1] - y[k]) / h[k];
  }
  std::vector<double> d(n, 0.0);
  // Two values have a single secant, and the end formula below needs two spans.
  if (n == 2) {
    d[0] = d[1] = delta[0];
    return d;
  }
  for (std::size_t k = 1; k + 1 < n; ++k) {
    // Inner slopes are a weighted harmonic mean of the neighbouring secants: spans of length 1
    // with secants 1 and 3 give 6 / 4 = 1.5. Where a secant is zero or the sign changes the slope
    // stays 0, which keeps the curve from overshooting a local extreme and avoids dividing by
    // zero.
    if (delta[k - 1] * delta[k] > 0.0) {
      d[k] = 3.0 * (h[k - 1] + h[k]) /
             ((2.0 * h[k] + h[k - 1]) / delta[k - 1] + (h[k] + 2.0 * h[k - 1]) / delta[k]);
    }
  }
  d[0] = end_slope(h[0], h[1], delta[0], delta[1]);
  // The far end uses the same formula mirrored, so the last span comes first in the arguments.
  d[n - 1] = end_slope(h[n - 2], h[n - 3], delta[n - 2], delta[n - 3]);
  return d;
}

// The index is not checked here; i must lie below the length of all four lists.
Vector4 column_point(std::span<const double> x, std::span<const double> y, std::span<const double> z,
                     std::span<const double> w, std::size_t i) {
  return Vector4{x[i], y[i], z[i], w[i]};
}

// Differentiates the cubic Hermite form twice at both ends of the span. A rise of 1 over h = 1
// with zero slopes gives 6 and -6; slopes equal to the secant give 0 at both ends, as for a
// straight line.
std::pair<Vector4, Vector4> hermite_span_second_derivatives(std::span<const double> t, std::span<const Vector4> values,
                                                            std::span<const Vector4> slopes, std::size_t i) {
  if (i + 1 >= t.size() || i + 1 >= values.size() || i + 1 >= slopes.size()) {
    throw core::KernelFault("a Hermite span index lies outside its lists");
  }
  const double h = t[i + 1] - t[i];
  const Vector4 delta = values[i + 1] - values[i];
  const Vector4 start = (delta * 6.0 - (slopes[i] * 4.0 + slopes[i + 1] * 2.0) * h) / (h * h);
  const Vector4 end = ((slopes[i] * 2.0 + slopes[i + 1] * 4.0) * h - delta * 6.0) / (h * h);
  return {start, end};
}

// Needs first <= last, since the size is computed unsigned. Parameters 0, 10, 30 with first 1,
// last 2 and length 20 give 0 and 1.
std::vector<double> span_params(const sections::SkinInput& input, std::size_t first, std::size_t last, double length) {
  std::vector<double> out;
  out.reserve(last - first + 1);
  for (std::size_t i = first; i <= last; ++i) out.push_back((input.params.at(i) - input.params.at(first)) / length);
  return out;
}

std::expected<geometry::NurbsCurve, api::KernelError> interpolate_section_column(std::span<const double> t,
                                                                                std::span<const Vector4> p,
                                                                                const std::optional<EndDatum>& start,
                                                                                const std::optional<EndDatum>& end) {
  const std::size_t n = p.size();
  if (n < 2 || t.size() != n) throw core::KernelFault("a section column needs two or more points and parameters");

  std::vector<double> knots;
  std::vector<Vector4> points;
  if (!start && !end && n == 2) {
    knots = {0.0, 0.0, 1.0, 1.0};
    points = {p[0], p[1]};
  } else {
    std::vector<Vector4> d(n);
    if (n == 2) {
      // When only one end has a tangent, the other gets (3 * secant - tangent) / 2. That value
      // makes the second derivative of the cubic vanish at the free end.
      const Vector4 secant3 = (p[1] - p[0]) * (3.0 / (t[1] - t[0]));
      if (start && end) {
        d[0] = start->tangent;
        d[1] = end->tangent;
      } else if (start) {
        d[0] = start->tangent;
        d[1] = (secant3 - d[0]) / 2.0;
      } else {
        d[1] = end->tangent;
        d[0] = (secant3 - d[1]) / 2.0;
      }
    } else {
      // Each homogeneous coordinate is shaped on its own, and given end tangents replace the
      // computed slopes only afterwards, so the inner slopes do not depend on them.
      for (std::size_t c = 0; c < 4; ++c) {
        std::vector<double> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = p[i][c];
        const std::vector<double> slopes = monotone_cubic_slopes(t, values);
        for (std::size_t i = 0; i < n; ++i) d[i][c] = slopes[i];
      }
      if (start) d[0] = start->tangent;
      if (end) d[n - 1] = end->tangent;
    }
    // A single B-spline has one degree, so curvature at one end makes every span of the column
    // quintic.
    const bool quintic = (start && start->has_curvature) || (end && end->has_curvature);
    const std::size_t multiplicity = quintic ? kSectionQuinticMultiplicity : kSectionCubicMultiplicity;
    // For three points in the cubic form this makes 4 + 3 + 4 = 11 knots, matching 7 control
    // points + degree 3 + 1.
    knots.assign(multiplicity + 1, t[0]);
    for (std::size_t i = 1; i + 1 < n; ++i) knots.insert(knots.end(), multiplicity, t[i]);
    knots.insert(knots.end(), multiplicity + 1, t[n - 1]);
    points.push_back(p[0]);
    if (!quintic) {
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = t[i + 1] - t[i];
        points.push_back(p[i] + d[i] * (h / 3.0));
        points.push_back(p[i + 1] - d[i + 1] * (h / 3.0));
        points.push_back(p[i + 1]);
      }
    } else {
      std::vector<Vector4> s(n);
      // Ends without given curvature take the second derivative of the cubic there. Inner points
      // average the values from both sides, so the two quintic pieces meeting at a point share one
      // second derivative.
      for (std::size_t i = 0; i < n; ++i) {
        if (i == 0) {
          s[i] = start && start->has_curvature ? start->curvature : hermite_span_second_derivatives(t, p, d, 0).first;
        } else if (i + 1 == n) {
          s[i] = end && end->has_curvature ? end->curvature : hermite_span_second_derivatives(t, p, d, n - 2).second;
        } else {
          s[i] = (hermite_span_second_derivatives(t, p, d, i - 1).second +
                  hermite_span_second_derivatives(t, p, d, i).first) /
                 2.0;
        }
      }
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = t[i + 1] - t[i];
        points.push_back(p[i] + d[i] * (h / 5.0));
        // The second handle carries the curvature: a quintic Bézier piece has the second
        // derivative 20 / h² times the second difference of its first three points, hence the
        // factor h² / 20.
        points.push_back(p[i] + d[i] * (2.0 * h / 5.0) + s[i] * (h * h / 20.0));
        points.push_back(p[i + 1] - d[i + 1] * (2.0 * h / 5.0) + s[i + 1] * (h * h / 20.0));
        points.push_back(p[i + 1] - d[i + 1] * (h / 5.0));
        points.push_back(p[i + 1]);
      }
    }
  }
  for (const Vector4& q : points) {
    // Handles can lose a positive weight even when every section has one: weight 1 with a weight
    // slope of -4 over h = 1 puts the first cubic handle at 1 - 4/3. The negated test also refuses
    // NaN.
    if (!(q.w > 0.0)) {
      return std::unexpected(api::KernelError::invalid("section interpolation produced a non-positive weight"));
    }
  }
  std::stable_sort(knots.begin(), knots.end(), core::total_order_less);
  auto curve = geometry::bspline_curve_new(geometry::KnotVec{std::move(knots)}, std::move(points));
  if (!curve) {
    return std::unexpected(
        api::KernelError::invalid(fmt::format("section interpolation failed: {}", geometry::to_string(curve.error()))));
  }
  return std::move(*curve);
}

// Throws if a curve has no control point j, so the curves should have been brought to a common
// form first.
std::vector<Vector4> control_point_column(std::span<const geometry::NurbsCurve> curves, std::size_t j) {
  std::vector<Vector4> out;
  out.reserve(curves.size());
  for (const auto& c : curves) out.push_back(c.control_points.at(j));
  return out;
}

std::vector<Vector4> first_control_points(std::span<const geometry::NurbsCurve> curves) {
  return control_point_column(curves, 0);
}

}  // namespace lv::modeling
