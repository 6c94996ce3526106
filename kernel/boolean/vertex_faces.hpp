#pragma once
// Which faces of an operand's loops stores may hold a vertex: the insertion
// of intersection curves substitutes vertices and splits edges "everywhere
// in the store", and with thousands of inserted curves a scan of every face
// per change grows with the square of the curve count. The index answers
// the faces to visit, in face order, so that a change visits the edges it
// did before in the same order.
//
// The answer may name faces that no longer hold the vertex (entries are
// only added; a freed vertex's address reused by a new one inherits its
// entry), never miss one that does, provided every edge put into a face's
// loops has its vertices added for that face.

#include <cstddef>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/boolean/loops_store.hpp"

namespace lv::boolean {

class VertexFaceIndex {
 public:
  VertexFaceIndex() = default;
  // Every vertex of every edge of both stores of one operand.
  VertexFaceIndex(const GeometricStore& geometric, const PolygonStore& polygon);

  void add(const Vertex& vertex, std::size_t face);
  // Both vertices of every edge of the wire.
  template <class C>
  void add_wire(const BooleanWire<C>& wire, std::size_t face) {
    for (const BooleanEdge<C>& e : wire.edges) {
      add(e.vertices[0], face);
      add(e.vertices[1], face);
    }
  }
  // The faces that may hold the vertex, ascending.
  [[nodiscard]] std::span<const std::size_t> faces_of(const Vertex& vertex) const;
  // Adds `to` to every face that may hold `from`.
  void add_alongside(const Vertex& from, const Vertex& to);

 private:
  std::unordered_map<const void*, std::vector<std::size_t>> faces_;
};

}  // namespace lv::boolean
