#pragma once
// Face surface replacement: chosen faces of one shell get new surfaces and
// the shell is rebuilt around them. Every vertex moves to where the surfaces
// of its faces meet, every edge gets the curve along which its two faces
// meet, and every face keeps its boundary structure with the new edges. Which
// elements exist and how they connect does not change; only geometry does.
// The draft gives drafted faces tilted planes; the shell gives every kept
// face its inward offset to build the inner wall.
//
// The input faces are only read; everything returned is new (untouched curves
// are copied, not shared) and the new faces carry no stable ids.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// A straight edge between two planes collapses when its new direction is
// within |B - A|^2 x this of turning round.
inline constexpr double kPlanarEdgeCollapse = 1e-9;
// Any other edge turns round only when it is longer than scale x this.
inline constexpr double kEdgeTurnLength = 1e-9;

// The rebuilt shell. The maps are keyed by the identity of the input element
// (Vertex::identity, Edge::identity); `edges` lists the input edges in the
// order first met (faces in order, wires as they run).
struct SurfaceReplacement {
  std::vector<topology::Face> faces;
  std::vector<topology::Edge> edges;
  std::unordered_map<const void*, topology::Edge> new_edges;
  std::unordered_map<const void*, topology::Vertex> new_vertices;
  std::unordered_map<const void*, std::vector<std::size_t>> edge_faces;
};

// What every edge of one replacement reads.
struct EdgeRebuildContext {
  std::span<const topology::Face> faces;
  std::span<const geometry::Surface> targets;
  std::span<const bool> moved;
  const std::unordered_map<const void*, topology::Vertex>* new_vertices = nullptr;
  const std::unordered_map<const void*, core::Vector3>* displacements = nullptr;
  std::span<const double> tolerances;
  double scale = 1.0;
};

// The faces of one shell with `targets` (one per face: the new surface, or
// none to keep it), per-face allowances (a face beyond the list has 0) and
// the caller's length scale. Failures: "internal: face count mismatch", the
// meeting solver's message for a vertex, or the first failing edge's message
// in edge order. Vertices are placed in the order first met and edges traced
// on the worker pool, so the message reported does not depend on timing.
// Cancellation unwinds at the check point before each vertex and each edge.
[[nodiscard]] std::expected<SurfaceReplacement, std::string> replace_face_surfaces(
    std::span<const topology::Face> faces, std::span<const std::optional<geometry::Surface>> targets,
    std::span<const double> tolerances, double scale);

// The new curve of one edge (in its stored direction) between its faces
// (indices into the context's faces): a copy when nothing about it moved, the
// line between the new ends for a straight edge between two planes,
// otherwise the traced meeting curve of the two target surfaces. Messages: "an
// edge is shared by {} faces; only manifold solids can be modified", "the
// edge from (x, y, z) to (x, y, z) collapses", "an edge near (x, y, z)
// collapses", the tracer's message, "an edge near (x, y, z) degenerates".
[[nodiscard]] std::expected<geometry::Curve, std::string> rebuild_edge(const topology::Edge& edge,
                                                                       std::span<const std::size_t> edge_faces,
                                                                       const EdgeRebuildContext& context);

}  // namespace lv::adapter
