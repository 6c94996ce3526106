#pragma once
// Why two B-spline curves cannot be joined end to end.

#include <array>
#include <string>
#include <variant>

#include "kernel/core/number_format.hpp"
#include "kernel/geometry/control_point.hpp"

namespace lv::geometry {

// The first curve's end parameter and the second curve's start parameter.
struct ParameterMismatch {
  double end = 0.0;
  double start = 0.0;
  friend bool operator==(const ParameterMismatch&, const ParameterMismatch&) = default;
};

// The first curve's end point and the second curve's start point.
template <ControlPoint P>
struct PointMismatch {
  P end;
  P start;
  friend bool operator==(const PointMismatch&, const PointMismatch&) = default;
};

template <ControlPoint P>
using ConcatError = std::variant<ParameterMismatch, PointMismatch<P>>;

namespace detail {

template <ControlPoint P>
[[nodiscard]] std::string control_point_text(const P& p) {
  std::array<double, P::kDim> components{};
  for (std::size_t i = 0; i < P::kDim; ++i) components[i] = p[i];
  return core::format_debug_named(control_point_type_name<P>(), components);
}

}  // namespace detail

// The display text of a join failure.
template <ControlPoint P>
[[nodiscard]] std::string to_string(const ConcatError<P>& error) {
  if (const auto* e = std::get_if<ParameterMismatch>(&error)) {
    return "The end parameter " + core::format_display(e->end) +
           " of the first curve is different from the start parameter " +
           core::format_display(e->start) + " of the second curve.";
  }
  const auto& e = std::get<PointMismatch<P>>(error);
  return "The end point " + detail::control_point_text(e.end) +
         " of the first curve is different from the start point " +
         detail::control_point_text(e.start) + " of the second curve.";
}

}  // namespace lv::geometry
