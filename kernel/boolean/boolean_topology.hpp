#pragma once
// The Boolean's own edges and wires, and the wire and vertex edits it makes
// while it builds and splits its loops. Two edge kinds exist side by side:
// geometric edges, whose curve is a BooleanCurve, and polygon edges, whose
// curve is a polyline; both are the one record below over their curve kind
// and behave the same. Vertices are the topology's shared point cells.
//
// Identity as everywhere in the topology: two edges are one edge when they
// share the curve cell (used in opposite directions when their orientation
// flags differ), two vertices one vertex when they share the point cell.
// Every cell is locked only while its value is copied.

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/boolean/polyline_curve.hpp"
#include "kernel/topology/elements.hpp"
#include "kernel/topology/shared_cell.hpp"
#include "kernel/topology/wire_checks.hpp"

namespace lv::boolean {

using topology::Vertex;

template <class C>
struct BooleanEdge {
  using CurveType = C;

  // First and second vertex as stored: the curve runs from the first to the
  // second.
  std::array<Vertex, 2> vertices;
  topology::SharedCell<C> curve_cell;
  topology::StableId id = 0;
  // True: the edge runs from its first vertex to its second.
  bool orientation = true;
  // A polygon edge's polyline summary, taken when the edge is made (its
  // polyline never changes afterwards); none for a geometric edge.
  std::shared_ptr<const PolylineSummary> summary;

  // An edge from front to back over a new curve cell, no id, orientation
  // true; the same vertex at both ends is the edge constructor's internal
  // fault ("Edge::new: front and back vertices must differ: SameVertex").
  [[nodiscard]] static BooleanEdge make(const Vertex& front, const Vertex& back, C curve) {
    if (front.same(back)) topology::same_vertex_fault();
    std::shared_ptr<const PolylineSummary> summary;
    if constexpr (std::is_same_v<C, PolylineCurve>) summary = std::make_shared<const PolylineSummary>(polyline_summary(curve));
    BooleanEdge edge(front, back, std::move(curve));
    edge.summary = std::move(summary);
    return edge;
  }

  // An edge from front to back over a copy of this edge's curve in a new
  // cell, no id, orientation true, as make() would give for that curve: the
  // polyline summary is this edge's (the copy has the same points). The
  // same vertex at both ends is make()'s fault.
  [[nodiscard]] BooleanEdge remade(const Vertex& front, const Vertex& back) const {
    if (front.same(back)) topology::same_vertex_fault();
    BooleanEdge edge(front, back, curve());
    edge.summary = summary;
    return edge;
  }

  // Start and end in loop order.
  [[nodiscard]] const Vertex& front() const noexcept { return orientation ? vertices[0] : vertices[1]; }
  [[nodiscard]] const Vertex& back() const noexcept { return orientation ? vertices[1] : vertices[0]; }
  // Same vertices, cell and id, orientation negated.
  [[nodiscard]] BooleanEdge inverse() const {
    BooleanEdge e = *this;
    e.orientation = !orientation;
    return e;
  }
  // A copy of the curve, taken under the cell's lock.
  [[nodiscard]] C curve() const { return curve_cell.get(); }
  [[nodiscard]] const void* identity() const noexcept { return curve_cell.address(); }
  [[nodiscard]] bool same(const BooleanEdge& other) const noexcept { return curve_cell.same_cell(other.curve_cell); }

