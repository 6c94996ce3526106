#pragma once
// The loops stores: for every face of an operand, the boundary loops the
// face will have once the intersection curves are cut into it. Each operand
// has a geometric store (edges over exact BooleanCurves) and a polygon store
// (edges over polylines) of the same shape: built from the same faces in the
// same order, and changed alike by every insertion, so that a loop index and
// an edge index found in one are valid in the other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

// On which side of the other operand the region a loop bounds lies.
enum class LoopStatus : std::uint8_t {
  Unknown = 0,
  // Inside the other operand.
  And = 1,
  // Outside it.
  Or = 2,
};

// Unknown stays, And and Or swap.
[[nodiscard]] constexpr LoopStatus inverted(LoopStatus s) noexcept {
  constexpr std::array<LoopStatus, 3> kInverse{LoopStatus::Unknown, LoopStatus::Or, LoopStatus::And};
  const auto i = static_cast<std::size_t>(s);
  return i < kInverse.size() ? kInverse[i] : LoopStatus::Unknown;
}

// What the insertion's searches read of a loop before they walk its edges,
// so that on a face with hundreds of loops only the few that can answer are
// walked: a bit filter of the vertices its edges run between and, for a
// polygon loop, the box of its polylines' points. It only ever rules a loop
// out where walking it would find nothing, so the searches' answers (the
// first edge in loop and edge order) are those of a walk over every loop.
// It must hold every vertex and point of the loop's edges: the stores' own
// edits (the splice, the vertex substitution, the edge split) widen it as
// they change a loop; a loop made otherwise keeps the default, which rules
// nothing out.
struct LoopReach {
  static constexpr std::uint64_t kAllBits = ~std::uint64_t{0};
  // Two bits of each vertex identity, one in each word.
  std::array<std::uint64_t, 2> vertex_bits{kAllBits, kAllBits};
  // Whether `box` bounds every point of the loop's polylines (its `front`
  // and `back` unused): empty for a loop without points, not boxed where a
  // point is not finite.
  bool bounded = false;
  PolylineSummary box;
};

// Nothing: no vertex, no point. Widened by each edge of a loop made here.
[[nodiscard]] LoopReach empty_reach() noexcept;
// The vertex bits of one vertex identity.
[[nodiscard]] std::array<std::uint64_t, 2> vertex_reach_bits(const Vertex& v) noexcept;
// Adds a vertex, or all of another reach.
void widen_reach(LoopReach& reach, const Vertex& v) noexcept;
void widen_reach(LoopReach& reach, const LoopReach& other) noexcept;
// Adds both vertices of an edge and, for a polygon edge, its polyline's box.
template <class C>
void widen_reach(LoopReach& reach, const BooleanEdge<C>& e) noexcept {
  widen_reach(reach, e.vertices[0]);
  widen_reach(reach, e.vertices[1]);
  if constexpr (std::is_same_v<C, PolylineCurve>) {
    if (!e.summary) {
      reach.bounded = false;
    } else if (!e.summary->empty) {
      LoopReach piece;
      piece.vertex_bits = {0, 0};
      piece.bounded = true;
      piece.box = *e.summary;
      widen_reach(reach, piece);
    }
  } else {
    reach.bounded = false;
  }
}
// The reach of a wire's edges.
template <class C>
[[nodiscard]] LoopReach wire_reach(const BooleanWire<C>& wire) noexcept {
  LoopReach reach = empty_reach();
  for (const BooleanEdge<C>& e : wire.edges) widen_reach(reach, e);
  return reach;
}
// False only where no edge of the loop has v at an end.
[[nodiscard]] bool reach_may_hold(const LoopReach& reach, const Vertex& v) noexcept;
// The same with v's vertex_reach_bits, taken once where one vertex is asked
// of many loops.
[[nodiscard]] inline bool reach_may_hold(const LoopReach& reach, const std::array<std::uint64_t, 2>& bits) noexcept {
  return (reach.vertex_bits[0] & bits[0]) != 0 && (reach.vertex_bits[1] & bits[1]) != 0;
}
// False only where no point of the loop's polylines lies within `distance`
// of p (a margin far above the rounding of the distance is kept).
[[nodiscard]] bool reach_may_come_within(const LoopReach& reach, core::Point3 p, double distance) noexcept;
// A point and distance asked of many loops' reaches, with the part of the
// margin's sum they make (|distance| and p's size, summed first as the
// margin sums them): the same answers as reach_may_come_within.
struct ReachQuery {
  core::Point3 p;
  double distance = 0.0;
  double base = 0.0;
};
[[nodiscard]] ReachQuery reach_query(core::Point3 p, double distance) noexcept;
[[nodiscard]] bool reach_may_come_within(const LoopReach& reach, const ReachQuery& query) noexcept;

