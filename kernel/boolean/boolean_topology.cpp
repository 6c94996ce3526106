/*
 * Edits the vertices and edges of Boolean loops while keeping shared elements shared. Vertex
 * replacement and vertex copying both look up a caller's map by the identity of the old element,
 * so every use of one element met with the same map receives the same substitute. Passing a fresh
 * map partway through would split an edge or vertex that neighbouring loops have in common.
 * Replacing an edge by a wire works on a single wire and needs no map.
 */
#include "kernel/boolean/boolean_topology.hpp"

#include "kernel/core/fault.hpp"

namespace lv::boolean {

namespace {

template <class Run, class C>
void replace_vertex(Run& run, const Vertex& old_vertex, EdgeReplacementMap<C>& map,
                    const Vertex& new_vertex) {
  for (BooleanEdge<C>& edge : run) {
    // Most edges of the store do not hold the vertex: test before copying
    // the pair (each copy counts two shared cells up and down).
    const bool at_front = edge.vertices[0].same(old_vertex);
    if (!at_front && !edge.vertices[1].same(old_vertex)) continue;
    std::array<Vertex, 2> pair = edge.vertices;
    pair[at_front ? 0 : 1] = new_vertex;
    const void* key = edge.identity();
    // The first use of an edge builds the replacement; later uses with the same identity take it
    // from the map, even in another run.
    auto it = map.find(key);
    if (it == map.end()) {
      it = map.emplace(key, EdgeReplacement<C>{edge, edge.remade(pair[0], pair[1])}).first;
    }
    // A copy is taken because the map's entry must stay intact for further uses of the edge.
    BooleanEdge<C> replacement = it->second.replacement;
    // Read before the assignment below overwrites it: two uses of one edge may run in opposite
    // directions, and each keeps its own.
    const bool orientation = edge.orientation;
    edge = std::move(replacement);
    edge.id = 0;
    edge.orientation = orientation;
  }
}

}  // namespace

// Leaves the wire untouched when the replacement is empty or its end vertices are not the very
// vertices of the old edge; equal positions are not enough. The index is checked after the empty
// test, so an empty replacement returns quietly even with k out of range.
template <class C>
void swap_edge_for_wire(BooleanWire<C>& wire, std::size_t k, BooleanWire<C> replacement) {
  if (replacement.edges.empty()) return;
  if (k >= wire.edges.size()) throw core::KernelFault("out of bounds access");
  const BooleanEdge<C>& old = wire.edges[k];
  if (!replacement.edges.front().front().same(old.front()) || !replacement.edges.back().back().same(old.back())) {
    return;
  }
  // The first edge of the replacement takes the old edge's place, the rest
  // go in after it.
  const auto at = wire.edges.begin() + static_cast<std::ptrdiff_t>(k);
  *at = std::move(replacement.edges.front());
  // Edges after k move up by the replacement's size less one: with four edges, k = 1 and a
  // replacement of three, the wire ends with six, and the former edge 2 stands at 4.
  wire.edges.insert(at + 1, std::make_move_iterator(replacement.edges.begin() + 1),
                    std::make_move_iterator(replacement.edges.end()));
}

// The template's body is visible only here, so other sources can link against just these two curve
// types.
template void swap_edge_for_wire(BooleanWire<BooleanCurve>&, std::size_t, BooleanWire<BooleanCurve>);
template void swap_edge_for_wire(BooleanWire<PolylineCurve>&, std::size_t, BooleanWire<PolylineCurve>);

// The id counts only when the source is first met; later calls return the stored copy with its
// earlier id.
Vertex copied_vertex_entry(VertexCopyMap& map, const Vertex& source, topology::StableId id) {
  if (const auto it = map.find(source.identity()); it != map.end()) return it->second;
  Vertex copy(source.point());
  copy.id = id;
  map.emplace(source.identity(), copy);
  return copy;
}

void replace_vertex_in_polyline_edges(std::vector<PolygonEdge>& run, const Vertex& old_vertex,
                                      EdgeReplacementMap<PolylineCurve>& map, const Vertex& new_vertex) {
  replace_vertex(run, old_vertex, map, new_vertex);
}

void replace_vertex_in_curve_edges(std::vector<GeometricEdge>& run, const Vertex& old_vertex,
                                   EdgeReplacementMap<BooleanCurve>& map, const Vertex& new_vertex) {
  replace_vertex(run, old_vertex, map, new_vertex);
}


}  // namespace lv::boolean
