#pragma once
// The axis-aligned box of a solid from its vertices and sampled edges, and
// the bounding-box operation on a body handle.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

// Segments per edge when a box samples the edges.
inline constexpr std::size_t kBoxEdgeSegments = 16;
inline constexpr std::string_view kBoundingBoxLabel = "bounding box";
inline constexpr std::string_view kEmptySolidMessage = "empty solid";
inline constexpr std::string_view kEmptyMeshOnlyBodyMessage = "empty mesh-only body";

// Each shell's edges once (identity of the curve cell), in the order the
// shell's faces, their wires and the wires' edges first reach them; one list
// per shell, in shell order.
[[nodiscard]] std::vector<std::vector<topology::Edge>> shell_edge_lists(std::span<const topology::Shell> shells);

// n + 1 points of the edge's curve at equal parameter steps over the curve's
// range, from the edge's front vertex to its back vertex. A curve with an
// unbounded range throws KernelFault; n = 0 is taken as 1.
[[nodiscard]] std::vector<core::Point3> edge_sample_points(const topology::Edge& edge, std::size_t n);

// The box around every face's edge start vertices and 17 samples of every
// edge, and of a face without edges 17 x 17 points of its surface over its
// parameter range; points with a non-finite coordinate are skipped. None
// when no point remains. Other faces' interiors are not sampled.
[[nodiscard]] std::optional<api::BoundingBox> solid_bounding_box(const topology::Solid& solid);
// The same box for shells of a solid, read where they are.
[[nodiscard]] std::optional<api::BoundingBox> shells_bounding_box(std::span<const topology::Shell> shells);

// The same box for the solid of a body, kept in the body's memo (taken from
// there when an earlier operation measured it); without a memo computed.
[[nodiscard]] std::optional<api::BoundingBox> solid_bounding_box(const topology::Solid& solid,
                                                                 const topology::SolidMemo* memo);

// The box of a body: a mesh-only body's stored box ("empty mesh-only body"
// when it is empty), otherwise the solid's box under the crash guard ("empty
// solid" when it has none).
[[nodiscard]] std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body);

}  // namespace lv::meshing