// Whether every vertex of the wire's edges, and for polygon edges every
// point of their polylines (when the reach is bounded), lies in the reach:
// what the stores' edits keep true of each loop.
template <class C>
[[nodiscard]] bool reach_holds_wire(const LoopReach& reach, const BooleanWire<C>& wire) noexcept {
  for (const BooleanEdge<C>& e : wire.edges) {
    if (!reach_may_hold(reach, e.vertices[0]) || !reach_may_hold(reach, e.vertices[1])) return false;
    if constexpr (std::is_same_v<C, PolylineCurve>) {
      if (!reach.bounded) continue;
      if (!e.summary) return false;
      if (e.summary->empty) continue;
      const PolylineSummary& b = reach.box;
      if (b.empty || (!e.summary->boxed && b.boxed)) return false;
      if (!b.boxed) continue;
      const PolylineSummary& s = *e.summary;
      if (s.lo.x < b.lo.x || s.lo.y < b.lo.y || s.lo.z < b.lo.z || s.hi.x > b.hi.x || s.hi.y > b.hi.y ||
          s.hi.z > b.hi.z) {
        return false;
      }
    }
  }
  return true;
}

template <class C>
struct BoundaryLoop {
  BoundaryLoop() = default;
  // A loop made without its reach rules nothing out.
  BoundaryLoop(BooleanWire<C> w, LoopStatus s, LoopReach r = {})
      : wire(std::move(w)), status(s), reach(r) {}

  BooleanWire<C> wire;
  LoopStatus status = LoopStatus::Unknown;
  LoopReach reach;
};

// The loops of one face in insertion order; appended at the end, removed by
// moving the last loop into the freed place.
template <class C>
using FaceLoops = std::vector<BoundaryLoop<C>>;

// One FaceLoops per face of the operand, in face order.
template <class C>
using LoopsStore = std::vector<FaceLoops<C>>;

using GeometricLoop = BoundaryLoop<BooleanCurve>;
using PolygonLoop = BoundaryLoop<PolylineCurve>;
using GeometricFaceLoops = FaceLoops<BooleanCurve>;
using PolygonFaceLoops = FaceLoops<PolylineCurve>;
using GeometricStore = LoopsStore<BooleanCurve>;
using PolygonStore = LoopsStore<PolylineCurve>;

// The geometric store of an operand: per face, a copy of each boundary wire
// in the face's order, status Unknown; the copies share the faces' vertices
// and curve cells.
[[nodiscard]] GeometricStore build_geometric_store(std::span<const BooleanFace> faces);

// The polygon store of an operand from its meshed faces: the same wires with
// every edge over its polyline, each distinct polyline in one cell shared by
// every use of its edge, vertices shared with the meshed faces.
[[nodiscard]] PolygonStore build_polygon_store(std::span<const MeshedFace> faces);

// The unit the loops-store insertion takes: the intersection curve of a face
// pair with its polyline.
struct IntersectionCurveRecord {
  // Always the intersection kind here (two surfaces and a polyline leader).
  IntersectionCurve curve;
  // The intersection polyline, at least two points as produced.
  std::vector<core::Point3> polyline;
  // 1: insert into one face of the pair only, because the curve runs along
  // the other face's boundary; 0: into both; 2: it runs along both faces'
  // boundaries within the run's tolerance, and goes only into a face whose
  // boundary curves it parts from (the insertion measures them).
  std::int32_t single_face = 0;
  // With single_face 1: 1 names the first operand's face as the one to
  // insert into, 0 the second operand's.
  std::int32_t face_selector = 0;
  // How far the leader's front and back may lie from the point each stands
  // for, where the pair's surfaces place it no better (0: to the run's
  // rounding). An end of another pair's curve within that reach, placed
  // well, stands for it (share_unsure_ends).
  double front_reach = 0.0;
  double back_reach = 0.0;
  // The pair (a face of each operand) the record belongs to where that is
  // not the pair whose job made it: a stretch of that pair's curve the job
  // found running into a face beside its own (cut_stray_stretches), which
  // the run hands over before the insertion. None for the job's own pair.
  std::optional<std::pair<std::size_t, std::size_t>> handed_to = std::nullopt;
  // With single_face 1: the curve was taken along the other face's boundary
  // because its leader, placed on both surfaces, lies on that boundary's
  // curves, while its polyline strayed off them (the meshes of surfaces
  // meeting at a grazing angle). It parts from that boundary nowhere, and
  // the insertion does not measure its polyline against the boundary again.
  bool leader_along = false;
};

