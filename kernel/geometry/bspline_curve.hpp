#pragma once
// B-spline curves: a knot vector and control points of one point type,
// evaluated as the sum of control points weighted by the basis functions.
//
// Point types: Point2 (parameter-space curves), Point3 (3D edge curves), and
// the homogeneous Vector3 and Vector4 (weight last) under the rational curves
// of nurbs_curve.hpp, where a NurbsCurve is a BsplineCurve over Vector4.

#include <array>
#include <cmath>
#include <cstddef>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/control_point.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace lv::geometry {

// Knot vector and control points; the degree is knots - control points - 1.
// A valid curve has at least one control point, more knots than control
// points and a knot range longer than kKnotTolerance.
template <ControlPoint P>
struct BsplineCurve {
  KnotVec knot_vec;
  std::vector<P> control_points;

  friend bool operator==(const BsplineCurve&, const BsplineCurve&) = default;
};

// The construction checks, first failure wins: EmptyControlPoints,
// TooShortKnotVector, ZeroRange.
template <ControlPoint P>
[[nodiscard]] std::expected<BsplineCurve<P>, GeometryError> bspline_curve_new(
    KnotVec knot_vec, std::vector<P> control_points) {
  if (control_points.empty()) return std::unexpected(GeometryError{EmptyControlPoints{}});
  if (knot_vec.size() <= control_points.size()) {
    return std::unexpected(
        GeometryError{TooShortKnotVector{knot_vec.size(), control_points.size()}});
  }
  if (std::abs(knot_vec.back() - knot_vec.front()) <= kKnotTolerance) {
    return std::unexpected(GeometryError{ZeroRange{}});
  }
  return BsplineCurve<P>{std::move(knot_vec), std::move(control_points)};
}

// The asserting form for inputs that are valid by construction: a failed
// check is an internal fault carrying the error's display text.
template <ControlPoint P>
[[nodiscard]] BsplineCurve<P> bspline_curve_new_or_panic(KnotVec knot_vec,
                                                         std::vector<P> control_points) {
  auto curve = bspline_curve_new(std::move(knot_vec), std::move(control_points));
  if (!curve) throw core::KernelFault(to_string(curve.error()));
  return std::move(*curve);
}

namespace detail {
// Throws the KernelFault of a knot vector of m knots for n control points.
// Out of line, so that the degree below inlines into every evaluation.
[[noreturn, gnu::cold, gnu::noinline]] void throw_too_short_knot_vector(std::size_t m, std::size_t n);
}  // namespace detail

// knots - control points - 1. A curve without more knots than control points
// has no degree: that broken invariant is an internal fault.
template <ControlPoint P>
[[nodiscard]] inline std::size_t bspline_curve_degree(const BsplineCurve<P>& curve) {
  const std::size_t m = curve.knot_vec.size();
  const std::size_t n = curve.control_points.size();
  if (m <= n) [[unlikely]] detail::throw_too_short_knot_vector(m, n);
  return m - n - 1;
}

// (knot[p], knot[n]): the part of the knot span on which p + 1 basis
// functions are active; the whole span for a clamped vector.
template <ControlPoint P>
[[nodiscard]] std::pair<double, double> bspline_curve_parameter_range(
    const BsplineCurve<P>& curve) {
  const std::size_t p = bspline_curve_degree(curve);
  return {curve.knot_vec[p], curve.knot_vec[curve.control_points.size()]};
}

