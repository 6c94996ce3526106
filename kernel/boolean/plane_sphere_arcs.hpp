#pragma once
// The circle where a planar face's plane and a spherical face's sphere
// cross, in closed form, cut where it crosses either face's boundary and
// kept where it lies inside both. A ball sunk a hair into a face cuts a
// circle from it that the ball's mesh, inscribed in the ball, does not
// reach: the meshes meet nowhere, and the pair finds its curve here, also
// where the ball stands over an edge or a corner of the face and the circle
// leaves it.

#include <vector>

#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/mesh/indexed_mesh.hpp"

namespace lv::boolean {

// One face of the pair as the circle reads it: its mesh (inside tests) and
// its boundary (where the circle leaves it).
struct CircleFace {
  const mesh::IndexedMesh& mesh;
  const BoundaryIndex& boundary;
};

// The arcs of the circle inside both faces, as coarse polylines (their
// chords within tau of the circle; a whole circle of 16 to 4096 chords,
// closed, an arc of its share of them and 2 at least), each from one
// crossing of a boundary to the next; none where the circle lies outside a
// face. Each arc between crossings is inside a face where its middle is:
// seen along the plane's normal on the planar face, from the centre on the
// spherical one.
[[nodiscard]] std::vector<std::vector<core::Point3>> plane_sphere_arcs(const PlaneSphere& circle,
                                                                       const PlacedSphere& sphere, CircleFace plane,
                                                                       CircleFace sphere_face, double tau);

// The polylines of the circle a pair's meshes gave, set to end where the
// circle crosses the faces' boundaries (the crossings above). An open one
// keeps its points between the crossings, its end moved along the circle
// onto the crossing of the arc inside both faces it overlaps most where
// that crossing lies more than 8 tau along the circle from the end and
// another crossing nearer: its points beyond the crossing go, and the
// circle's points at the chord step fill the way to a crossing beyond it.
// A closed one, where the circle leaves a face for more than 8 tau, becomes
// its pieces over the arcs inside both faces. Each crossing is the point
// of the boundary's polyline there, where the insertion finds the loop
// edge and splits it at the exact point. Where the circle meets a boundary
// at a grazing angle, the meshes' boundaries, a tolerance off the faces',
// move its crossings far along it: a ball's seam that dips a hair into
// the circle crosses it twice, 0.46 apart, while the seam's chords cross
// the plane 0.03 apart beside one of the crossings (or not at all), and
// both ends of the long arc were split at that one crossing. The other
// polylines stay as they are.
[[nodiscard]] std::vector<std::vector<core::Point3>> ends_on_own_crossings(
    std::vector<std::vector<core::Point3>> polylines, const PlaneSphere& circle, const PlacedSphere& sphere,
    CircleFace plane, CircleFace sphere_face, double tau);

}  // namespace lv::boolean
