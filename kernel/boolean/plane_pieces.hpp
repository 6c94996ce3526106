#pragma once
// Two faces on planes that are not parallel meet along a line: the line is
// clipped against each face's coarse mesh, the two interval lists are
// intersected, and each overlap becomes a piece whose points lie exactly on
// both planes (the overlap's ends and the mesh vertices on the line between
// them).

#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/curve_piece.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::boolean {

// |nA x nB| at or below this: the planes count as parallel. Planes a
// hair's angle apart (a box's least turned face and its turned copy's, at
// 1e-8 rad) cross along their line as any others: the meshes' crossing,
// where the triangles meet at that angle, found nothing there.
inline constexpr double kParallelPlanes = 1e-12;
// Overlaps and point gaps at or below this (ten times 1e-6 in doubles, one
// unit in the last place below 1e-5) are dropped.
inline constexpr double kPieceGap = 10.0 * 1e-6;

struct Interval {
  double start = 0.0;
  double end = 0.0;
  friend bool operator==(const Interval&, const Interval&) = default;
};

// The parameters along the unit direction d from P of the line's stretches
// inside the mesh's triangles (each triangle oriented counter-clockwise
// about n), sorted and merged where they lie within eps of each other. A
// corner index beyond the positions is an internal fault.
[[nodiscard]] std::vector<Interval> clip_line_to_face_mesh(const mesh::IndexedMesh& mesh, core::Vector3 n,
                                                           core::Point3 p, core::Vector3 d, double eps);

// The parameters (v - P) . d of the positions of both meshes (the first's
// first) within eps of the line, in that order.
[[nodiscard]] std::vector<double> points_near_line(std::span<const core::Point3> first,
                                                   std::span<const core::Point3> second, core::Point3 p,
                                                   core::Vector3 d, double eps);

// The plane's unit normal, (p - o) x (q - o) normalised.
[[nodiscard]] core::Vector3 plane_unit_normal(const geometry::Plane& plane);

// Whether two planes cross for plane_plane_pieces: not parallel within
// 1e-12, and their direction a number.
[[nodiscard]] bool planes_cross(const geometry::Plane& plane_a, const geometry::Plane& plane_b);

// The pieces of two planar faces, and the distance within which a point
// lies on their line: the rounding of the line's position, 1e-10 of the
// farthest mesh vertex from it (a sine of at least 1e-6 between the planes
// loses no more than the coordinates' rounding over it), 1e-8 at least.
struct PlaneCrossing {
  std::vector<CurvePiece> pieces;
  double resolution = 0.0;
};

// The pieces of two planar faces (their planes and coarse meshes) with the
// line's resolution; none when the planes are parallel, within 1e-12 of it,
// or their direction is not a number (the caller then intersects the
// meshes). Each piece carries copies of both surfaces.
[[nodiscard]] std::optional<PlaneCrossing> plane_plane_crossing(const geometry::Surface& surface_a,
                                                                const geometry::Plane& plane_a,
                                                                const mesh::IndexedMesh& mesh_a,
                                                                const geometry::Surface& surface_b,
                                                                const geometry::Plane& plane_b,
                                                                const mesh::IndexedMesh& mesh_b);

// The pieces of plane_plane_crossing alone.
[[nodiscard]] std::optional<std::vector<CurvePiece>> plane_plane_pieces(const geometry::Surface& surface_a,
                                                                        const geometry::Plane& plane_a,
                                                                        const mesh::IndexedMesh& mesh_a,
                                                                        const geometry::Surface& surface_b,
                                                                        const geometry::Plane& plane_b,
                                                                        const mesh::IndexedMesh& mesh_b);

}  // namespace lv::boolean
