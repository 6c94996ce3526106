#pragma once
// Joining one end of a new intersection curve to a face's loops, in both
// stores of the face's operand: where the end lies on a loop vertex, the new
// end vertex takes that vertex's place everywhere in the store; where it lies
// inside a loop edge, the edge is split at the new vertex everywhere it
// occurs. Edges are shared between the faces of a shell (once in each
// direction), so both changes run over every face of the store.

#include <cstddef>

#include "kernel/boolean/loops_store.hpp"
#include "kernel/boolean/vertex_faces.hpp"

namespace lv::boolean {

// The edge-replacement maps of one end of one curve, used on both operands.
struct EndReplacementMaps {
  EdgeReplacementMap<PolylineCurve> polygon;
  EdgeReplacementMap<BooleanCurve> geometric;
};

// Attaches the end located at `location` (tag Located or Exact) on face
// `face`: the polygon store with `polygon_vertex`, the geometric store with
// `geometric_vertex`. False when a split inside an edge is refused (the end
// does not match the polyline within 1e-6 per coordinate or lies within
// 1e-6 of the polyline's ends; no exact point; the exact point is off the
// curve or within 1e-6 of its ends): the polygon part changes nothing when
// it refuses, the geometric part may refuse after the polygon store was
// changed. The geometric vertex takes the located vertex's point, or the
// exact point. An index out of range is an internal fault. `index` names the
// faces holding each vertex of both stores and learns the new vertices.
[[nodiscard]] bool attach_curve_end(PolygonStore& polygon, GeometricStore& geometric, VertexFaceIndex& index,
                                    std::size_t face,
                                    const EndPointLocation& location, const Vertex& polygon_vertex,
                                    const Vertex& geometric_vertex, EndReplacementMaps& maps);

// Substitutes vertex `old_vertex` by `new_vertex` on every loop of every face
// of the store that holds it (the faces `index` names, in face order), with
// one replacement map so that a shared edge stays one edge.
void substitute_vertex(PolygonStore& store, VertexFaceIndex& index, const Vertex& old_vertex,
                       const Vertex& new_vertex, EdgeReplacementMap<PolylineCurve>& map);
void substitute_vertex(GeometricStore& store, VertexFaceIndex& index, const Vertex& old_vertex,
                       const Vertex& new_vertex, EdgeReplacementMap<BooleanCurve>& map);

// Replaces the edge over `cell` by the pair (a, b), which runs from its
// stored first vertex to its second: in every loop, the first edge over that
// cell becomes [a, b] where used forwards and [inverse b, inverse a] where
// used backwards (in the faces `index` names for a's first vertex).
void replace_edge(PolygonStore& store, VertexFaceIndex& index, const void* cell, const PolygonEdge& a,
                  const PolygonEdge& b);
void replace_edge(GeometricStore& store, VertexFaceIndex& index, const void* cell, const GeometricEdge& a,
                  const GeometricEdge& b);

}  // namespace lv::boolean
