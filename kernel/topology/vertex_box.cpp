/*
 * Grows an axis-aligned box over the vertex points of faces; curves and surfaces are not
 * consulted, so a bulge past the vertices is not covered.
 */
#include "kernel/topology/vertex_box.hpp"

#include <algorithm>

namespace lv::topology {

void add_vertex_box(std::span<const Face> faces, api::BoundingBox& box) {
  for (const Face& f : faces) {
    for (const Wire& w : f.boundaries) {
      for (const Edge& e : w.edges) {
        for (const Vertex& v : e.vertices) {
          const core::Point3 p = v.point();
          // A vertex shared by several edges is visited repeatedly, which changes nothing.
          box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
          box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
        }
      }
    }
  }
}

api::BoundingBox vertex_box(std::span<const Face> faces) {
  // Returned unchanged when no face has an edge.
  api::BoundingBox box = api::BoundingBox::empty();
  add_vertex_box(faces, box);
  return box;
}

}  // namespace lv::topology
