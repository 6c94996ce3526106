#pragma once
// Placing an end of a new intersection curve on a face's loops: on an end of
// a loop edge, strictly inside one (then with the exact split point on the
// edge's curve), or on none of them; and reconciling the two placements of
// one end on the two faces of its pair, so that both operands split at the
// same point. The matching runs on the polygon store, the exact step on the
// geometric store; both have the same shape.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "kernel/boolean/loop_box_index.hpp"
#include "kernel/boolean/loops_store.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// Distance below which a point is at a polyline's end: 100 times the base
// tolerance as computed in double arithmetic, one unit in the last place
// below 1e-4 (deliberately not 1e-4).
inline constexpr double kEndMatchDistance = 100.0 * 1e-6;
// Largest distance of a reconciled point from its target: 10 times the base
// tolerance in double arithmetic, one unit in the last place below 1e-5.
inline constexpr double kReconcileDistance = 10.0 * 1e-6;
// The share of the end pass's distance within which the on-segment pass
// takes a point for one on a boundary polyline (segment_near_distance).
inline constexpr double kSegmentNearShare = 0.1;
// The widest the on-segment pass takes a point for one on a boundary
// polyline: twice the base tolerance, the margin its boxes held it to.
inline constexpr double kMaxSegmentNear = 2.0 * 1e-6;

// The distance within which a point of a face's boundary stands on another
// surface, in the coordinates of a run on operands magnified
// `magnification` times over the copy the ladder measures the model on (the
// normalised copy, or the operands as they are): the reconcile distance as
// a length of that copy. A copy magnified for a fine rung gives the run's
// own distances (the welding, the curve division, the end pass, the
// reconciling of two placements) room beside that rung, so they stay
// lengths of the run; how far a boundary stands off a surface is the
// model's, however far the copy is magnified. Measured in the run's
// coordinates, a box's edge 9.5e-9 off a face of its copy turned 1.8e-7
// rad (the run's coincidence tolerance 1.1e-8) stood 3.9e-5 off it in the copy
// magnified 4,096 times, was taken for one leaving the surface, and no
// rung closed the shells. (Where the model has a strip narrower than that
// beside an edge, the ladder passes a smaller magnification for the reach
// to stay below it: AttemptContext::reach_share.)
[[nodiscard]] constexpr double on_surface_distance(double magnification) noexcept {
  return kReconcileDistance * magnification;
}

// Whether the edge is a curve a run cut into the face, not the face's
// boundary or a piece of it.
[[nodiscard]] bool is_cut_in(const GeometricEdge& e);

// How far p lies from the surface (its nearest point, 100 trials); none
// where the search finds none.
[[nodiscard]] std::optional<double> distance_off_surface(const geometry::Surface& surface, core::Point3 p);

struct PolylineMatch {
  std::size_t loop = 0;
  std::size_t edge = 0;
  EdgePlace place = EdgePlace::Front;
  // i + tau of the on-segment pass.
  double parameter = 0.0;
};

// The end pass: the loop edge end (loops in order, edges from the logical
// front, each polyline's first point before its last) nearest to p among
// those nearer than `distance` (9.999999999999999e-05 unless the run's own
// tolerance is finer), the first of equally near ones. Where a curve across
// a sliver shorter than the distance has both its ends within it, the first
// end found joined a curve meeting the sliver's far end to its near one.
[[nodiscard]] std::optional<PolylineMatch> match_polyline_ends(const PolygonFaceLoops& loops, core::Point3 p,
                                                               double distance = kEndMatchDistance);