// Where an end of a new curve lies on an edge, in the edge curve's own
// direction (not the edge's orientation in the loop).
enum class EdgePlace : std::uint64_t { Front = 0, Back = 1, Inside = 2 };

enum class EndPointTag : std::int8_t {
  // The point lies inside a loop edge but the exact step found no point.
  Failed = -1,
  // Located, without an exact point.
  Located = 0,
  // Located inside an edge, with the exact split point.
  Exact = 1,
  // On none of the face's loops.
  NotOnLoops = 2,
};

// Where an end of a new intersection curve lies on a face's loops.
struct EndPointLocation {
  EndPointTag tag = EndPointTag::Failed;
  // Present exactly with tag Exact (place Inside): where the edge is split.
  std::optional<core::Point3> exact_point;
  // The exact point's parameter on the geometric edge's curve, when the
  // exact step ran.
  double exact_parameter = 0.0;
  EdgePlace place = EdgePlace::Front;
  // i + tau on the polygon edge's polyline when the on-segment pass found
  // the point.
  double polyline_parameter = 0.0;
  std::uint64_t loop_index = 0;
  // From the wire's logical front.
  std::uint64_t edge_index = 0;
  // |N . E'(t)| / |E'(t)| of the crossing; +infinity when none was
  // computed.
  double crossing_cosine = std::numeric_limits<double>::infinity();
  // The point lies off the polygon edge, within the reach the caller asked
  // for rather than on it: attached inside the edge, the edges meet the
  // vertex within the end pass's distance instead of the kernel tolerance,
  // or within `polyline_reach` where that is larger.
  bool off_polyline = false;
  double polyline_reach = 0.0;
  // How far the exact point stands off the edge's curve at its parameter:
  // a point moved there by the reconciling of two placements (the other
  // face's firmer crossing, up to the reconcile distance off this curve);
  // zero for a crossing of this curve. The edge is split there as long as
  // its point at the parameter lies that near.
  double curve_reach = 0.0;
  // Where the new curve's polygon end moves: the point of the edge's
  // polyline at the split, for an end placed on an edge its polyline's end
  // does not lie beside (the edge next to the one the meshes' curve
  // reached), so that the curves meeting it there find it on both faces.
  std::optional<core::Point3> polygon_point;
};

// The point of the located vertex (front or back of the edge at the
// location, as stored), read under its lock; none for a location inside an
// edge or not on the loops (or failed). An index out of range is an
// internal fault.
[[nodiscard]] std::optional<core::Point3> point_at_location(const GeometricStore& store, std::size_t face,
                                                            const EndPointLocation& location);
[[nodiscard]] std::optional<core::Point3> point_at_location(const PolygonStore& store, std::size_t face,
                                                            const EndPointLocation& location);

// The internal fault of an index past the end of a list.
[[noreturn]] void out_of_bounds_fault();

// The element at an index of a store, face loops or wire; an index out of
// range is the internal fault "out of bounds access".
template <class T>
[[nodiscard]] T& checked_at(std::vector<T>& items, std::uint64_t i) {
  if (i >= items.size()) out_of_bounds_fault();
  return items[i];
}
template <class T>
[[nodiscard]] const T& checked_at(const std::vector<T>& items, std::uint64_t i) {
  if (i >= items.size()) out_of_bounds_fault();
  return items[i];
}
template <class C>
[[nodiscard]] const BooleanEdge<C>& checked_edge(const BooleanWire<C>& wire, std::uint64_t i) {
  if (i >= wire.edges.size()) out_of_bounds_fault();
  return wire.edges[i];
}

// A walk over the edges of runs of loops that yields each edge once (by
// identity) for the whole walk: the driver sets the run, the walk goes
// through its loops' wires in order, and the set of edges yielded lives
// across runs, so an edge in the loops of two faces (once in each
// direction) comes out once.
class DistinctEdgeWalk {
 public:
  // Starts a new run; the loops must outlive it and stay unchanged.
  void set_run(std::span<const GeometricLoop> loops);
  // The next edge not yielded before, or none at the end of the run.
  [[nodiscard]] std::optional<GeometricEdge> next_distinct_edge();

 private:
  std::span<const GeometricLoop> run_;
  std::size_t loop_ = 0;
  std::size_t edge_ = 0;
  std::unordered_set<const void*> seen_;
};

}  // namespace lv::boolean
