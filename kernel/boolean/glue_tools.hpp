#pragma once
// The geometric tools of glue and the driver: a face's plane and edges as
// the face runs them, boundary coverage by samples, edges cut at points and
// two cut boundaries paired edge for edge, an inside test by three fixed
// ray votes, and the per-face triangle lists the driver's analyses read.

#include <array>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/face_triangles.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// The face's own plane (origin, unit normal, the normal reversed for a
// reversed face) when its surface is a Plane.
[[nodiscard]] std::optional<std::pair<core::Point3, core::Vector3>> plane_of_face(const topology::Face& face);
// The face's edges as it runs its wires, wire after wire.
[[nodiscard]] std::vector<topology::Edge> face_edges(const topology::Face& face);
// Every one of 33 samples of each first edge lies within tol of the
// 513-sample polyline of some second edge.
[[nodiscard]] bool edges_covered(std::span<const topology::Edge> first, std::span<const topology::Edge> second,
                                 double tol);
// The edges' front and back points, each once (within 1e-12).
[[nodiscard]] std::vector<core::Point3> distinct_vertex_points(std::span<const topology::Edge> edges);
// The edge cut at its curve parameter t at the vertex: two pieces, the first
// from the edge's front; none when the vertex is not the curve point there
// (1e-6 per coordinate) or t is within 1e-6 of the range's ends.
[[nodiscard]] std::optional<std::pair<topology::Edge, topology::Edge>> cut_edge_at(const topology::Edge& edge,
                                                                                  double t,
                                                                                  const topology::Vertex& vertex);
// The edge cut at the points lying on its interior, pieces listed in the
// curve's direction (each with the edge's orientation); none when a point
// on the edge cannot be placed or a cut fails.
[[nodiscard]] std::optional<std::vector<topology::Edge>> split_edge_at_points(const topology::Edge& edge,
                                                                             std::span<const core::Point3> points,
                                                                             double tol);
// For each edge of the second list, its partner in the first (same ends,
// same shape) and whether they run the same way; none when an edge has no
// partner or the lengths differ.
[[nodiscard]] std::optional<std::vector<std::pair<std::size_t, bool>>> match_split_edges(
    std::span<const topology::Edge> first, std::span<const topology::Edge> second, double tol);
// Some triangle centroid of the records (faces on `excluded` left out),
// farther than `band` from the plane, lies inside the triangle set by two
// of three fixed ray votes.
[[nodiscard]] bool inside_by_ray_votes(std::span<const FaceTriangles> records, const void* excluded,
                                       std::span<const Triangle> triangles, core::Point3 origin, core::Vector3 normal,
                                       double band);
[[nodiscard]] std::vector<topology::Edge> clone_edge_list(std::span<const topology::Edge> edges);

}  // namespace lv::boolean
