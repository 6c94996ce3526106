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

// The same of two spherical faces on spheres that cross (the circle they
// share, in their radical plane): each face's boundary crossed as the
// great-circle arcs its chords span, its inside seen from its own centre.
// Spheres that cross at a grazing angle (cavities of one radius a hair off
// centre) have meshes whose crossings stray along the circle by the meshes'
// tolerance over the angle's sine and tangle there.
[[nodiscard]] std::vector<std::vector<core::Point3>> sphere_sphere_arcs(const PlaneSphere& circle,
                                                                        const PlacedSphere& sphere_a, CircleFace face_a,
                                                                        const PlacedSphere& sphere_b, CircleFace face_b,
                                                                        double tau);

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

// Whether every crossing of the circle with the faces' boundaries is with a
// straight edge of the planar face (one chord, which is the edge itself)
// that another planar face shares: `planar_across` tells, for each of the
// planar face's boundary edges (BoundaryIndex::edges), whether the face
// across it is planar (an edge past its end: not). The circle neither
// crosses the spherical face's boundary nor another edge of the planar
// face, and runs along neither face's boundary (a segment with both ends
// within tau of it). Such a circle's arcs end where it crosses those edges
// in closed form, and every pair across them, a plane and the ball, ends
// its curve there too. A curved face across a straight edge ends its curve
// with the ball where their meshes do.
[[nodiscard]] bool circle_leaves_by_straight_edges(const PlaneSphere& circle, const PlacedSphere& sphere,
                                                   CircleFace plane, CircleFace sphere_face,
                                                   const std::vector<bool>& planar_across, double tau);

// Whether the circle lies along both faces' boundaries wherever it lies in
// both faces: it runs along each boundary somewhere (as above), and every
// point of it, one tau apart (16 at least), lies within tau of both
// boundaries, or beyond tau of one face's boundary and outside that face;
// false for a circle that needs more than 4096 such points.
// The two faces then meet only along their boundaries, whatever the angle
// at which they cross there. A plane cutting a cap 4.7e-4 high from a ball
// meets the sphere at 1.3 degrees, and the cap's mesh lies within the
// tolerance of the plane over a band beside the circle: the meshes' curve
// strayed 13 tolerances into the disc the plane kept, and the rim the two
// faces share was inserted into both again.
[[nodiscard]] bool circle_along_boundaries(const PlaneSphere& circle, const PlacedSphere& sphere, CircleFace plane,
                                           CircleFace sphere_face, double tau);

// Each end of an open polyline that lies within tau of a straight edge of
// the planar face's boundary (one chord) that another planar face shares
// (`planar_across`, as above) and near a crossing of the circle and that
// edge is moved there: the points past the crossing along the circle go
// and the crossing ends the polyline. Meshes that meet
// at a grazing angle end a curve a long way along the circle from where it
// leaves the face (refined onto both surfaces, the end slides along the
// circle); the pair across the face's edge ends its own curve at the same
// crossing in closed form. `reach` bounds how far along the circle an end
// moves. An end within tau of the spherical face's boundary stays, and so
// does one on an edge a curved face shares: that face's curve with the ball
// ends where their meshes do, as this one's did.
void end_on_plane_crossings(const PlaneSphere& circle, const BoundaryIndex& plane, const BoundaryIndex& sphere_face,
                            const std::vector<bool>& planar_across, std::vector<std::vector<core::Point3>>& polylines,
                            double reach, double tau);

}  // namespace lv::boolean
