#pragma once
// Knot insertion and splitting of B-spline curves, in place. Both work on
// every control-point type alike; homogeneous points are blended in all
// components, the weight included.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/geometry/bspline_curve.hpp"

namespace lv::geometry {

namespace detail {

// The last index k with knots[k] <= x, scanning from the back with an exact
// comparison; knots.size() when there is none.
[[nodiscard]] inline std::size_t last_knot_at_or_below(const KnotVec& knots, double x) {
  for (std::size_t k = knots.size(); k-- > 0;) {
    if (knots[k] <= x) return k;
  }
  return knots.size();
}

// Number of knots of the whole vector within kKnotTolerance of value.
[[nodiscard]] inline std::size_t count_knots_near(const KnotVec& knots, double value) {
  return static_cast<std::size_t>(std::count_if(knots.begin(), knots.end(), [value](double x) {
    return std::abs(x - value) <= kKnotTolerance;
  }));
}

}  // namespace detail

// Inserts the knot value x and one control point without changing the curve on
// its parameter range (single knot insertion). x is put after every knot <= x;
// a value before the first knot becomes the first knot together with a zero
// control point, without blending. The degree is unchanged.
template <ControlPoint P>
void insert_knot_value(BsplineCurve<P>& curve, double x) {
  auto& u = curve.knot_vec.knots;
  auto& pts = curve.control_points;
  if (u.empty()) throw core::KernelFault("Cannot insert a knot into an empty knot vector.");
  if (std::isnan(x)) throw core::KernelFault("Cannot insert a NaN knot value.");
  const std::size_t p = bspline_curve_degree(curve);

  if (x < u.front()) {
    u.insert(u.begin(), x);
    pts.insert(pts.begin(), zero_point<P>());
    return;
  }

  const std::size_t k = detail::last_knot_at_or_below(curve.knot_vec, x);
  // Only a NaN or unsorted knot vector has no knot at or below x >= u[0].
  if (k == u.size()) throw core::KernelFault("Cannot insert a knot into an unordered knot vector.");
  u.insert(u.begin() + static_cast<std::ptrdiff_t>(k + 1), x);
  const std::size_t m = pts.size();
  std::size_t top;
  if (k < m) {
    pts.insert(pts.begin() + static_cast<std::ptrdiff_t>(k + 1), pts[k]);
    top = k;
  } else {
    pts.push_back(zero_point<P>());
    top = m;
  }
  const std::size_t bottom = k + 1 > p ? k + 1 - p : 0;
  if (bottom > top) return;
  // Descending, so that pts[i - 1] still holds its old value when place i is
  // blended.
  for (std::size_t i = top + 1; i-- > bottom;) {
    if (i + p + 1 >= u.size()) throw core::KernelFault("Knot insertion ran past the knot vector.");
    const double d = u[i + p + 1] - u[i];
    // Spans of at most the knot tolerance count as empty: the point takes its
    // left neighbour's value.
    const double r = std::abs(d) <= kKnotTolerance ? 0.0 : 1.0 / d;
    const double f = 1.0 - (x - u[i]) * r;
    const P left = i == 0 ? zero_point<P>() : pts[i - 1];
    blend_towards(pts[i], f, left);
  }
}

// The Bezier points of the nonempty span [knots[k], knots[k + 1]] of a
// spline of degree p (p <= k) as combinations of its p + 1 control points
// bearing on the span (indices k - p to k): row m of `m`, (p + 1) x (p + 1)
// row major, holds the coefficients of the m-th, the blossom at knots[k]
// taken p - m times and knots[k + 1] m times, by de Boor's steps with those
// values (the point the span would have there after its ends were inserted
// up to multiplicity p). A span that is already a Bezier piece's gets the
// identity, exactly. `work` holds (p + 1) x (p + 1) values.
inline void span_bezier_coefficients(const KnotVec& knots, std::size_t k, std::size_t p, double* m, double* work) {
  const std::size_t n = p + 1;
  for (std::size_t row = 0; row <= p; ++row) {
    // work[i * n + c]: the coefficient of control point c in point i.
    std::fill(work, work + n * n, 0.0);
    for (std::size_t i = 0; i <= p; ++i) work[i * n + i] = 1.0;
    for (std::size_t r = 1; r <= p; ++r) {
      const double x = r <= p - row ? knots[k] : knots[k + 1];
      for (std::size_t i = p; i >= r; --i) {
        const std::size_t g = k - p + i;
        const double alpha = (x - knots[g]) / (knots[g + p + 1 - r] - knots[g]);
        for (std::size_t c = 0; c <= p; ++c) {
          work[i * n + c] = (1.0 - alpha) * work[(i - 1) * n + c] + alpha * work[i * n + c];
        }
      }
    }
    std::copy(work + p * n, work + p * n + n, m + row * n);
  }
}

// Divides the curve at t: the curve keeps the part before t and the part after
// it is returned, both of the curve's degree. A cut within kKnotTolerance of
// either end, or outside the knot range, leaves a one-point or zero-point
// curve of degree 0 on the empty side.
template <ControlPoint P>
[[nodiscard]] BsplineCurve<P> bspline_curve_split(BsplineCurve<P>& curve, double t) {
  if (curve.knot_vec.empty()) throw core::KernelFault("Cannot split a curve with an empty knot vector.");
  if (std::isnan(t)) throw core::KernelFault("Cannot split a curve at a NaN parameter.");
  const double u_first = curve.knot_vec.front();
  const double u_last = curve.knot_vec.back();

  const auto one_point_curve = [](double at, P point) {
    return BsplineCurve<P>{KnotVec{{at, at}}, {point}};
  };
  if (std::abs(t - u_first) <= kKnotTolerance) {
    const P e = bspline_curve_subs(curve, u_first);
    BsplineCurve<P> back = curve;
    curve = one_point_curve(u_first, e);
    return back;
  }
  if (std::abs(t - u_last) <= kKnotTolerance) {
    const P e = bspline_curve_subs(curve, u_last);
    return one_point_curve(u_last, e);
  }
  const std::size_t k = detail::last_knot_at_or_below(curve.knot_vec, t);
  if (k == curve.knot_vec.size()) {
    // No knot at or below t: t lies before the first knot.
    BsplineCurve<P> back = curve;
    curve = bspline_curve_new_or_panic(knot_vector_from_vec({t, u_first}),
                                       std::vector<P>{zero_point<P>()});
    return back;
  }
  if (t > u_last) {
    // Mirror of the cut before the first knot: the curve stays whole and the
    // back part is the degree-0 curve over [u_last, t] at the zero point. (The
    // general rule would leave a back part without control points.)
    return bspline_curve_new_or_panic(knot_vector_from_vec({u_last, t}),
                                      std::vector<P>{zero_point<P>()});
  }

  const std::size_t p = bspline_curve_degree(curve);
  std::size_t s = 0;
  if (std::abs(t - curve.knot_vec[k]) <= kKnotTolerance) {
    s = detail::count_knots_near(curve.knot_vec, curve.knot_vec[k]);
    t = curve.knot_vec[k];
  }
  for (std::size_t i = s; i <= p; ++i) insert_knot_value(curve, t);

  const std::size_t k2 = detail::last_knot_at_or_below(curve.knot_vec, t);
  const std::size_t n = curve.control_points.size();
  if (k2 < p || k2 - p > n) {
    throw core::KernelFault("Cannot split the curve at " + core::format_display(t) +
                            ": the knots there do not close a span of the curve's degree.");
  }
  const std::size_t cut = k2 - p;
  BsplineCurve<P> back{
      KnotVec{std::vector<double>(curve.knot_vec.begin() + static_cast<std::ptrdiff_t>(cut),
                                  curve.knot_vec.end())},
      std::vector<P>(curve.control_points.begin() + static_cast<std::ptrdiff_t>(cut),
                     curve.control_points.end())};
  curve.knot_vec.knots.resize(k2 + 1);
  curve.control_points.resize(cut);
  return back;
}

}  // namespace lv::geometry
