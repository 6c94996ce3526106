#include "kernel/boolean/attach_end.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <type_traits>
#include <vector>

#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/end_point.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::boolean {

namespace {

// Only the faces the index names can hold the old vertex; they are visited
// in face order, as a scan of the whole store would meet them.
template <class C>
void substitute(LoopsStore<C>& store, VertexFaceIndex& index, const Vertex& old_vertex, const Vertex& new_vertex,
                EdgeReplacementMap<C>& map) {
  const std::span<const std::size_t> faces = index.faces_of(old_vertex);
  const auto bits = vertex_reach_bits(old_vertex);
  for (const std::size_t f : faces) {
    if (f >= store.size()) continue;
    for (auto& loop : store[f]) {
      // A loop without the old vertex has nothing to replace. Only a loop
      // that held it holds the new one afterwards: widening every loop the
      // bits let through filled the bits of a face with hundreds of loops
      // until nearly every loop was let through every test.
      if (!reach_may_hold(loop.reach, bits)) continue;
      const auto& edges = loop.wire.edges;
      const bool holds = std::any_of(edges.begin(), edges.end(), [&](const BooleanEdge<C>& e) {
        return e.vertices[0].same(old_vertex) || e.vertices[1].same(old_vertex);
      });
      if (!holds) continue;
      replace_vertex_in_edges(loop.wire.edges, old_vertex, map, new_vertex);
      widen_reach(loop.reach, new_vertex);
    }
  }
  index.add_alongside(old_vertex, new_vertex);
}

// The pair (a, b) runs from the split edge's stored first vertex, so the
// faces holding that vertex hold every use of the edge.
template <class C>
void replace(LoopsStore<C>& store, VertexFaceIndex& index, const void* cell, const BooleanEdge<C>& a,
             const BooleanEdge<C>& b) {
  const std::vector<std::size_t> faces(index.faces_of(a.vertices[0]).begin(), index.faces_of(a.vertices[0]).end());
  const auto bits = vertex_reach_bits(a.vertices[0]);
  for (const std::size_t f : faces) {
    if (f >= store.size()) continue;
    for (auto& loop : store[f]) {
      // Every use of the split edge has its first vertex at one end.
      if (!reach_may_hold(loop.reach, bits)) continue;
      auto& edges = loop.wire.edges;
      for (std::size_t k = 0; k < edges.size(); ++k) {
        if (edges[k].identity() != cell) continue;
        BooleanWire<C> pair;
        if (edges[k].orientation) {
          pair.edges = {a, b};
        } else {
          pair.edges = {b.inverse(), a.inverse()};
        }
        widen_reach(loop.reach, a);
        widen_reach(loop.reach, b);
        swap_edge_for_wire(loop.wire, k, std::move(pair));
        index.add(a.vertices[1], f);
        // A loop may walk the edge both ways: a curve that ends inside the
        // face goes out along it and back. Every use is split, or the walk
        // back keeps the whole curve past the split vertex (the crossing of
        // a cylinder's side with a plane whose rim lies on it, its end a
        // mesh cell past the point where a third face's curve meets it,
        // kept that stretch twice in the face bounded there).
        if (edges[k].identity() != cell) ++k;
      }
    }
  }
}

// The stored vertex at a place at an edge's end.
template <class C>
const Vertex& vertex_at(const BooleanEdge<C>& edge, EdgePlace place) {
  return edge.vertices[place == EdgePlace::Front ? 0 : 1];
}

template <class C>
const BooleanEdge<C>& located_edge(const LoopsStore<C>& store, std::size_t face, const EndPointLocation& r) {
  return checked_edge(checked_at(checked_at(store, face), r.loop_index).wire, r.edge_index);
}

bool attach_polygon(PolygonStore& store, VertexFaceIndex& index, std::size_t face, const EndPointLocation& r,
                    const Vertex& vp, EdgeReplacementMap<PolylineCurve>& map) {
  const PolygonEdge located = located_edge(store, face, r);
  if (r.place != EdgePlace::Inside) {
    substitute(store, index, vertex_at(located, r.place), vp, map);
    return true;
  }
  PolylineCurve head = located.curve();
  const double t = r.polyline_parameter;
  const double last = static_cast<double>(head.points.size()) - 1.0;
  const core::Point3 x = polyline_point(head, t);
  const auto [front, back] = polyline_end_speeds(head);
  // An end reached off the polyline keeps its point: the vertex may be
  // another face's already, and the edge ends within the end pass's
  // distance of it (or the location's reach). On it, the end lies within
  // the on-segment pass's nearness of the split, per axis.
  const core::Vector3 gap = x - vp.point();
  const bool meets = r.off_polyline ? core::distance(x, vp.point()) < std::max(kEndMatchDistance, r.polyline_reach)
                                    : box_near(x, vp.point()) || (std::abs(gap.x) <= r.polyline_reach &&
                                                                  std::abs(gap.y) <= r.polyline_reach &&
                                                                  std::abs(gap.z) <= r.polyline_reach);
  if (!meets || (t < kEndSnap && t * front < kEndSnap) || within_end_snap(last - t, back)) {
    return false;
  }
  PolylineCurve tail = polyline_cut(head, t);
  const PolygonEdge e1 = PolygonEdge::make(located.vertices[0], vp, std::move(head));
  const PolygonEdge e2 = PolygonEdge::make(vp, located.vertices[1], std::move(tail));
  replace(store, index, located.identity(), e1, e2);
  return true;
}

bool attach_geometric(GeometricStore& store, VertexFaceIndex& index, std::size_t face, const EndPointLocation& r,
                      const Vertex& vg, EdgeReplacementMap<BooleanCurve>& map) {
  const GeometricEdge located = located_edge(store, face, r);
  if (r.place != EdgePlace::Inside) {
    const Vertex& old = vertex_at(located, r.place);
    // Read and written under the two locks one after the other.
    vg.point_cell.set(old.point());
    substitute(store, index, old, vg, map);
    return true;
  }
  if (r.tag != EndPointTag::Exact || !r.exact_point) return false;
  vg.point_cell.set(*r.exact_point);
  BooleanCurve head = located.curve();
  const double u = r.exact_parameter;
  const core::Point3 on_curve = boolean_curve_point(head, u);
  // A point the reconciling moved onto this edge from the other face's
  // crossing stands off the curve by up to the reconcile distance (a box's
  // edge crossing a cap's floor 8.9e-6 inside its rim, the rim taking the
  // side's crossing at a fine rung): it splits the edge as far off as that.
  const double off = core::distance(on_curve, vg.point());
  const bool meets = r.off_polyline ? off < kEndMatchDistance : box_near(on_curve, vg.point()) || off <= r.curve_reach;
  if (!meets) {
    return false;
  }
  const auto [lo, hi] = boolean_curve_range(head);
  const auto [front, back] = boolean_curve_end_speeds(head);
  if ((u - lo < kEndSnap && (u - lo) * front < kEndSnap) || within_end_snap(hi - u, back)) return false;
  BooleanCurve tail = boolean_curve_cut(head, u);
  // The split vertex is where both pieces end: the crossing search stops
  // within 1e-6 of the curve, and a vertex that far off its edges' ends
  // leaves a small face's loop open for the exact integrals.
  vg.point_cell.set(std::visit(
      [](const auto& c) -> core::Point3 {
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, IntersectionCurve>) {
          if (c.leader.points.empty()) throw core::KernelFault("intersection curve cut empty");
          return c.leader.points.back();
        } else {
          return geometry::curve_back(c);
        }
      },
      static_cast<const BooleanCurve::variant&>(head)));
  const GeometricEdge g1 = GeometricEdge::make(located.vertices[0], vg, std::move(head));
  const GeometricEdge g2 = GeometricEdge::make(vg, located.vertices[1], std::move(tail));
  replace(store, index, located.identity(), g1, g2);
  return true;
}

}  // namespace

