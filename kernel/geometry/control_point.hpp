#pragma once
// Component-wise arithmetic on the control-point types of B-spline curves.
//
// A curve's control points are summed against basis values as plain vectors
// whatever their type: a Point3 is weighted like a Vector3, a homogeneous
// Vector4 in all four components, the weight included.

#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "kernel/core/vector.hpp"

namespace lv::geometry {

template <class P>
concept ControlPoint = std::same_as<P, core::Point2> || std::same_as<P, core::Point3> ||
                       std::same_as<P, core::Vector2> || std::same_as<P, core::Vector3> ||
                       std::same_as<P, core::Vector4>;

// The vector type of a control point's dimension: derivatives of a curve over
// P are of this type.
template <ControlPoint P>
using VectorOf = std::conditional_t<
    P::kDim == 2, core::Vector2,
    std::conditional_t<P::kDim == 3, core::Vector3, core::Vector4>>;

// The point whose components are all 0.
template <ControlPoint P>
[[nodiscard]] constexpr P zero_point() noexcept {
  return P{};
}

// acc := acc + a * p, component by component.
template <ControlPoint P>
constexpr void add_scaled(P& acc, double a, const P& p) noexcept {
  acc.x = acc.x + a * p.x;
  acc.y = acc.y + a * p.y;
  if constexpr (P::kDim >= 3) acc.z = acc.z + a * p.z;
  if constexpr (P::kDim >= 4) acc.w = acc.w + a * p.w;
}

// acc := acc + a * p for a vector accumulator and a control point of the
// same dimension.
template <ControlPoint P>
constexpr void add_scaled(VectorOf<P>& acc, double a, const P& p) noexcept
  requires(!std::same_as<VectorOf<P>, P>)
{
  acc.x = acc.x + a * p.x;
  acc.y = acc.y + a * p.y;
  if constexpr (P::kDim >= 3) acc.z = acc.z + a * p.z;
}

// acc + a * p over the components of control points, kept in two-lane
// doubles so that x and y (and z and w) take one multiply and one add each
// where the target has two-lane arithmetic. Every lane performs the same
// rounded multiply and add as add_scaled, in the same order, so the sums are
// the same bit for bit. The evaluation loops of curves and surfaces use it;
// its steps are always inlined, since a call would cost more than the step
// (the unrolled window sums can outgrow the compiler's inlining budget).
template <ControlPoint P>
class LaneSum {
  using Double2 = double __attribute__((vector_size(16)));

 public:
  // The single product a * p, not added to a zero: where the product is -0
  // this holds -0, where add_scaled on a zeroed sum holds +0. For a part
  // that is then added to a sum begun at zero the two are the same: that
  // sum is never -0, and x + -0 and x + +0 are x for every other x. The
  // window sums begin their row parts this way.
  [[gnu::always_inline]] static LaneSum scaled(double a, const P& p) noexcept {
    LaneSum s;
    const Double2 aa = {a, a};
    s.lo_ = aa * Double2{p.x, p.y};
    if constexpr (P::kDim == 3) s.z_ = a * p.z;
    if constexpr (P::kDim == 4) s.hi_ = aa * Double2{p.z, p.w};
    return s;
  }

  [[gnu::always_inline]] void add_scaled(double a, const P& p) noexcept {
    const Double2 aa = {a, a};
    lo_ = lo_ + aa * Double2{p.x, p.y};
    if constexpr (P::kDim == 3) z_ = z_ + a * p.z;
    if constexpr (P::kDim == 4) hi_ = hi_ + aa * Double2{p.z, p.w};
  }
  // The components of `other` added to these, component by component.
  [[gnu::always_inline]] void add(const LaneSum& other) noexcept {
    lo_ = lo_ + other.lo_;
    if constexpr (P::kDim == 3) z_ = z_ + other.z_;
    if constexpr (P::kDim == 4) hi_ = hi_ + other.hi_;
  }
  [[nodiscard, gnu::always_inline]] VectorOf<P> value() const noexcept {
    if constexpr (P::kDim == 2) {
      return {lo_[0], lo_[1]};
    } else if constexpr (P::kDim == 3) {
      return {lo_[0], lo_[1], z_};
    } else {
      return {lo_[0], lo_[1], hi_[0], hi_[1]};
    }
  }

 private:
  Double2 lo_ = {0.0, 0.0};
  Double2 hi_ = {0.0, 0.0};
  double z_ = 0.0;
};

// p := p - f * (p - q), component by component: the blend of knot insertion.
template <ControlPoint P>
constexpr void blend_towards(P& p, double f, const P& q) noexcept {
  p.x = p.x - f * (p.x - q.x);
  p.y = p.y - f * (p.y - q.y);
  if constexpr (P::kDim >= 3) p.z = p.z - f * (p.z - q.z);
  if constexpr (P::kDim >= 4) p.w = p.w - f * (p.w - q.w);
}

// The control point as a vector of its dimension (a point from the origin).
template <ControlPoint P>
[[nodiscard]] constexpr VectorOf<P> as_vector(const P& p) noexcept {
  if constexpr (P::kDim == 2) {
    return {p.x, p.y};
  } else if constexpr (P::kDim == 3) {
    return {p.x, p.y, p.z};
  } else {
    return p;
  }
}

// Whether every component pair differs by at most the kernel tolerance
// (x, then y, then z, then w; a NaN component fails).
template <ControlPoint P>
[[nodiscard]] constexpr bool components_near(const P& a, const P& b) noexcept {
  for (std::size_t i = 0; i < P::kDim; ++i) {
    if (!core::near(a[i], b[i])) return false;
  }
  return true;
}

// The type name shown in texts that print a control point.
template <ControlPoint P>
[[nodiscard]] constexpr std::string_view control_point_type_name() noexcept {
  if constexpr (std::same_as<P, core::Point2>) return "Point2";
  if constexpr (std::same_as<P, core::Point3>) return "Point3";
  if constexpr (std::same_as<P, core::Vector2>) return "Vector2";
  if constexpr (std::same_as<P, core::Vector3>) return "Vector3";
  if constexpr (std::same_as<P, core::Vector4>) return "Vector4";
}

}  // namespace lv::geometry
