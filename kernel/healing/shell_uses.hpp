#pragma once
// Reading a shell in index form as the healing passes do: the edge a use
// names, the vertices it starts and ends at, and the check that every index
// of a shell lies inside its list. The passes read through these accessors,
// which stop the operation (KernelFault) instead of reading out of range.

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::healing {

using topology::CompressedEdge;
using topology::CompressedEdgeIndex;
using topology::CompressedFace;
using topology::CompressedShell;

// One loop of a face: its uses in order.
using Loop = std::vector<CompressedEdgeIndex>;

// The edge at the index; an index beyond the list is an internal fault.
[[nodiscard]] const CompressedEdge& edge_at(std::span<const CompressedEdge> edges, std::uint64_t index);
// The point of the vertex; an index beyond the list is an internal fault.
[[nodiscard]] core::Point3 vertex_point(std::span<const core::Point3> vertices, std::uint64_t index);

// The vertex a use starts at: the edge's front vertex when the use runs
// forwards, its back vertex otherwise; end_vertex is the other one.
[[nodiscard]] std::uint64_t start_vertex(std::span<const CompressedEdge> edges, CompressedEdgeIndex use);
[[nodiscard]] std::uint64_t end_vertex(std::span<const CompressedEdge> edges, CompressedEdgeIndex use);

// Squared distance between two vertices' points.
[[nodiscard]] double vertex_distance2(std::span<const core::Point3> vertices, std::uint64_t a, std::uint64_t b);

// Whether every edge names vertices inside the vertex list and every use an
// edge inside the edge list.
[[nodiscard]] bool shell_indices_valid(const CompressedShell& shell) noexcept;

}  // namespace lv::healing
