#pragma once
// Degree elevation and end-to-end joining of B-spline curves. The two call one
// another: elevation joins its raised Bézier pieces, and joining first raises
// the curve of lower degree.

#include <cstddef>
#include <expected>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/concat_error.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace lv::geometry {

// Inserts the end knot values until each end run holds at least degree + 1
// knots within kKnotTolerance of the end value. The curve is unchanged on its
// former parameter range; the stretches an unclamped curve gains are shaped by
// the zero points the insertions bring in.
template <ControlPoint P>
void bspline_curve_clamp(BsplineCurve<P>& curve) {
  if (curve.knot_vec.empty()) throw core::KernelFault("Cannot clamp an empty knot vector.");
  const std::size_t p = bspline_curve_degree(curve);
  // The counts are taken once per end, deliberately: each insertion adds one.
  const double first = curve.knot_vec.front();
  for (std::size_t c = detail::count_knots_near(curve.knot_vec, first); c <= p; ++c) {
    insert_knot_value(curve, first);
  }
  const double last = curve.knot_vec.back();
  for (std::size_t c = detail::count_knots_near(curve.knot_vec, last); c <= p; ++c) {
    insert_knot_value(curve, last);
  }
}

template <ControlPoint P>
void bspline_curve_elevate_degree(BsplineCurve<P>& curve);

// Joins second after first into a new curve: the lower degree is raised to the
// higher, both are clamped, and the knot vectors and control points are
// concatenated. ParameterMismatch unless second starts at first's end or at
// most kKnotTolerance after it; PointMismatch unless the meeting control points
// agree within the tolerance in every component. Neither argument changes.
template <ControlPoint P>
[[nodiscard]] std::expected<BsplineCurve<P>, ConcatError<P>> bspline_curve_join(
    const BsplineCurve<P>& first, const BsplineCurve<P>& second) {
  if (first.control_points.empty() || second.control_points.empty()) {
    throw core::KernelFault(to_string(GeometryError{EmptyControlPoints{}}));
  }
  BsplineCurve<P> a = first;
  BsplineCurve<P> b = second;
  const std::size_t da = bspline_curve_degree(a);
  const std::size_t db = bspline_curve_degree(b);
  for (std::size_t i = da; i < db; ++i) bspline_curve_elevate_degree(a);
  for (std::size_t i = db; i < da; ++i) bspline_curve_elevate_degree(b);
  const std::size_t d = bspline_curve_degree(a);
  bspline_curve_clamp(a);
  bspline_curve_clamp(b);

  // The knot test comes before the point test.
  if (auto joined = knot_vector_concat(a.knot_vec, b.knot_vec, d); !joined) {
    if (const auto* e = std::get_if<DifferentBackFront>(&joined.error())) {
      return std::unexpected(ConcatError<P>{ParameterMismatch{e->back, e->front}});
    }
    throw core::KernelFault(to_string(joined.error()));
  }
  const P& end = a.control_points.back();
  const P& start = b.control_points.front();
  if (!components_near(end, start)) {
    return std::unexpected(ConcatError<P>{PointMismatch<P>{end, start}});
  }
  // The shared end point stands twice among the control points.
  a.control_points.insert(a.control_points.end(), b.control_points.begin(),
                          b.control_points.end());
  return a;
}

// Raises the degree by one in place, keeping the shape on the former parameter
// range: the clamped curve is cut into Bézier pieces at its distinct interior
// knots, each piece is raised, and the pieces are joined again. Every distinct
// interior knot of the result has the full multiplicity of the new degree.
template <ControlPoint P>
void bspline_curve_elevate_degree(BsplineCurve<P>& curve) {
  BsplineCurve<P> copy = curve;
  bspline_curve_clamp(copy);
  const std::vector<double> distinct = knot_vector_to_single_multi(curve.knot_vec).values;

  // Cut from the back so that each split returns the next piece.
  std::vector<BsplineCurve<P>> pieces;
  if (distinct.size() >= 3) {
    for (std::size_t j = distinct.size() - 2; j >= 1; --j) {
      pieces.push_back(bspline_curve_split(copy, distinct[j]));
    }
  }
  pieces.push_back(std::move(copy));
  std::reverse(pieces.begin(), pieces.end());

  for (auto& piece : pieces) {
    const std::size_t p = bspline_curve_degree(piece);
    auto& u = piece.knot_vec.knots;
    const double lo = u.front();
    const double hi = u.back();
    u.insert(std::upper_bound(u.begin(), u.end(), lo), lo);
    u.insert(std::upper_bound(u.begin(), u.end(), hi), hi);
    auto& q = piece.control_points;
    q.push_back(zero_point<P>());
    if (p + 1 >= q.size()) {
      throw core::KernelFault("A Bézier piece has fewer control points than its degree needs.");
    }
    const double denominator = static_cast<double>(p + 1);
    // Descending, so that q[j - 1] still holds its old value; q[0] keeps its
    // value (its factor is 0).
    for (std::size_t j = p + 1; j >= 1; --j) {
      blend_towards(q[j], static_cast<double>(j) / denominator, q[j - 1]);
    }
  }

  BsplineCurve<P> result = std::move(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    auto joined = bspline_curve_join(result, pieces[i]);
    if (!joined) throw core::KernelFault(to_string<P>(joined.error()));
    result = std::move(*joined);
  }
  curve = std::move(result);
}

}  // namespace lv::geometry
