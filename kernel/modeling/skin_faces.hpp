#pragma once
// The small constructions the skin builds its faces from: wires of a
// section's edge loops (as stored, or inverted for the start cap), the
// plane of a cap, edge curves from homogeneous B-splines, and the test that
// a ruled patch between two straight segments is flat.

#include <expected>
#include <span>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/modeling/loft_end_conditions.hpp"
#include "kernel/modeling/sections/skin_input.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

// A section's loop of edges: edge k from vertex k to vertex k + 1, forward.
using EdgeLoop = std::vector<topology::Edge>;

// Per loop, a wire of its edges in reverse order, each reversed.
[[nodiscard]] std::vector<topology::Wire> inverted_wire_copies(std::span<const EdgeLoop> loops);
// Per loop, a wire of its edges as they are.
[[nodiscard]] std::vector<topology::Wire> wire_copies(std::span<const EdgeLoop> loops);

// The plane of a section for a cap face: origin its centroid, unit axes u, v
// with u x v its normal (negated when `flip`); section_plane's failures.
[[nodiscard]] std::expected<geometry::Plane, api::KernelError> section_cap_plane(
    const std::vector<sections::SkinSection>& sections, std::size_t index, bool flip);

// A Line for a two-point, four-knot curve whose weights are within 1e-12 of
// 1; otherwise the NURBS curve itself.
[[nodiscard]] geometry::Curve curve_from_bspline(const geometry::NurbsCurve& curve);

// Whether the ruled patch between the first straight segment (its homogeneous
// control points) and the second (a curve) lies in one plane to
// scale x 1e-9; false unless both are non-rational two-point segments.
[[nodiscard]] bool ruled_patch_is_planar(std::span<const core::Vector4> first, const geometry::NurbsCurve& second,
                                         double scale);

[[nodiscard]] api::KernelError consecutive_sections_error();

// The frames of a span's conditioned ends: its first section towards the
// next (sign +1), its last towards the previous (sign -1).
[[nodiscard]] std::expected<LoftEndFrame, api::KernelError> condition_at_start(const sections::SkinInput& input,
                                                                             std::size_t first, std::size_t last,
                                                                             double length, const LoftEndSpec& spec);
[[nodiscard]] std::expected<LoftEndFrame, api::KernelError> condition_at_end(const sections::SkinInput& input,
                                                                           std::size_t first, std::size_t last,
                                                                           double length, const LoftEndSpec& spec);

}  // namespace lv::modeling
