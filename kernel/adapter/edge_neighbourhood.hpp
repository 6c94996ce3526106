#pragma once
// Four small services about the neighbourhood of an edge in a shell, used
// around the fillet engine and by the edge listing:
//   - the direction in which an edge leaves one of its end vertices;
//   - the smooth-edge map: which edges lie between two faces that meet
//     tangentially;
//   - copying runs of edges so that a shell's copy keeps its sharing of edges
//     and vertices;
//   - the applied-edge check: which selected edges are still present,
//     unchanged, among the edges of a result.
//
// Identity is the shared cell: an edge is its curve cell, a vertex its point
// cell, never coordinates. Curves, surfaces and points are read under their
// own locks, one at a time, and worked on as copies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::adapter {

// A tangent shorter than this is no direction.
inline constexpr double kMinTangentLength = 1e-12;
// Two faces meet smoothly along an edge when their unit normals at the edge's
// midpoint have a dot product above this.
inline constexpr double kSmoothNormalDot = 0.9999;
// The applied-edge check's tolerance is (chord + 1) times this.
inline constexpr double kAppliedEdgeTolerance = 1e-6;

// The unit direction in which the edge leaves `vertex`: the derivative of the
// edge's oriented curve at its start when the vertex is the edge's front,
// negated at its end when it is the back (a closed edge whose ends are one
// vertex gives the start's). None for a vertex that is not an end and for a
// derivative at most 1e-12 long.
[[nodiscard]] std::optional<core::Vector3> edge_tangent_at_vertex(const topology::Edge& edge,
                                                                  const topology::Vertex& vertex);

// Whether the two faces of an edge meet smoothly, by edge identity. Only
// edges that exactly two face boundaries of the shell use, and at whose
// midpoint both faces have a normal, are in the map; an edge not in it counts
// as not smooth. The map is only looked up, never walked.
struct SmoothEdgeMap {
  std::unordered_map<const void*, bool> flags;

  // The edge's entry, or none when it is not in the map.
  [[nodiscard]] std::optional<bool> find(const topology::Edge& edge) const;
  // The entry, false when there is none.
  [[nodiscard]] bool smooth(const topology::Edge& edge) const { return find(edge).value_or(false); }
};

// The smooth-edge map of a shell's faces: for every distinct edge used by
// exactly two face boundaries, the point of its curve (as stored) at the
// middle of its range and the two faces' outward unit normals there; smooth
// when their dot product exceeds 0.9999.
[[nodiscard]] SmoothEdgeMap smooth_edge_map(std::span<const topology::Face> faces);

// The copy caches of one copy of one shell, shared by every face copied with
// them: source edge identity to its copy (both vertex copies, a fresh curve
// cell holding a clone of the curve, orientation true) and source vertex
// identity to its copy.
using SharedCopyCaches = topology::ElementCopy;

// Appends to `target` one copied edge per source edge, in order: the cached
// copy of the edge (made on a miss from the vertices' shared copies and a
// clone of the curve) with id 0 and the source edge's orientation.
void copy_edges_shared(std::span<const topology::Edge> source, SharedCopyCaches& caches,
                       std::vector<topology::Edge>& target);

// The cached copy of a vertex, or a new one holding a copy of the source's
// point (read under its lock) and `extra` as its id word.
[[nodiscard]] topology::Vertex copy_vertex_shared(const topology::Vertex& source, topology::StableId extra,
                                                  SharedCopyCaches& caches);

// Whether the result edge coincides with a selected edge given by its end
// points p0, p1 and its curve midpoint: both ends within tol of the result
// edge's oriented ends (in either pairing, strictly), and then the result's
// oriented curve midpoint strictly within tol of `mid`.
[[nodiscard]] bool edge_matches_selected(const core::Point3& p0, const core::Point3& p1, const core::Point3& mid,
                                         double tol, const topology::Edge& result_edge);

// The ids, in selection order, of the first `count` selected edges (at most
// as many as there are edges and ids) that are still present in the result
// faces: a selected edge is looked for among the result faces' boundary
// edges in face, wire and edge order with the tolerance (chord + 1) * 1e-6,
// and the first match reports it.
[[nodiscard]] std::vector<std::uint32_t> unapplied_edge_ids(std::span<const topology::Edge> selected,
                                                            std::span<const std::uint32_t> ids, std::size_t count,
                                                            std::span<const topology::Face> result_faces);

}  // namespace lv::adapter
