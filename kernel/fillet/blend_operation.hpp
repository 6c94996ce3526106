#pragma once
// The blend operations on a solid body: the shared road (argument checks,
// edge ids numbered over the shells, a working copy of the boundary shells,
// the face pre-passes on every shell with selected edges, assembly of the new
// solid under the crash guard); the fillet and chamfer of one size, which
// hands each shell to the fillet engine unless three or more selected edges
// meet at a vertex there, and falls back to the exact straight-edge builder;
// and the curvature-continuous fillet, whose only strategy is that builder.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

inline constexpr std::string_view kFilletLabel = "fillet";
inline constexpr std::string_view kChamferLabel = "chamfer";
inline constexpr std::string_view kCurvatureFilletLabel = "curvature-continuous fillet";

// The distinct edges of a shell in order of first appearance: faces in
// order, each face's stored wires and their edges in order.
[[nodiscard]] std::vector<topology::Edge> shell_edge_list(std::span<const topology::Face> faces);

// A new body and the builder's notes about it.
struct BlendedBody {
  api::BodyHandle body;
  std::vector<std::string> notes;
};

// Rounds (chamfer false) or bevels (chamfer true) the edges with one size:
// ids over all shells of the solid, repetitions kept. The body is never
// changed; the result is a new solid body.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> blend_edges(const api::BodyHandle& body,
                                                                           std::span<const std::uint32_t> edge_ids,
                                                                           bool chamfer, double size);

// Whether three or more ends of the selected edges meet at one vertex (a
// closed edge counts twice at its vertex, a repeated edge again).
[[nodiscard]] bool is_corner_selection(std::span<const topology::Edge> selected);

// Rounds the edges (ids over all shells of the solid, repetitions kept) with
// a curvature-continuous profile of the radius. Straight edges between flat
// faces only: anything else is refused with kind 4. The notes say where
// corner patches are only tangent-continuous.
[[nodiscard]] std::expected<BlendedBody, api::KernelError> curvature_continuous_fillet(
    const api::BodyHandle& body, std::span<const std::uint32_t> edge_ids, double radius);

}  // namespace lv::fillet
