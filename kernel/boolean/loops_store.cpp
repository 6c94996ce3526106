#include "kernel/boolean/loops_store.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>

#include "kernel/core/fault.hpp"

namespace lv::boolean {

namespace {

template <class C>
std::optional<core::Point3> point_at(const LoopsStore<C>& store, std::size_t face, const EndPointLocation& location) {
  if (location.tag == EndPointTag::NotOnLoops || location.tag == EndPointTag::Failed ||
      location.place == EdgePlace::Inside) {
    return std::nullopt;
  }
  const auto& loops = checked_at(store, face);
  const auto& edge = checked_edge(checked_at(loops, location.loop_index).wire, location.edge_index);
  return edge.vertices[location.place == EdgePlace::Front ? 0 : 1].point();
}

}  // namespace

void out_of_bounds_fault() { throw core::KernelFault("out of bounds access"); }

namespace {

// The margin beyond the distance under which a box still counts as near, as
// a share of the coordinates' size: a computed distance strays from the
// exact one by a few units in the last place, some ten orders of magnitude
// less.
constexpr double kReachMarginShare = 1e-9;

// The largest of |x|, |y|, |z|, the first of equals (as std::max over the
// three in order).
double largest_coordinate(core::Point3 p) {
  return std::max(std::max(std::abs(p.x), std::abs(p.y)), std::abs(p.z));
}

}  // namespace

LoopReach empty_reach() noexcept {
  LoopReach reach;
  reach.vertex_bits = {0, 0};
  reach.bounded = true;
  reach.box = PolylineSummary{};
  return reach;
}

std::array<std::uint64_t, 2> vertex_reach_bits(const Vertex& v) noexcept {
  // A mix of the cell's address: which bits a vertex sets only decides how
  // often a loop is walked for nothing, never what a walk finds.
  std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(v.identity()));
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
  h ^= h >> 31;
  return {std::uint64_t{1} << (h & 63), std::uint64_t{1} << ((h >> 6) & 63)};
}

void widen_reach(LoopReach& reach, const Vertex& v) noexcept {
  const auto bits = vertex_reach_bits(v);
  reach.vertex_bits[0] |= bits[0];
  reach.vertex_bits[1] |= bits[1];
}

void widen_reach(LoopReach& reach, const LoopReach& other) noexcept {
  reach.vertex_bits[0] |= other.vertex_bits[0];
  reach.vertex_bits[1] |= other.vertex_bits[1];
  if (!reach.bounded || !other.bounded) {
    reach.bounded = false;
    return;
  }
  const PolylineSummary& b = other.box;
  if (b.empty) return;
  PolylineSummary& a = reach.box;
  if (a.empty) {
    a = b;
    return;
  }
  a.boxed = a.boxed && b.boxed;
  a.lo = {std::min(a.lo.x, b.lo.x), std::min(a.lo.y, b.lo.y), std::min(a.lo.z, b.lo.z)};
  a.hi = {std::max(a.hi.x, b.hi.x), std::max(a.hi.y, b.hi.y), std::max(a.hi.z, b.hi.z)};
}

bool reach_may_hold(const LoopReach& reach, const Vertex& v) noexcept {
  return reach_may_hold(reach, vertex_reach_bits(v));
}

bool reach_may_come_within(const LoopReach& reach, core::Point3 p, double distance) noexcept {
  return reach_may_come_within(reach, reach_query(p, distance));
}

ReachQuery reach_query(core::Point3 p, double distance) noexcept {
  return {p, distance, std::abs(distance) + largest_coordinate(p)};
}

bool reach_may_come_within(const LoopReach& reach, const ReachQuery& query) noexcept {
  if (!reach.bounded) return true;
  const PolylineSummary& b = reach.box;
  if (b.empty) return false;
  if (!b.boxed) return true;
  const core::Point3 p = query.p;
  const double distance = query.distance;
  const auto gap = [](double l, double h, double x) { return x < l ? l - x : (x > h ? x - h : 0.0); };
  const double gx = gap(b.lo.x, b.hi.x, p.x);
  const double gy = gap(b.lo.y, b.hi.y, p.y);
  const double gz = gap(b.lo.z, b.hi.z, p.z);
  // The margin's sum in its order: |distance|, the sizes of p, lo and hi.
  const double margin = kReachMarginShare * (query.base + largest_coordinate(b.lo) + largest_coordinate(b.hi));
  const double limit = distance + margin;
  // A distance or point that is not a number never rules a loop out.
  return !(gx * gx + gy * gy + gz * gz > limit * limit);
}

GeometricStore build_geometric_store(std::span<const BooleanFace> faces) {
  GeometricStore store;
  store.reserve(faces.size());
  for (const BooleanFace& face : faces) {
    GeometricFaceLoops loops;
    loops.reserve(face.boundaries.size());
    for (const GeometricWire& wire : face.boundaries) loops.push_back({wire, LoopStatus::Unknown, wire_reach(wire)});
    store.push_back(std::move(loops));
  }
  return store;
}

PolygonStore build_polygon_store(std::span<const MeshedFace> faces) {
  // One polygon edge per distinct shared polyline, so that an edge used by
  // two faces is one edge in both, as in the geometric store.
  std::map<const meshing::EdgePolyline*, PolygonEdge> edges;
  PolygonStore store;
  store.reserve(faces.size());
  for (const MeshedFace& face : faces) {
    PolygonFaceLoops loops;
    loops.reserve(face.wires.size());
    for (const auto& wire : face.wires) {
      PolygonWire out;
      out.edges.reserve(wire.size());
      for (const meshing::MeshedEdge& use : wire) {
        if (!use.polyline) throw core::KernelFault("meshed edge without a polyline");
        auto it = edges.find(use.polyline.get());
        if (it == edges.end()) {
          PolylineCurve points{use.polyline->copy_points()};
          it = edges.emplace(use.polyline.get(), PolygonEdge::make(use.vertices[0], use.vertices[1], std::move(points)))
                   .first;
        }
        PolygonEdge edge = it->second;
        edge.orientation = use.orientation;
        out.edges.push_back(std::move(edge));
      }
      LoopReach reach = wire_reach(out);
      loops.push_back({std::move(out), LoopStatus::Unknown, reach});
    }
    store.push_back(std::move(loops));
  }
  return store;
}

std::optional<core::Point3> point_at_location(const GeometricStore& store, std::size_t face,
                                              const EndPointLocation& location) {
  return point_at(store, face, location);
}

std::optional<core::Point3> point_at_location(const PolygonStore& store, std::size_t face,
                                              const EndPointLocation& location) {
  return point_at(store, face, location);
}

void DistinctEdgeWalk::set_run(std::span<const GeometricLoop> loops) {
  run_ = loops;
  loop_ = 0;
  edge_ = 0;
}

std::optional<GeometricEdge> DistinctEdgeWalk::next_distinct_edge() {
  while (loop_ < run_.size()) {
    const auto& edges = run_[loop_].wire.edges;
    while (edge_ < edges.size()) {
      const GeometricEdge& e = edges[edge_++];
      if (seen_.insert(e.identity()).second) return e;
    }
    ++loop_;
    edge_ = 0;
  }
  return std::nullopt;
}

}  // namespace lv::boolean
