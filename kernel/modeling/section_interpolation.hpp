#pragma once
// The interpolation of a skin's control-point columns along the loft: the
// homogeneous control points of one segment's curves, one per section of a
// span, become one B-spline in the loft parameter, a chain of cubic (or,
// with a curvature condition at an end, quintic) Hermite pieces with
// shape-preserving slopes. Also the span's local parameters and the small
// column operations that feed it.

#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/modeling/sections/skin_input.hpp"

namespace lv::modeling {

// ---- Hermite span numerics ---------------------------------------------------

// Shape-preserving piecewise cubic slopes (Fritsch-Carlson) at increasing
// abscissae x (n >= 2) of the values y.
[[nodiscard]] std::vector<double> monotone_cubic_slopes(std::span<const double> x, std::span<const double> y);

// (x[i], y[i], z[i], w[i]).
[[nodiscard]] core::Vector4 column_point(std::span<const double> x, std::span<const double> y,
                                         std::span<const double> z, std::span<const double> w, std::size_t i);

// The second derivatives at the start and end of the cubic Hermite span i.
[[nodiscard]] std::pair<core::Vector4, core::Vector4> hermite_span_second_derivatives(
    std::span<const double> t, std::span<const core::Vector4> values, std::span<const core::Vector4> slopes,
    std::size_t i);

// ---- Section interpolation ---------------------------------------------------

// What a conditioned end gives one control point: the first derivative along
// the loft parameter, and with a curvature condition the second.
struct EndDatum {
  core::Vector4 tangent;
  bool has_curvature = false;
  core::Vector4 curvature;
};

// (params[i] - params[first]) / length for i = first ..= last.
[[nodiscard]] std::vector<double> span_params(const sections::SkinInput& input, std::size_t first, std::size_t last,
                                              double length);

// The B-spline through the column at the parameters (both of length n >= 2):
// degree 1 for two points without data, otherwise cubic (quintic when a
// given datum carries a second derivative), interior knots of full
// multiplicity. "section interpolation produced a non-positive weight",
// "section interpolation failed: {}" (kind 5).
[[nodiscard]] std::expected<geometry::NurbsCurve, api::KernelError> interpolate_section_column(
    std::span<const double> params, std::span<const core::Vector4> column, const std::optional<EndDatum>& start,
    const std::optional<EndDatum>& end);

// The j-th control point of every curve.
[[nodiscard]] std::vector<core::Vector4> control_point_column(std::span<const geometry::NurbsCurve> curves,
                                                              std::size_t j);
// The first control point of every curve.
[[nodiscard]] std::vector<core::Vector4> first_control_points(std::span<const geometry::NurbsCurve> curves);

}  // namespace lv::modeling
