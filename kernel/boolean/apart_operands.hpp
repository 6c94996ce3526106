#pragma once
// Whether two operands lie apart, proved on coarse meshes: two balls whose
// boxes overlap but that never meet need no fine mesh, no face pair and no
// curve; the result is theirs by classification alone. A triangle of a
// mesh made at chord tolerance c strays from its face by no more than c,
// so meshes whose triangles all lie farther apart than both bounds plus a
// margin belong to faces that do not meet.

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/face_sheet.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

using Corners = std::array<core::Point3, 3>;

// Whether the triangles lie farther than `gap` apart: separated along an
// axis by more than gap, or neither crossing the other and every corner of
// each and every pair of their sides farther than gap from the other. A
// triangle with a corner that is not finite is never apart.
[[nodiscard]] bool triangles_farther_than(const Corners& a, const Corners& b, double gap);

// Whether every triangle of the first faces' meshes lies farther than `gap`
// from every triangle of the second faces' meshes. False where a face has
// no mesh or a corner is not finite. Only triangles within gap of the other
// operand's box are compared, through a grid over where the boxes meet.
[[nodiscard]] bool meshes_lie_apart(std::span<const MeshedFace> first, std::span<const MeshedFace> second,
                                    double gap);

// Whether a planar face and the mesh of another face meet at most along
// both faces' boundaries, where the mesh crosses the plane: every vertex of
// the mesh lies on the plane (within rounding) or farther than `tau` from
// it, those off it all on one side; no triangle lies in the plane, and each
// triangle with corners on it crosses it at no less than 30 degrees, its
// corners and sides there within tau of both faces' boundaries. Such a
// pair's meshes meet only along those sides, which the curve split drops
// as running along both boundaries; a face that stays beyond tau of the
// plane has no vertex on it and meets nothing. A cylinder standing on a
// box (its rim on the box's imprinted top) crossed the meshes along the
// whole rim only for every piece to be dropped. False where a value is not
// a number.
[[nodiscard]] bool meets_plane_along_boundaries(const geometry::Plane& plane, const mesh::IndexedMesh& mesh,
                                                const BoundaryIndex& plane_face, const BoundaryIndex& other_face,
                                                double tau);

// Whether the meshes of two curved faces lie apart about the axis of the
// first's cylinder (where the second is a cylinder about a parallel axis)
// or the centre of the first's sphere (where the second is a sphere): one
// inside a round bar or ball that the other stays out of by more than
// `gap`. Coaxial cylinder sides of unlike radii are the common case; their
// boxes meet and their strips of triangles, each the length of the side,
// give many pairs of boxes that meet. The meshes are read only where the
// sheets themselves lie that far apart (radii that differ by more than the
// axes' or centres' offset), which meshes on them need.
[[nodiscard]] bool meshes_apart(const MeshedFace& a, const FaceSheet& sa, const MeshedFace& b, const FaceSheet& sb,
                                double gap);

// How near to and how far from a reference a face's mesh comes: from an
// axis (the distance from the line) or from a centre.
struct RadialReach {
  double nearest = std::numeric_limits<double>::infinity();
  double farthest = 0.0;
};

// The reach of the mesh of a face on a cylinder about its axis, or on a
// sphere about its centre (`sheet` the face's); none for other sheets,
// without a mesh or where a value is not a number.
[[nodiscard]] std::optional<RadialReach> own_radial_reach(const MeshedFace& curved, const FaceSheet& sheet);

// Whether a planar face's mesh lies apart from the mesh of a face on a
// cylinder or a sphere (`sheet`, its mesh's own reach `curved_reach`) by
// more than `gap`, as meshes_apart tells for two curved faces: wholly
// inside the round bar or ball the curved mesh stays out of, or wholly
// beyond its reach. The end of a cylinder inside a coaxial one of a larger
// radius is the common case: its box meets those of the other's side
// strips, each the length of the side. The planar mesh is read only until
// it has come both nearer and farther than that allows (a plate's face
// against a tool's side stops within its first triangles); the curved
// reach is read once for all the planar faces its face is tried against.
[[nodiscard]] bool plane_mesh_apart(const MeshedFace& plane_face, const FaceSheet& sheet,
                                    const RadialReach& curved_reach, double gap);

// The one sphere all the faces lie on (within `tol` of the first face's),
// all facing the same way; none where a face lies on another surface or
// the faces face both ways, or there are none (`scale` the model's size,
// as face_sheet reads it).
[[nodiscard]] std::optional<SphereSheet> faces_sphere(std::span<const topology::Face> faces, double scale,
                                                      double tol);

// For operands each of whose faces lie on one sphere, all facing the same
// way (a ball, or the space outside one: a cut's tool), whether each lies
// inside the other operand, where their spheres lie apart, or one inside
// the other, by more than `gap`: their faces then never meet, and each
// operand's faces lie wholly inside or wholly outside the other, which the
// centres and radii tell without a mesh. None for any other operands, or
// where the spheres come within gap (`scale` the model's size, as
// face_sheet reads it).
struct SphereOperandSides {
  bool first_inside = false;
  bool second_inside = false;
};
[[nodiscard]] std::optional<SphereOperandSides> sphere_operand_sides(std::span<const topology::Face> first,
                                                                     std::span<const topology::Face> second,
                                                                     double scale, double gap);

}  // namespace lv::boolean