// The end pass's distance for a run whose coincidence tolerance is tau:
// 9.999999999999999e-05, or tau where that is smaller. A wider match would
// join an end to a vertex of a feature the run is fine enough to keep (a
// slab 1e-4 thick cut at a finer tolerance lost half its thickness).
[[nodiscard]] double end_match_distance(double tau) noexcept;
// The same for the end of a line where two planar faces cross: the plain
// run's tolerance, tau / kTauFactor[0], where that is finer. Such an end is
// solved from the planes, to their rounding, where a curve traced over
// meshes ends only within tau of the point it stands for. Joined within
// tau, the end where a box's face crosses an edge of its turned copy 1.7
// rungs from the copy's corner went onto that corner: the face's boundary
// then ran through a point as far off its plane, and the face swept a tent
// of the offset times its area (a box's copy turned 1.35e-7 rad about an
// axis 8.3e-9 from a corner, at a rung of 3.7e-9: the cuts 2.5 and 7 %
// short and the intersection as much too large, all of them valid).
[[nodiscard]] double planar_end_match_distance(double tau) noexcept;
// The on-segment pass's nearness per axis for a run whose coincidence
// tolerance is tau: kSegmentNearShare of the end pass's distance. The end
// of a curve traced over meshes stands off the boundary polyline it ends on
// by a share of the run's tolerance, in the copy's own units, whatever the
// model's size: a fixed 1e-6 missed a cylinder's rim arc ending 1.37e-6 off a
// box's bottom edge in a copy magnified 65,536 times (tolerance 2.5e-5),
// which left the arc hanging in the box's bottom face and the cut open; the
// same pair at a thousand times the size ended within 1e-6 and answered.
// At most twice the kernel's tolerance of the run (kMaxSegmentNear): a
// point farther off a segment is not on it, and the end pass and the
// nearest segment's reach take such ends. A tenth of a coarse run's end
// pass (1e-5) took the ends of a box's lines crossing its copy turned by
// 1e-7 rad 2e-6 to 7e-6 off an edge they do not end on inside it (the
// intersection 8.6e-4 of the sliver off), and a ball's curves passing a
// hair from a torus's corner 5e-7 off their vertices.
[[nodiscard]] double segment_near_distance(double tau) noexcept;
// The on-segment pass: the first loop edge with a segment whose clamped
// projection of p agrees with p within 1e-6 per axis; the place from
// s = i + tau (Front within 1e-6 of 0, Back within 1e-6 of n - 1, else
// Inside). A segment of zero length never matches.
[[nodiscard]] std::optional<PolylineMatch> match_polyline_segments(const PolygonFaceLoops& loops, core::Point3 p);

// Both passes over the loops named by `candidates` only, ascending and a
// superset of the loops the pass can accept (an index's answer): the answer
// of the walk over every loop. Indices beyond the loops are passed over.
[[nodiscard]] std::optional<PolylineMatch> match_polyline_ends(const PolygonFaceLoops& loops,
                                                               std::span<const std::uint32_t> candidates,
                                                               core::Point3 p, double distance);
[[nodiscard]] std::optional<PolylineMatch> match_polyline_segments(const PolygonFaceLoops& loops,
                                                                   std::span<const std::uint32_t> candidates,
                                                                   core::Point3 p);