 private:
  BooleanEdge(const Vertex& front, const Vertex& back, C curve)
      : vertices{front, back}, curve_cell(std::move(curve)) {}
};

// A run of edges, the end of each edge the start of the next. A vector: a
// wire is made, copied and moved many times over in every Boolean, and a
// vector moves without allocating (a double-ended queue allocates its map
// and a block even when empty or moved into). Edits at the front are rare
// (a slit opened in a loop) and rebuild the run. A reference into the run
// does not outlive a change of its size.
template <class C>
struct BooleanWire {
  std::vector<BooleanEdge<C>> edges;
};

using GeometricEdge = BooleanEdge<BooleanCurve>;
using GeometricWire = BooleanWire<BooleanCurve>;
using PolygonEdge = BooleanEdge<PolylineCurve>;
using PolygonWire = BooleanWire<PolylineCurve>;

// The inverse of a wire: the inverses of its edges, last to first; handles
// are shared.
template <class C>
[[nodiscard]] BooleanWire<C> wire_inverse(const BooleanWire<C>& wire) {
  BooleanWire<C> out;
  out.edges.reserve(wire.edges.size());
  for (auto it = wire.edges.rbegin(); it != wire.edges.rend(); ++it) out.edges.push_back(it->inverse());
  return out;
}

// The vertices of a wire in order: the front of each edge, the back too
// where it does not meet the next edge's front (a gap), and the last edge's
// back unless the caller says the wire is closed.
template <class C>
[[nodiscard]] std::vector<Vertex> wire_vertices(const BooleanWire<C>& wire, bool closed) {
  std::vector<Vertex> out = topology::wire_vertex_walk(wire.edges);
  if (wire.edges.empty()) return out;
  // The topology's walk ends on the last back unless the wire is closed by
  // its own test (continuous as well); the caller's flag decides here.
  const bool walk_closed = topology::wire_is_closed(wire.edges);
  if (walk_closed && !closed) out.push_back(wire.edges.back().back());
  if (!walk_closed && closed) out.pop_back();
  return out;
}

// Moves all edges of `from` to the end of `to`; `from` is left empty.
template <class C>
void wire_append(BooleanWire<C>& to, BooleanWire<C>& from) {
  to.edges.insert(to.edges.end(), std::make_move_iterator(from.edges.begin()),
                  std::make_move_iterator(from.edges.end()));
  from.edges.clear();
}

// Splices `replacement` in place of edge k of `wire` when the replacement
// runs from that edge's start to its end (by vertex identity); otherwise, or
// for an empty replacement, the wire stays as it is. An index past the end
// (with a non-empty replacement) is the internal fault "out of bounds
// access".
template <class C>
void swap_edge_for_wire(BooleanWire<C>& wire, std::size_t k, BooleanWire<C> replacement);

// Vertex copy map: source vertex identity -> its copy.
using VertexCopyMap = std::unordered_map<const void*, Vertex>;

// The copy of `source` in the map, made on first use: a new point cell with
// the source's point (read under its lock) and the given stable id.
Vertex copied_vertex_entry(VertexCopyMap& map, const Vertex& source, topology::StableId id);

// A replaced edge and the edge that replaces it. The entry holds the
// replaced edge so that its curve cell lives as long as the map does: were
// the cell freed while its address is still a key, a new edge could be made
// at that address and would be given the old edge's replacement (a vertex
// of another face, or of the other operand, in its loop), depending on how
// the allocator reuses memory.
template <class C>
struct EdgeReplacement {
  BooleanEdge<C> replaced;
  BooleanEdge<C> replacement;
};

// Edge-replacement map: identity of a replaced edge's curve cell -> the
// edge and its replacement.
template <class C>
using EdgeReplacementMap = std::unordered_map<const void*, EdgeReplacement<C>>;

// Puts `new_vertex` in place of `old_vertex` on every edge of the run that
// touches it. The replacement of an edge is made once per old curve cell
// (kept in `map`; a copy of the curve in a new cell, no id), so an edge and
// its inverse, in this run or a later one, get the same replacement and
// keep their own orientation flags. An edge that would join the new vertex
// to itself is the edge constructor's internal fault.
// The run is a wire's edges or any other run of them.
void replace_vertex_in_polyline_edges(std::vector<PolygonEdge>& run, const Vertex& old_vertex,
                                      EdgeReplacementMap<PolylineCurve>& map, const Vertex& new_vertex);
void replace_vertex_in_curve_edges(std::vector<GeometricEdge>& run, const Vertex& old_vertex,
                                   EdgeReplacementMap<BooleanCurve>& map, const Vertex& new_vertex);

// The overloads above under one name, for code written over both kinds.
inline void replace_vertex_in_edges(std::vector<PolygonEdge>& run, const Vertex& old_vertex,
                                    EdgeReplacementMap<PolylineCurve>& map, const Vertex& new_vertex) {
  replace_vertex_in_polyline_edges(run, old_vertex, map, new_vertex);
}
inline void replace_vertex_in_edges(std::vector<GeometricEdge>& run, const Vertex& old_vertex,
                                    EdgeReplacementMap<BooleanCurve>& map, const Vertex& new_vertex) {
  replace_vertex_in_curve_edges(run, old_vertex, map, new_vertex);
}

extern template void swap_edge_for_wire(BooleanWire<BooleanCurve>&, std::size_t, BooleanWire<BooleanCurve>);
extern template void swap_edge_for_wire(BooleanWire<PolylineCurve>&, std::size_t, BooleanWire<PolylineCurve>);

}  // namespace lv::boolean
