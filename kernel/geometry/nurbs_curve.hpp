#pragma once
// NURBS curves: B-spline curves over homogeneous control points (w*x, w*y,
// w*z, w), weight last, whose points are the homogeneous sum divided by the
// summed weight. The parameter-space form is the same over Vector3
// (w*x, w*y, w).

#include <cstddef>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"

namespace lv::geometry {

using NurbsCurve = BsplineCurve<core::Vector4>;
using NurbsCurve2D = BsplineCurve<core::Vector3>;

template <class H>
concept HomogeneousPoint = std::same_as<H, core::Vector3> || std::same_as<H, core::Vector4>;

// The Euclidean point and vector types of a homogeneous control-point type.
template <HomogeneousPoint H>
using EuclideanPointOf =
    std::conditional_t<std::same_as<H, core::Vector4>, core::Point3, core::Point2>;
template <HomogeneousPoint H>
using EuclideanVectorOf =
    std::conditional_t<std::same_as<H, core::Vector4>, core::Vector3, core::Vector2>;

// A rational curve's point with its first and second derivatives.
template <HomogeneousPoint H>
struct RationalDerivatives2 {
  EuclideanPointOf<H> point;
  EuclideanVectorOf<H> der;
  EuclideanVectorOf<H> der2;
};

namespace detail {

template <HomogeneousPoint H>
[[nodiscard]] constexpr EuclideanVectorOf<H> spatial(const H& h) noexcept {
  if constexpr (std::same_as<H, core::Vector4>) {
    return {h.x, h.y, h.z};
  } else {
    return {h.x, h.y};
  }
}

template <HomogeneousPoint H>
[[nodiscard]] constexpr double weight(const H& h) noexcept {
  if constexpr (std::same_as<H, core::Vector4>) {
    return h.w;
  } else {
    return h.z;
  }
}

// C = a / w.
template <HomogeneousPoint H>
[[nodiscard]] constexpr EuclideanVectorOf<H> rational_point(const H& a0) noexcept {
  return spatial(a0) / weight(a0);
}

// C' = (a' w - a w') / w^2.
template <HomogeneousPoint H>
[[nodiscard]] constexpr EuclideanVectorOf<H> rational_der(const H& a0, const H& a1) noexcept {
  const double w = weight(a0);
  return (spatial(a1) * w - spatial(a0) * weight(a1)) / (w * w);
}

// C'' = (a'' - 2 w' C' - w'' C) / w.
template <HomogeneousPoint H>
[[nodiscard]] constexpr EuclideanVectorOf<H> rational_der2(const H& a0, const H& a1,
                                                           const H& a2) noexcept {
  const auto c0 = rational_point(a0);
  const auto c1 = rational_der(a0, a1);
  return (spatial(a2) - c1 * (2.0 * weight(a1)) - c0 * weight(a2)) / weight(a0);
}

}  // namespace detail

// (first knot, last knot): rational curves use the whole knot span, wider than
// the B-spline range (knot p .. knot n) when the vector is not clamped.
template <HomogeneousPoint H>
[[nodiscard]] std::pair<double, double> nurbs_curve_parameter_range(const BsplineCurve<H>& curve) {
  if (curve.knot_vec.empty()) throw core::KernelFault("A NURBS curve has an empty knot vector.");
  return {curve.knot_vec.front(), curve.knot_vec.back()};
}

// The point at t. No guard against a zero weight: the point is then not finite.
template <HomogeneousPoint H>
[[nodiscard]] EuclideanPointOf<H> nurbs_curve_subs(const BsplineCurve<H>& curve, double t) {
  return core::to_point(detail::rational_point(detail::bspline_sum(curve, 0, t)));
}

// The derivatives take the homogeneous orders they need from one shared
// basis triangle (each order's sum is its separate sum bit for bit), not a
// triangle per order.
template <HomogeneousPoint H>
[[nodiscard]] EuclideanVectorOf<H> nurbs_curve_der(const BsplineCurve<H>& curve, double t) {
  const auto [a0, a1] = detail::bspline_sums<2>(curve, t);
  return detail::rational_der(a0, a1);
}

template <HomogeneousPoint H>
[[nodiscard]] EuclideanVectorOf<H> nurbs_curve_der2(const BsplineCurve<H>& curve, double t) {
  const auto [a0, a1, a2] = detail::bspline_sums<3>(curve, t);
  return detail::rational_der2(a0, a1, a2);
}

// Point, first and second derivative at t in one call; each is bit-identical
// to the separate evaluations above.
template <HomogeneousPoint H>
[[nodiscard]] RationalDerivatives2<H> nurbs_curve_ders2(const BsplineCurve<H>& curve, double t) {
  const auto [a0, a1, a2] = detail::bspline_sums<3>(curve, t);
  return {core::to_point(detail::rational_point(a0)), detail::rational_der(a0, a1),
          detail::rational_der2(a0, a1, a2)};
}

template <HomogeneousPoint H>
[[nodiscard]] EuclideanPointOf<H> nurbs_curve_front(const BsplineCurve<H>& curve) {
  return nurbs_curve_subs(curve, nurbs_curve_parameter_range(curve).first);
}

template <HomogeneousPoint H>
[[nodiscard]] EuclideanPointOf<H> nurbs_curve_back(const BsplineCurve<H>& curve) {
  return nurbs_curve_subs(curve, nurbs_curve_parameter_range(curve).second);
}

}  // namespace lv::geometry
