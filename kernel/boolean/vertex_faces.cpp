#include "kernel/boolean/vertex_faces.hpp"

#include <algorithm>

namespace lv::boolean {

namespace {

template <class C>
void add_store(VertexFaceIndex& index, const LoopsStore<C>& store) {
  for (std::size_t f = 0; f < store.size(); ++f) {
    for (const BoundaryLoop<C>& loop : store[f]) index.add_wire(loop.wire, f);
  }
}

}  // namespace

VertexFaceIndex::VertexFaceIndex(const GeometricStore& geometric, const PolygonStore& polygon) {
  add_store(*this, geometric);
  add_store(*this, polygon);
}

void VertexFaceIndex::add(const Vertex& vertex, std::size_t face) {
  std::vector<std::size_t>& faces = faces_[vertex.identity()];
  const auto at = std::lower_bound(faces.begin(), faces.end(), face);
  if (at == faces.end() || *at != face) faces.insert(at, face);
}

std::span<const std::size_t> VertexFaceIndex::faces_of(const Vertex& vertex) const {
  const auto it = faces_.find(vertex.identity());
  if (it == faces_.end()) return {};
  return it->second;
}

void VertexFaceIndex::add_alongside(const Vertex& from, const Vertex& to) {
  // A copy: adding may rehash the map and move `from`'s list.
  const std::vector<std::size_t> faces(faces_of(from).begin(), faces_of(from).end());
  for (const std::size_t f : faces) add(to, f);
}

}  // namespace lv::boolean
