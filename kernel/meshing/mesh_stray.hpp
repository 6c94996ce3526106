#pragma once
// How far a face's measuring mesh strays from its surface.
//
// The measuring pass (sample_faces: no angle limit, so no chord
// refinement) promises the chord tolerance along what it divides: the edge
// polylines and the lines of the face's parameter grid. Nothing holds a
// triangle's middle to it. A triangle across a grid cell sags along the
// cell's diagonal, about twice a side's chord on a sphere; a trimmed face's
// triangles joining boundary points across a region the grid leaves empty
// sag as far as their size and the surface's bending take them (a turned
// ball's face, r 3.2, meshed at 0.0215 had a triangle 0.0457 deep; a
// B-spline face cut by a turned box, 8.6 tolerances). So no multiple of the
// tolerance holds for every face, and a check that trusts a point only
// beyond a mesh's reach from its surface reads that reach off the face's
// own mesh here.

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::meshing {

// The samples' reach is raised by this share: a triangle's deepest point
// lies among the samples (on a sphere exactly: the point nearest the
// centre is the circumcentre or a side's midpoint) or near one; a third
// more covers every point of the faces measured (spheres, cylinders,
// cones, tori, revolutions and B-spline faces, whole and cut by boxes).
inline constexpr double kMeshStrayMargin = 4.0 / 3.0;
// Below this a curved face's mesh is never trusted nearer its surface:
// twice the chord tolerance, what a grid cell's diagonal sags.
inline constexpr double kMeshStrayFloor = 2.0;

// The largest distance between a point of the surface under a triangle of
// `mesh` (a face mesh of `surface` with its (u, v) coordinates) and the
// triangle, measured at every triangle's centroid, edge midpoints, the
// points halfway from its centroid to its corners and its circumcentre
// when that lies inside it (and over a finer lattice where one of those
// strays beyond the chord tolerance): the mesh point there to the foot of
// the surface's normal through it, found from the corners' interpolated
// (u, v). Raised by kMeshStrayMargin; at least kMeshStrayFloor times the
// chord tolerance the mesh was made at. Samples without a foot point (where
// the parameters fold, at a pole or an apex) are left to their neighbours.
// 0 for a plane. On a sphere, a torus, a circular extrusion's cylinder and
// a line or circle turned in a plane through its axis (placed rigidly, with
// one scale) each sample's distance is taken in closed form, to the whole
// surface, so no sample lacks one and none reads a far sheet's foot; every
// other surface searches for the foot point.
[[nodiscard]] double face_mesh_stray(const geometry::Surface& surface, const mesh::IndexedMesh& mesh,
                                     double chord_tolerance);
// The same measured by the foot-point search on every surface: what the
// closed forms stand in for.
[[nodiscard]] double face_mesh_stray_searched(const geometry::Surface& surface, const mesh::IndexedMesh& mesh,
                                              double chord_tolerance);

}  // namespace lv::meshing
