#pragma once
// The boundary derivative rows of a conditioned loft end: for each section
// curve of the end, one vector per control point, fitted in the curve's own
// rational basis to the end conditions sampled along it, with the values at
// the curve's two vertices held exactly. The tangent row is the surface's
// first derivative across the section (along the span's local parameter),
// the curvature row the matching second-derivative term.

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/modeling/loft_end_conditions.hpp"

namespace lv::modeling {

struct EndDerivativeRows {
  // (x w_i, y w_i, z w_i, 0) per control point.
  std::vector<core::Vector4> tangent;
  std::optional<std::vector<core::Vector4>> curvature;  // the curvature kind only
};

// The rows of section curve i (its vertex conditions are entries i and i + 1,
// cyclically): 8 (n + 1) samples between its ends for n >= 3 control points,
// "loft end condition: degenerate section curve" where a sample has no
// tangent, and the failures of face_condition_at_point.
[[nodiscard]] std::expected<EndDerivativeRows, api::KernelError> end_derivative_rows(
    const LoftEndFrame& frame, const std::vector<BoundaryDirection>& vertices, std::size_t i,
    const geometry::NurbsCurve& curve);

// [first, X_1 .. X_(n-2), last]: the interior vectors by least squares in the
// rational basis. "loft end condition: cannot fit the boundary derivatives"
// on a singular system.
[[nodiscard]] std::expected<std::vector<core::Vector3>, api::KernelError> fit_rows_with_fixed_ends(
    const geometry::NurbsCurve& curve, std::span<const double> parameters, std::span<const core::Vector3> vectors,
    core::Vector3 first, core::Vector3 last);

// Each vector scaled by its control point's weight, weight component 0.
[[nodiscard]] std::vector<core::Vector4> rows_to_homogeneous(std::span<const core::Vector4> control_points,
                                                             std::span<const core::Vector3> vectors);

}  // namespace lv::modeling
