#pragma once
// Section segments as rational B-spline curves in space, and the common form
// the skin stacks them in: one degree and one knot vector for every curve of
// a column of corresponding section curves.

#include <expected>
#include <optional>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/modeling/sections/skin_input.hpp"

namespace lv::modeling {

// The segment mapped by the placement: a line of degree 1, a cubic Bézier,
// or an arc as a rational quadratic of one span per started quarter turn.
// Nothing for a curve without parameter range; "degenerate arc in a
// section" or "arc curve: {}" (kind 5).
[[nodiscard]] std::expected<std::optional<geometry::NurbsCurve>, api::KernelError> segment_to_curve(
    const sections::Segment3& segment, const core::Matrix4& placement);

// Every section's segments, loop by loop, as curves (segments without a curve
// left out), each section with its own placement; the first failure. Per
// section, per loop, the curves.
[[nodiscard]] std::expected<std::vector<std::vector<std::vector<geometry::NurbsCurve>>>, api::KernelError>
sections_to_curves(const std::vector<sections::SkinSection>& sections);

// Gives the curves one degree (the highest) and one knot vector on [0, 1],
// in place, without changing their shapes. EmptyControlPoints for no curve.
[[nodiscard]] std::expected<void, geometry::GeometryError> make_curves_compatible(
    std::vector<geometry::NurbsCurve>& curves);

// Both curves end with the union of their normalised knots (values within
// 1e-6 counting as one).
void synchronize_knot_vectors(geometry::NurbsCurve& a, geometry::NurbsCurve& b);

}  // namespace lv::modeling