namespace detail {

// run_sum over N points that all lie in the list: the same terms in the
// same order, the loop unrolled.
template <std::size_t N, ControlPoint P>
[[nodiscard, gnu::always_inline]] inline VectorOf<P> fixed_run_sum(const P* points, const double* b) {
  LaneSum<P> sum;
#pragma GCC unroll 4
  for (std::size_t j = 0; j < N; ++j) sum.add_scaled(b[j], points[j]);
  return sum.value();
}

// The sum of one basis run over a list of control points, in order.
template <ControlPoint P>
[[nodiscard]] VectorOf<P> run_sum(const std::vector<P>& points, const BasisRun& r, const double* b) {
  // Runs of degrees 1 to 3 inside the list, the common case, unrolled.
  if (r.start + r.size <= points.size()) {
    switch (r.size) {
      case 2:
        return fixed_run_sum<2>(points.data() + r.start, b);
      case 3:
        return fixed_run_sum<3>(points.data() + r.start, b);
      case 4:
        return fixed_run_sum<4>(points.data() + r.start, b);
      default:
        break;
    }
  }
  LaneSum<P> sum;
  for (std::size_t j = 0; j < r.size && r.start + j < points.size(); ++j) sum.add_scaled(b[j], points[r.start + j]);
  return sum.value();
}

// Sum of the order-th basis derivatives times the control points, as a
// vector. A curve of zero knot range is its first control point (the origin
// without control points) with zero derivatives. Defined in
// bspline_curve.cpp for every control-point type.
template <ControlPoint P>
[[nodiscard]] VectorOf<P> bspline_sum(const BsplineCurve<P>& curve, std::size_t order, double t);

// The sums of orders 0 .. n into out[0 .. n] from one shared basis triangle;
// each equals bspline_sum of its order bit for bit.
template <ControlPoint P>
void bspline_sums_into(const BsplineCurve<P>& curve, std::size_t n, double t, VectorOf<P>* out);

// The sums of orders 0 .. N - 1 from one shared basis triangle; each equals
// bspline_sum of its order bit for bit.
// bspline_sums_into of a 3D curve for n = 1 or 2, with the points at t of
// other plane curves of the very same knot vector and as many control points
// (a curve's parameter-space copies read along its own parameter) from the
// same basis triangle: the triangle's value row is the same bits whatever
// the orders run beside it, so each point equals bspline_sum of its curve
// at order 0 bit for bit. The knot vector is neither empty nor of zero
// range.
void bspline_sums_with_points(const BsplineCurve<core::Point3>& curve, std::size_t n, double t, core::Vector3* out,
                              std::span<const BsplineCurve<core::Point2>* const> others, core::Vector2* others_out);

template <std::size_t N, ControlPoint P>
[[nodiscard]] std::array<VectorOf<P>, N> bspline_sums(const BsplineCurve<P>& curve, double t) {
  static_assert(N >= 1 && N <= kMaxBasisOrders);
  std::array<VectorOf<P>, N> sums;
  bspline_sums_into(curve, N - 1, t, sums.data());
  return sums;
}

template <ControlPoint P>
[[nodiscard]] constexpr P from_vector(const VectorOf<P>& v) noexcept {
  if constexpr (std::same_as<P, core::Point2>) {
    return {v.x, v.y};
  } else if constexpr (std::same_as<P, core::Point3>) {
    return {v.x, v.y, v.z};
  } else {
    return v;
  }
}

}  // namespace detail

// The point at t; t is not clamped to the parameter range.
template <ControlPoint P>
[[nodiscard]] P bspline_curve_subs(const BsplineCurve<P>& curve, double t) {
  return detail::from_vector<P>(detail::bspline_sum(curve, 0, t));
}

// The point at t from the curve's basis values there (order 0 over its own
// knots and degree, as bspline_basis_functions gives them and an
// interpolation keeps them): bspline_curve_subs bit for bit, the basis not
// evaluated again. A curve of zero knot range is evaluated as it is.
template <ControlPoint P>
[[nodiscard]] P bspline_curve_subs_with_row(const BsplineCurve<P>& curve, double t, const BasisValues& row) {
  const auto& knots = curve.knot_vec;
  if (knots.empty() || knots.front() == knots.back()) return bspline_curve_subs(curve, t);
  return detail::from_vector<P>(
      detail::run_sum(curve.control_points, BasisRun{row.start, row.values.size(), 1}, row.values.data()));
}

// The order-th derivative at t (order 0: the point as a vector).
template <ControlPoint P>
[[nodiscard]] VectorOf<P> bspline_curve_der_n(const BsplineCurve<P>& curve, std::size_t order,
                                              double t) {
  return detail::bspline_sum(curve, order, t);
}

// The point (as a vector) and the derivatives of orders 1 .. N - 1 at t in one
// call; entry r equals bspline_curve_der_n(curve, r, t) bit for bit.
template <std::size_t N, ControlPoint P>
[[nodiscard]] std::array<VectorOf<P>, N> bspline_curve_ders(const BsplineCurve<P>& curve, double t) {
  return detail::bspline_sums<N>(curve, t);
}

template <ControlPoint P>
[[nodiscard]] P bspline_curve_front(const BsplineCurve<P>& curve) {
  return bspline_curve_subs(curve, bspline_curve_parameter_range(curve).first);
}

template <ControlPoint P>
[[nodiscard]] P bspline_curve_back(const BsplineCurve<P>& curve) {
  return bspline_curve_subs(curve, bspline_curve_parameter_range(curve).second);
}

}  // namespace lv::geometry
