#include "kernel/topology/face_copy.hpp"

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::topology {

Vertex ElementCopy::vertex(const Vertex& source) {
  if (auto it = vertices_.find(source.identity()); it != vertices_.end()) return it->second;
  const core::Point3 p = source.point();
  Vertex copy(matrix_ ? core::transform_point(*matrix_, p) : p);
  copy.id = source.id;
  vertices_.emplace(source.identity(), copy);
  return copy;
}

Wire ElementCopy::wire(const Wire& source) {
  Wire out;
  for (const Edge& old : source.edges) {
    auto it = edges_.find(old.identity());
    if (it == edges_.end()) {
      const Vertex front = vertex(old.vertices[0]);
      const Vertex back = vertex(old.vertices[1]);
      geometry::Curve curve = old.curve();
      if (matrix_) geometry::curve_transform_in_place(curve, *matrix_);
      // The source edge had distinct vertices, so its copy has too.
      it = edges_.emplace(old.identity(), Edge::make(front, back, std::move(curve))).first;
    }
    Edge entry = it->second;
    entry.orientation = old.orientation;
    out.edges.push_back(std::move(entry));
  }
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
