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

// The edges of all loops of a store: every edge is in two loops, so half of
// it is about the vertices the store's loops meet.
template <class C>
std::size_t edge_count(const LoopsStore<C>& store) {
  std::size_t n = 0;
  for (const auto& loops : store) {
    for (const BoundaryLoop<C>& loop : loops) n += loop.wire.edges.size();
  }
  return n;
}

}  // namespace

VertexFaceIndex::VertexFaceIndex(const GeometricStore& geometric, const PolygonStore& polygon) {
  // Room for the vertices of both stores (buckets only: nothing iterates the
  // map, so their count changes no answer).
  faces_.reserve((edge_count(geometric) + edge_count(polygon)) / 2);
  add_store(*this, geometric);
  add_store(*this, polygon);
}

namespace {

// Room made for a vertex's faces when it is first met: a vertex of a solid
// lies on three faces or so, and a list grown one face at a time took three
// allocations to reach them.
constexpr std::size_t kFacesPerVertex = 4;

}  // namespace

void VertexFaceIndex::add(const Vertex& vertex, std::size_t face) {
  std::vector<std::size_t>& faces = faces_[vertex.identity()];
  if (faces.capacity() == 0) faces.reserve(kFacesPerVertex);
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
