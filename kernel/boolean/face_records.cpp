/*
 * Converts kernel faces into the pipeline's own faces and hands out their wires. Wires are stored
 * in kernel order; a face's orientation is only carried along, and takes effect when
 * oriented_boundaries reads them. One OperandConversion serves a whole boolean_faces call, so
 * faces sharing an edge still share it afterwards.
 */
#include "kernel/boolean/face_records.hpp"

namespace lv::boolean {

void to_boolean_edges(const std::deque<topology::Edge>& run, OperandConversion& maps, GeometricWire& out) {
  out.edges.reserve(out.edges.size() + run.size());
  for (const topology::Edge& edge : run) {
    auto it = maps.edges.find(edge.identity());
    if (it == maps.edges.end()) {
      // Ends are taken in stored order whatever this use's orientation, so the map entry doesn't
      // depend on which face reaches the edge first.
      const Vertex front = copied_vertex_entry(maps.vertices, edge.vertices[0], edge.vertices[0].id);
      const Vertex back = copied_vertex_entry(maps.vertices, edge.vertices[1], edge.vertices[1].id);
      it = maps.edges.emplace(edge.identity(), GeometricEdge::make(front, back, BooleanCurve(edge.curve()))).first;
    }
    // The flag is set on a copy, leaving the map's entry alone: two faces may walk one edge in
    // opposite directions.
    GeometricEdge use = it->second;
    use.orientation = edge.orientation;
    out.edges.push_back(std::move(use));
  }
}

std::vector<BooleanFace> boolean_faces(std::span<const topology::Face> faces) {
  OperandConversion maps;
  std::vector<BooleanFace> out;
  out.reserve(faces.size());
  for (const topology::Face& face : faces) {
    std::vector<GeometricWire> wires;
    wires.reserve(face.boundaries.size());
    for (const topology::Wire& wire : face.boundaries) {
      GeometricWire converted;
      to_boolean_edges(wire.edges, maps, converted);
      wires.push_back(std::move(converted));
    }
    out.emplace_back(std::move(wires), face.surface(), face.orientation, face.id);
  }
  return out;
}

std::vector<GeometricWire> face_boundaries_cloned(const BooleanFace& face) { return face.boundaries; }

std::vector<GeometricWire> face_boundaries_inverted(const BooleanFace& face) {
  std::vector<GeometricWire> out;
  out.reserve(face.boundaries.size());
  // Wires keep their places in the list; only each wire's own direction turns.
  for (const GeometricWire& w : face.boundaries) out.push_back(wire_inverse(w));
  return out;
}

std::vector<GeometricWire> oriented_boundaries(const BooleanFace& face) {
  return face.orientation ? face_boundaries_cloned(face) : face_boundaries_inverted(face);
}

}  // namespace lv::boolean
