#pragma once
// Following the intersection of two surfaces along the curve itself, for a
// refined piece whose points do not run along it. The coarse meshes of two
// faces that meet at a small angle (spheres that barely overlap, a curved
// face sunk a little into a plane) cross in a loop that may be much smaller
// than the true curve and off to one side of it; its vertices, each moved
// onto both surfaces on its own, land on the curve in an order that goes
// back and forth, and every later step (the division, the loop's side in
// the parameter plane, its status) reads that order. Such a piece is traced
// again: from a point of it, step along the curve's tangent (the cross
// product of the two unit normals) and place the stepped point on both
// surfaces in the plane normal to the tangent, until the trace comes back
// to its start (a closed piece) or reaches the piece's other end.

#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/boolean/boundary_index.hpp"
#include "kernel/boolean/curve_piece.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/intersection_projection.hpp"

namespace lv::boolean {

// How a refined leader runs against the curve it stands for.
enum class LeaderCourse {
  // Every segment runs along the curve's tangent at both its ends, one way.
  Follows,
  // Some segment runs against the tangent or across it (more than 60
  // degrees off): the leader goes back and forth along the curve.
  Wanders,
  // The surfaces are tangent at some leader point (no tangent to follow).
  Tangent,
};

// The course of a leader whose points lie on both surfaces, with their
// parameters on each (one entry per point).
[[nodiscard]] LeaderCourse leader_course(std::span<const core::Point3> leader,
                                         std::span<const LeaderParameters> parameters, const geometry::Surface& a,
                                         const geometry::Surface& b);

// A traced piece: its points on both surfaces in order and their
// parameters, the first point the start; a closed trace ends with the
// start again.
struct TracedCurve {
  std::vector<core::Point3> points;
  std::vector<LeaderParameters> parameters;
};

// The trace from `start` (on both surfaces) along the tangent a x b when
// `forward`, else against it, with steps that turn the tangent by at most
// 0.2 rad and are no longer than `longest`: back to the start when `end` is
// none, else to `end` (a point on both surfaces on the same curve). None
// when a step cannot be placed, the surfaces turn tangent, the trace runs
// farther than `farthest` or takes more than 4096 steps.
[[nodiscard]] std::optional<TracedCurve> trace_intersection(
    const geometry::Surface& a, const geometry::Surface& b, const geometry::IntersectionPoint& start, bool forward,
    const std::optional<geometry::IntersectionPoint>& end, double longest,
    double farthest = std::numeric_limits<double>::infinity());

// What a trace asks after each step (from, to): none to go on, true to end
// with the step, false to end without it.
using TraceArrival = std::function<std::optional<bool>(core::Point3 from, core::Point3 to)>;

// The trace from `start` as above, until `arrived` answers after a step;
// none when a step cannot be placed, the surfaces turn tangent, or the
// trace runs farther than `farthest` or 4096 steps first.
[[nodiscard]] std::optional<TracedCurve> trace_until(const geometry::Surface& a, const geometry::Surface& b,
                                                     const geometry::IntersectionPoint& start, bool forward,
                                                     double longest, double farthest, const TraceArrival& arrived);

// Carries each end of an open piece that lies farther than tau from both
// faces' boundaries on along the curve (steps no longer than four tau or
// the longest segment of its coarse polyline, about a cell of the meshes,
// four such steps in all at most): to within tau of a face's boundary, or
// to another such end of a piece of the pair, or to an end of one within a
// step of a boundary (off it by more than tau), which then joins it, or to
// its own other end, which closes it. An
// intersection curve ends only where a face does; the meshes of faces that
// come tangent (the sides of two cylinders of one radius crossing, tangent
// where their curves cross) lose crossings there and leave a curve's
// pieces a mesh cell short of the boundary and of each other. A piece
// without parameters, a closed one, or an end no trace brings anywhere
// stays as it is; a trace's points join the leader, the coarse polyline
// and the parameters. Whether some end was carried.
[[nodiscard]] bool extend_dangling_ends(std::vector<CurvePiece>& pieces, const BoundaryIndex& a,
                                        const BoundaryIndex& b, double tau);

// One face of a pair as the placing of ends on its boundary reads it: its
// boundary's polylines, its wires' own curves, and whether a point of its
// surface lies on the face (within the run's tolerance of its mesh, off its
// boundary).
struct CrossedFace {
  const BoundaryIndex& index;
  std::span<const GeometricWire> wires;
  std::function<bool(core::Point3)> holds;
};

// Decides, for each crossing of a face's boundary edge with the other
// surface that some end stands for, which piece ends there. An end whose
// coarse point lies beside one edge of one face's boundary stands for the
// crossing of that edge nearest along it (nearest_crossing_along, within
// kUncrossedReachTaus tau): the meshes of the two faces beside the edge
// cross it at the same points, so the pairs of both faces find the same
// crossing for it, and two crossings a boundary meets the other surface at
// a grazing angle stay apart. Ends beside both faces' boundaries or beside
// a corner of one, and the ends of pieces cut at a corner, are left to be
// placed one by one, and so is an end alone at a crossing with no other
// crossing of the face within a trace's reach of it: nothing is in doubt
// there. For the others, the curve traced from the crossing into the face ends
// the first of those ends' pieces whose leader it passes there (a piece
// with both ends at the crossing only where no other piece ends there: it
// is a hairpin's tip the meshes cut off the one way into the face, and
// goes): that piece runs on along the trace to the crossing, its coarse end
// the crossing's foot on the face's boundary where several ends stand for
// it; the other ends are cut back to their pieces' last points on the face
// (a piece left with one point goes), to be carried on from there. Where
// no way into the face meets such a piece, a way that meets no piece's
// leader (a hairpin's tip that goes aside) and reaches another such
// crossing of the face is a stretch of the curve the meshes missed: it
// becomes a piece from crossing to crossing, and the tips go; otherwise
// nothing changes. Two tori
// nearly touching at a saddle of their gap beside one's tube circle had the
// meshes cross the circle at four points standing for the curve's two
// crossings: the face below kept both pieces' ends at one pair of mesh
// crossings and the face above at the other, and the shell did not close;
// at the second rung the face above had no piece of the lower branch's rise
// above the circle between its two crossings. Whether anything moved.
bool decide_boundary_crossings(std::vector<CurvePiece>& pieces, const CrossedFace& a, const CrossedFace& b,
                               double tau);

// Places the ends of open pieces on the boundary crossings they stand for:
// an end off a face (farther than tau from its boundary and off its mesh)
// where the curve crosses that face's boundary, and an end whose coarse
// point lies on a face's boundary but which the refinement moved farther
// than tau off both faces' boundaries where the curve first crosses that
// face's boundary; the crossing is the exact one of the boundary's edge
// nearest the coarse point (the end, where the coarse point lies off the
// boundary) with the other surface, no farther off than
// kUncrossedReachTaus tau, or, for an end inside both faces, the crossing
// of another of the face's edges the trace there passes first (beside a
// corner of the face). The meshes of faces that come near tangent cross
// a boundary far from where the surfaces do, and the curve's point nearest
// a mesh crossing may lie on another branch of it: two tori whose curve
// turns back in two hairpins a few thousandths from a tube's circle, that
// circle within 4e-5 of the other torus between them, had the meshes'
// crossings 0.009 and 0.06 along the circle from the curve's, their
// refined ends 0.008 and 0.015 off the circle on the far branch, outside
// the face, and 3-point pieces round a hairpin half outside the face. An
// end on the face is traced on to the crossing; one off it is traced to the
// crossing (whichever way along the curve reaches it first), and on from
// there into the face until the trace meets a leader point the first trace
// did not pass, the leader then running from that point along the trace to
// the crossing. The coarse end stays where it lay on the boundary (the
// polygon loops are split there), or, where the curve leaves the face
// across another edge first, goes to the end's foot on the boundary's
// polylines. An end no trace brings to its crossing stays as it is. A piece
// none of whose points lies in one of the faces farther than tau inside
// its boundary, some off it (a stretch of the far branch the meshes gave
// the pair, or of the face across an edge), goes first. Whether some end
// moved.
bool place_ends_on_boundary_crossings(std::vector<CurvePiece>& pieces, const CrossedFace& a, const CrossedFace& b,
                                      double tau);

// Whether the curve's front (its back where `at_back`) lies beside a
// boundary of the first surface's face (`of_first`) or of the second's
// that the curve cannot leave that face by there
// (beside_uncrossed_boundary, against the other surface; false without the
// end's parameters). Whether the curve can leave by an edge is read from
// the edge, the other surface and the curve, at whatever angle the
// surfaces meet: a curve that leaves the face crosses the edge where the
// edge crosses the other surface, or runs along it where the curve passes
// within the reconcile distance of it (on_surface_distance of the run's
// `magnification`: a length of the run).
[[nodiscard]] bool curve_end_beside_uncrossed_boundary(const IntersectionCurve& curve, bool at_back,
                                                       std::span<const GeometricWire> boundary, bool of_first,
                                                       double tau, double magnification = 1.0);

// Joins pieces of a pair whose ends lie beside a face's boundary that the
// curve cannot leave the face by there
// (curve_end_beside_uncrossed_boundary): the curve runs on along the
// boundary, closer to it than the run's tolerance, or turns back beside it
// (two tori whose curve turns back within the tolerance of one's tube
// circle, the surfaces meeting there at a sine of 5e-3), and the meshes,
// which crossed that boundary, lost the stretch to the pair across it.
// Each such end is traced on along the curve (steps as the carrying
// takes them) until it meets such an end of another piece of the pair,
// which then joins it; an end no trace brings to one stays.
void join_beside_uncrossed_boundaries(std::vector<CurvePiece>& pieces, std::span<const GeometricWire> boundary_a,
                                      std::span<const GeometricWire> boundary_b, double tau,
                                      double magnification = 1.0);

// Whether the point lies on both surfaces at its parameters: the two
// surface points, and the point and their middle, agree within 1e-9 of its
// size (1 plus its largest coordinate).
[[nodiscard]] bool placed_on_both(const geometry::Surface& a, const geometry::Surface& b, core::Point3 p,
                                  const LeaderParameters& at);

// A point of the surfaces' intersection found from p: p placed on A, and
// moved on A's tangent plane along B's normal tilted into it by the step
// that closes the gap to B there, until the point lies on both (50 steps at
// most, nearest searches from `near`'s parameters). Surfaces meeting at a
// small angle leave the searches that move in both surfaces' parameters at
// once where they come within the searches' acceptance of each other; this
// one moves across the curve, where the gap changes fastest. None where the
// normals turn parallel or a search fails.
[[nodiscard]] std::optional<geometry::IntersectionPoint> seed_on_curve(const geometry::Surface& a,
                                                                       const geometry::Surface& b, core::Point3 p,
                                                                       const LeaderParameters& near);

// The leader of a refined piece that turns sharply traced again where it
// wanders (above) or where some of its points lie off one surface (no
// search placed them): a closed leader from a point on both surfaces (the
// first, else one found from its first point) round to it, an open one
// between its ends where both lie on both surfaces (tried the way the
// leader goes on the whole, then the other way, each no farther than twice
// the leader's length; steps of up to an eighth of the leader's box or
// sixteen tau). The trace replaces both the leader and the coarse
// polyline (its points lie on both surfaces). Where the surfaces are
// tangent at some leader points, each run of the leader between them that
// wanders is traced from its first point to its last instead, and the
// spans to the tangent points stay. Nothing changes where the leader
// follows the curve on both surfaces or no trace closes. Answers whether it
// traced.
bool retrace_wandering_leader(std::vector<core::Point3>& coarse, IntersectionCurve& curve, double tau);

// Traces each span of the pieces' leaders whose chord runs more than some
// 17 degrees off the curve's tangent at either end (or against it), or
// that runs over points off the curve, between the span's ends, and puts
// the trace's points in between, on the coarse polyline too. A span runs
// from a leader point on both surfaces to the next such point, over the
// points between that lie on neither (the middle of their two
// projections, which no search placed on the curve), which a traced or cut
// span drops. The points of an intersection curve are found
// in the planes normal to its leader: a chord cutting across a bend the
// meshes missed (where the surfaces come near tangent and the curve turns
// within a mesh cell) lets those planes cross the curve more than once,
// and the curve runs back and forth. Only leaders that turn somewhere by
// more than 34 degrees from one chord to the next (twice the 17 degrees),
// or whose first or last chord runs more than 17 degrees off the tangent
// at the leader's end, or along which the tangent's sense against the
// chords changes (a step between the branches of a near crossing along its
// asymptote, where the gap's sign on either side of the curve changes
// while every chord runs near both branches' tangents), are read: others
// follow their curves, and no span of them is traced. Where two branches
// of the curve pass close by each other the meshes may join one branch to
// the other: a span whose trace from its start, either way along the
// curve, runs four chords on without meeting its end jumps between
// branches, and the piece is cut there; its ends, off the faces'
// boundaries, are then carried on to the branches they belong to. A span whose trace fails, that ends at a
// tangent point, or whose trace runs through another point of the leader
// away from the span's ends (the leader runs along that stretch elsewhere:
// a jump over the curve, as the pieces of a circle on a face's boundary
// join across the face, not a bend cut across) stays as it is.
void trace_sharp_spans(std::vector<CurvePiece>& pieces);

// Ends each open piece at its outermost leader points where the surfaces
// meet (the point's two surface points within the reconcile distance): a
// point no search placed on the curve (the middle of its own projections
// onto the two surfaces, where they pass each other closer than the run's
// tolerance without meeting) is none of the curve, and a piece ending
// there stops short of where its curve runs on. The carrying of dangling
// ends takes the new ends on. A piece with fewer than two such points, or
// a closed one, stays as it is.
void trim_unplaced_ends(std::vector<CurvePiece>& pieces);

}  // namespace lv::boolean
