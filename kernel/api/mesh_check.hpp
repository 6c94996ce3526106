#pragma once
// The consistency check and repair step every display mesh passes before it
// is encoded, and the measurements taken from display meshes.

#include <cstddef>
#include <expected>
#include <span>
#include <string>

#include "kernel/api/bounding_box.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/vector.hpp"

namespace lv::api {

// Checks array lengths, indices and ranges; the first fault's text, e.g.
// "index 7 out of range (4 vertices)".
std::expected<void, std::string> validate_mesh(const MeshBuffers& mesh);

struct SanitizeCounts {
  std::size_t bad_vertices = 0;
  std::size_t collapsed_triangles = 0;
  std::size_t dropped_edge_points = 0;
  friend bool operator==(const SanitizeCounts&, const SanitizeCounts&) = default;
};

// Repairs non-finite coordinates in place: a bad vertex moves to the origin
// with normal (0, 0, 1), triangles using it collapse onto one good corner, and
// an edge polyline with bad points collapses onto its first good point.
SanitizeCounts sanitize_mesh(MeshBuffers& mesh);

// The user text for non-zero repair counts.
std::string sanitize_report_text(const SanitizeCounts& counts);

struct MeshProperties {
  core::Point3 min;
  core::Point3 max;
  double volume = 0.0;
  double area = 0.0;
  core::Point3 centroid;
};

// Box (finite points only), signed volume, area and centroid of meshes that
// passed validate_mesh. With no finite point the box is (+inf, -inf).
// Triangles with an index out of range are skipped.
MeshProperties mesh_mass_properties(std::span<const MeshBuffers> meshes);

// Whether the meshes enclose a volume: every triangle edge, keyed by its end
// positions as stored, is used once each way (an open shell, a surface or a
// mesh with faces left out does not, and its signed volume means nothing).
// Triangles with an index out of range are skipped; no triangle is not
// closed.
bool mesh_is_closed(std::span<const MeshBuffers> meshes);

// The box of the mesh's position and edge point triples, leaving out every
// point with a coordinate that is not finite; empty when none is left.
BoundingBox finite_mesh_box(const MeshBuffers& mesh);

// `box` extended by `other`; an empty or non-finite `other` changes nothing.
BoundingBox mesh_extent(const BoundingBox& box, const BoundingBox& other);

}  // namespace lv::api