void substitute_vertex(PolygonStore& store, VertexFaceIndex& index, const Vertex& old_vertex,
                       const Vertex& new_vertex, EdgeReplacementMap<PolylineCurve>& map) {
  substitute(store, index, old_vertex, new_vertex, map);
}

void substitute_vertex(GeometricStore& store, VertexFaceIndex& index, const Vertex& old_vertex,
                       const Vertex& new_vertex, EdgeReplacementMap<BooleanCurve>& map) {
  substitute(store, index, old_vertex, new_vertex, map);
}

void replace_edge(PolygonStore& store, VertexFaceIndex& index, const void* cell, const PolygonEdge& a,
                  const PolygonEdge& b) {
  replace(store, index, cell, a, b);
}

void replace_edge(GeometricStore& store, VertexFaceIndex& index, const void* cell, const GeometricEdge& a,
                  const GeometricEdge& b) {
  replace(store, index, cell, a, b);
}

bool attach_curve_end(PolygonStore& polygon, GeometricStore& geometric, VertexFaceIndex& index, std::size_t face,
                      const EndPointLocation& location, const Vertex& polygon_vertex, const Vertex& geometric_vertex,
                      EndReplacementMaps& maps) {
  if (!attach_polygon(polygon, index, face, location, polygon_vertex, maps.polygon)) return false;
  return attach_geometric(geometric, index, face, location, geometric_vertex, maps.geometric);
}

}  // namespace lv::boolean
