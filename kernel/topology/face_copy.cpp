#include "kernel/topology/face_copy.hpp"

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::topology {

Vertex ElementCopy::vertex(const Vertex& source, StableId id) {
  if (auto it = vertices_.find(source.identity()); it != vertices_.end()) return it->second;
  const core::Point3 p = source.point();
  Vertex copy(matrix_ ? core::transform_point(*matrix_, p) : p);
  copy.id = id;
  vertices_.emplace(source.identity(), copy);
  return copy;
}

Edge ElementCopy::edge(const Edge& source) {
  auto it = edges_.find(source.identity());
  if (it == edges_.end()) {
    const Vertex front = vertex(source.vertices[0]);
    const Vertex back = vertex(source.vertices[1]);
    geometry::Curve curve = source.curve();
    if (matrix_) geometry::curve_transform_in_place(curve, *matrix_);
    // The source edge had distinct vertices, so its copy has too.
    it = edges_.emplace(source.identity(), Edge::make(front, back, std::move(curve))).first;
  }
  Edge entry = it->second;
  entry.orientation = source.orientation;
  return entry;
}

Wire ElementCopy::wire(const Wire& source) {
  Wire out;
  for (const Edge& old : source.edges) out.edges.push_back(edge(old));
  return out;
}

Face ElementCopy::face(const Face& source) {
  std::vector<Wire> wires;
  wires.reserve(source.boundaries.size());
  for (const Wire& w : source.boundaries) wires.push_back(wire(w));
  geometry::Surface surface = source.surface();
  if (matrix_) geometry::surface_transform_in_place(surface, *matrix_);
  // Built from the source rather than by Face::try_new: the source passed the
  // wire checks once, and a copy must keep a face whose wires touch as it is.
  Face out = source;
  out.boundaries = std::move(wires);
  out.surface_cell = SharedCell<geometry::Surface>(std::move(surface));
  out.id = 0;
  return out;
}

void ElementCopy::new_scope() {
  vertices_.clear();
  edges_.clear();
}

Face copy_face(const Face& face) {
  ElementCopy copy;
  return copy.face(face);
}

Face transformed_face(const Face& face, const core::Matrix4& m) {
  ElementCopy copy(m);
  return copy.face(face);
}

}  // namespace lv::topology
