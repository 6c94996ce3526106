#pragma once
// Edge-level services of the fillet engine: splitting an edge where a blend
// boundary crosses it, walking a wire around a vertex, finding the face
// across an edge, finding existing edges that lie along a new curve, and
// the end tangent and polyline length of an edge's curve. Vertices, curve
// cells and faces are compared by identity, never by value; each cell is
// locked only while its value is copied out.

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

// Curve-cell identity to the indices of the shell's faces that hold the edge.
using FaceLookup = std::unordered_map<EdgeId, std::vector<std::size_t>>;
// A set of edges by curve-cell identity.
using EdgeSet = std::unordered_set<EdgeId>;

// Squared distance under which an edge's end points count as on a curve.
inline constexpr double kEdgeOnCurveTolerance2 = 1.0e-12;

// ---- Splits -------------------------------------------------------------------------

// Splits the edge at the new vertex v, its curve `curve` (a private copy,
// consumed) divided at x: a curve parameter for a NURBS curve, the fraction
// along the segment (or the leader's segment) otherwise. The pieces come in
// the order the wire traverses them, both with the edge's orientation, new
// curve cells and no id; the split edge's own vertices keep their ids. v
// equal to either end vertex is an internal fault (the edge constructor's).
[[nodiscard]] std::pair<FilletEdge, FilletEdge> split_edge_at_vertex_in_fillet(const FilletEdge& edge,
                                                                              const topology::Vertex& v,
                                                                              FilletCurve curve, double x);

// The same on a copy of the edge's curve, refused (none) unless x keeps 1e-6
// from both ends of the curve's range.
[[nodiscard]] std::optional<std::pair<FilletEdge, FilletEdge>> split_edge_at_parameter_in_fillet(
    const FilletEdge& edge, const topology::Vertex& v, double x);

// ---- Walks around a vertex -------------------------------------------------------------

// The next edge of the walk, other than the edge `current`, with v at either
// end.
[[nodiscard]] std::optional<FilletEdge> next_edge_at_vertex_in_fillet(EdgeWalk& walk, EdgeId current,
                                                                    const topology::Vertex& v);

// A face other than a and b next to an edge of the walk that touches v: for
// each such edge in walk order, the first face in its lookup entry that is
// neither a nor b; edges without an entry, or with only a and b, are passed.
[[nodiscard]] std::optional<std::size_t> other_face_at_vertex_in_fillet(EdgeWalk& walk, const FaceLookup& faces,
                                                                      const topology::Vertex& v, std::size_t a,
                                                                      std::size_t b);

// The index of the first face of the shell, other than face f (by position),
// whose boundary holds the edge (by curve cell), or none.
[[nodiscard]] std::optional<std::size_t> adjacent_face_index(std::span<const FilletFace> faces, std::size_t f,
                                                           const FilletEdge& edge);

// The adjacent face of every edge of a wire along face f, in wire order;
// none at the first edge that has none (later edges are not searched).
[[nodiscard]] std::optional<std::vector<std::size_t>> adjacent_face_indices(std::span<const FilletFace> faces,
                                                                          std::size_t f, const FilletWire& wire);

// ---- Edges along a curve ---------------------------------------------------------------

// The smallest squared distance from p to 25 evenly spaced samples of the
// curve over its range; NaN distances are ignored (+inf when all are NaN).
[[nodiscard]] double curve_samples_min_distance_sq_in_fillet(const FilletCurve& curve, core::Point3 p);

// Whether both end points of the edge (front first) lie strictly within the
// squared tolerance of a sample of the curve. Points between samples do
// not pass.
[[nodiscard]] bool edge_near_curve_in_fillet(const FilletCurve& curve, double tolerance2, const FilletEdge& edge);

// The first edge of the walk, not excluded, that lies along the curve.
[[nodiscard]] std::optional<FilletEdge> first_edge_near_curve_in_fillet(EdgeWalk& walk, const EdgeSet& excluded,
                                                                      const FilletCurve& curve, double tolerance2);

// Folds the walks in order into the longest edge along the curve, starting
// from `best`: a candidate replaces the best unless its 8-segment polyline
// is shorter, so among equal lengths the last one met wins.
[[nodiscard]] FilletEdge longest_edge_near_curve_in_fillet(std::span<EdgeWalk> walks, const EdgeSet& excluded,
                                                           const FilletCurve& curve, double tolerance2,
                                                           FilletEdge best);

// ---- Edge curves -----------------------------------------------------------------------

// The unit tangent at an end of an edge's curve, pointing from the end vertex
// into the edge: the curve is read in the edge's direction (inverted when
// `orientation` is false), its derivative taken at the range's start for the
// front or its end for the back (negated there) and normalised. A zero
// derivative gives a non-finite vector.
[[nodiscard]] core::Vector3 edge_end_tangent_in_fillet(const topology::SharedCell<FilletCurve>& cell,
                                                       bool orientation, bool front);

// The length of the n-segment polyline through evenly spaced points of the
// curve as stored (orientation ignored). n must be at least 1.
[[nodiscard]] double fillet_curve_polyline_length(const topology::SharedCell<FilletCurve>& cell, std::size_t n);

}  // namespace lv::fillet
