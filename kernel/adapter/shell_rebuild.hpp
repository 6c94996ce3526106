#pragma once
// The rebuild of one shell after a direct edit. The edit says per face
// whether it gets a replacement surface (an offset), a rigid move, or is
// removed, and may name vertices that become one vertex and pairs of edges
// (the sides of a removed fillet or chamfer strip) that become one edge. The
// rebuild extends and intersects the new surfaces so that the shell closes
// again: every vertex goes where its faces meet, every edge along the curve
// where its faces meet, and every remaining face keeps its loops over the
// rebuilt edges.
//
// The result shares nothing with the input shell: every vertex, edge, curve
// and surface is new, and no element carries a stable id. Vertices and edges
// are identified by their shared cells, never by position.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// The side edges of a removed blend strip, which become one edge.
// `same_direction`: the two carry different orientation flags in the strip's
// loop, so their stored directions agree.
struct SideEdgePair {
  topology::Edge side_a;
  topology::Edge side_b;
  bool same_direction = false;
};

// The edit of one shell; every per-face list has one entry per face of the
// shell, in the shell's face order.
struct ShellEdit {
  std::vector<std::optional<geometry::Surface>> replacement_surfaces;
  std::vector<std::optional<core::Matrix4>> moves;
  std::vector<bool> removed;
  std::vector<std::pair<topology::Vertex, topology::Vertex>> merge_pairs;
  std::vector<SideEdgePair> side_edge_pairs;

  // An edit of n faces that changes nothing.
  [[nodiscard]] static ShellEdit for_faces(std::size_t n);
};

// A straight profile of a surface of revolution is lengthened by this many
// size scales at each end before the faces are met.
inline constexpr double kProfileLengthening = 2.0;
// Boundary samples per edge when a changed face's surface is fitted to its
// new boundary.
inline constexpr std::size_t kBoundaryEdgeSteps = 8;

// The new faces of the shell (the faces not removed, in order), or a message.
// `id_base` is the body-wide id of the shell's first face (messages name
// faces by id), `size` the body's size scale. Cancellation unwinds at the
// meeting solver's check points.
[[nodiscard]] std::expected<std::vector<topology::Face>, std::string> rebuild_shell(
    std::span<const topology::Face> faces, const ShellEdit& edit, std::uint32_t id_base, double size);

}  // namespace lv::adapter