// Where the point of `searched` lies on the loops of face `face`. Inside an
// edge the exact step aims at the point of `reference` (the curve's own end,
// where `searched` is its polyline's): the crossing of the edge's curve with
// `other_surface`, or with `nearest_mode` the curve's point nearest to it. Tags: Failed (inside an edge, no exact point),
// Located, Exact, NotOnLoops. Reads only; every cell is locked only while
// copied. A face index beyond either store, or a loop or edge index beyond
// the geometric store ("out of bounds access"), is an internal fault.
// The end pass matches within `match_distance`. With a positive
// `segment_reach` (at most `match_distance`), a point on no segment within
// `segment_near` per axis (the on-segment pass's nearness, 1e-6 unless the
// run passes its own) takes the nearest segment within that reach of an edge that
// is the face's own boundary or a piece of it (not a curve cut into the
// face), located off the polyline: its exact point is the edge's point
// nearest to it in either mode (the crossing of an edge nearly parallel to
// the other surface lies far along it), and a point for which that search
// fails is on no loop. With `boxes` (the polygon store's index, kept up to
// date by the caller), both passes ask it which loops to test where it can
// answer. In crossing mode a vertex the end pass matches that stands off the
// other surface by more than a thousandth of `surface_reach` gives way to the
// nearest crossing with that surface, within `match_distance` of
// `reference`, of an edge of the face's own boundary at it: inside that
// edge, or at its far end. A vertex the end pass matches that stands farther than
// `surface_reach` off the other surface, where `reference` lies on it within
// that reach, is passed for the segment pass's place on an edge beside it. A crossing at or past an end of the edge and farther than
// `crossing_reach` from the reference, which the end snap would take for
// the edge's end, is not where this end meets the edge where the edge runs
// along the other surface there (the search lands far along its line): the
// exact point is then the edge's point nearest to the reference, as off
// the polyline, where that point lies within `surface_reach` of the other
// surface. Where it lies farther, the edge leaves the surface and the
// crossing at its end stands (a ball passing just beyond a box's corner),
// unless the edge's end lies off the other surface by more than a
// thousandth of `surface_reach`: the crossing then lies beyond the edge and
// the end meets the boundary elsewhere: on another edge of the face at that
// end's vertex, at that edge's crossing with the other surface within
// kCornerCrossingReach times `crossing_reach` of the reference (Exact inside
// it, or Located at its far end where a curve split it there), off the
// polyline and with the polygon point the new curve's polygon end moves to;
// without one the tag is Failed where the end lies farther than
// `surface_reach` off the surface, and the vertex stands where it lies
// nearer. Failed too where a vertex off the other surface is matched or
// reached so and no edge of the face at it meets the surface at it or
// inside, while the crossing past it on an edge's line lies strictly inside
// an edge at that vertex of another face: the curve ends on that face's
// boundary, across the vertex (the meshes' curve passed it on its far
// side).
[[nodiscard]] EndPointLocation locate_end_point(const PolygonStore& polygon, const GeometricStore& geometric,
                                                std::size_t face, const Vertex& searched, const Vertex& reference,
                                                const geometry::Surface& other_surface, bool nearest_mode,
                                                double match_distance = kEndMatchDistance,
                                                LoopBoxIndex* boxes = nullptr, double segment_reach = 0.0,
                                                double crossing_reach = std::numeric_limits<double>::infinity(),
                                                double surface_reach = on_surface_distance(1.0),
                                                double segment_near = core::kTolerance);

// Where an end of a curve that goes into both faces of its pair lies on
// this face's own boundary, when the other face places it on its boundary
// and this face on none of its loops: the curve crosses both faces'
// boundaries within the run's tolerance of each other, and the stretch
// between the two crossings belongs to the pair of the faces beside them,
// which drops it as lying along both boundaries. Without this the curve's
// end stayed inside this face, joined to nothing on its side of the
// boundary (two tori whose tube circles the curve crosses 7e-5 apart: the
// corner of one face between the curve and its circles was never cut off).
// The nearest segment within `reach` of p of an edge of the face's
// boundary, not a curve cut into it, and that edge's crossing with
// `other_surface` within `reach` of `aim`: strictly inside the edge, Exact
// there, off the polyline within `reach` (where the segment's foot lies
// inside the polyline; else NotOnLoops); at an end of the edge, Located at
// that vertex (the boundary split there by the piece beyond the crossings,
// or a corner the curve passes). NotOnLoops without such an edge or
// crossing. Reads only.
[[nodiscard]] EndPointLocation locate_end_beside_boundary(const PolygonStore& polygon, const GeometricStore& geometric,
                                                          std::size_t face, core::Point3 p, core::Point3 aim,
                                                          const geometry::Surface& other_surface, double reach,
                                                          LoopBoxIndex* boxes = nullptr);

// Moves the location of one end with the smaller crossing cosine onto the
// point of the other (R0 wins ties): when it lies inside an edge with a
// computed crossing more than 1e-6 from the target, and the target projects
// onto its edge's curve within 9.999999999999999e-6, its exact point and
// parameter become the target's, or it moves to the edge's end within 1e-6
// of the curve's range. Both stay where the target is a crossing inside
// its edge and the other's own crossing, at a cosine of at least
// kGrazingSine (0.02), lies farther from it than that distance: the curve
// crosses the two boundaries apart.
// Called with neither location failed nor off the loops; never fails,
// leaves both alone when a step finds nothing.
void reconcile_end_locations(EndPointLocation& r0, EndPointLocation& r1, const GeometricStore& store0,
                             std::size_t face0, const GeometricStore& store1, std::size_t face1);

}  // namespace lv::boolean
