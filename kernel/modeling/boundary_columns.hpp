#pragma once
// The columns of a boundary surface: the curve along the sections through one
// homogeneous value per section (a control point of the matched section
// curves, or a loop vertex), with optional first and second derivatives at
// the first and last section, as quintic Hermite spans over the section
// parameters. The first and second derivatives at the sections come from a
// cubic spline per coordinate, clamped where an end has a condition.

#include <expected>
#include <optional>
#include <span>

#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::modeling {

// An end condition of a column, weight components 0.
struct ColumnCondition {
  core::Vector4 first;
  std::optional<core::Vector4> second;
};

// Degree 5, 5n - 4 control points, knots [s0 x6, interior x5, s_last x6].
// "boundary interpolation produced a non-positive weight (sections too
// different)", "boundary column: {}" (kind 5).
[[nodiscard]] std::expected<geometry::NurbsCurve, api::KernelError> interpolate_boundary_column(
    std::span<const double> params, std::span<const core::Vector4> values, const std::optional<ColumnCondition>& start,
    const std::optional<ColumnCondition>& end);

}  // namespace lv::modeling
