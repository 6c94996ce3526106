#pragma once
// Copies of faces and wires whose vertices, edges, curves and surfaces are new
// cells, either unchanged or mapped through a 4 x 4 matrix. A copy keeps the
// topology of what it copies: a vertex or an edge met twice within one scope
// (a face, a wire or a shell, as the caller chooses) stays one vertex or edge
// in the copy. Vertices keep their stable ids; edges and faces get none.
//
// Identity is the cell's identity (Vertex::identity, Edge::identity), so the
// maps are keyed by addresses; they are only looked up, never iterated, so
// their order cannot show in a result.

#include <optional>
#include <unordered_map>

#include "kernel/core/matrix.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::topology {

class ElementCopy {
 public:
  // Copies with the geometry unchanged (curves and surfaces deep-copied).
  ElementCopy() = default;
  // Copies mapped through m: a point p becomes m (p, 1) divided by its fourth
  // coordinate, curves and surfaces their curve_transformed and
  // surface_transformed images.
  explicit ElementCopy(const core::Matrix4& m) : matrix_(m) {}

  // The wire rebuilt edge by edge: an edge met before in this scope is
  // reused, a new one gets mapped vertices (reused likewise), a mapped curve
  // in a new cell, no stable id and orientation true; each entry keeps the
  // old entry's orientation flag.
  [[nodiscard]] Wire wire(const Wire& source);
  // The face's wires in order as by wire(), its surface mapped into a new
  // cell, no stable id and the face's orientation flag (a caller applying a
  // mirroring matrix flips it itself).
  [[nodiscard]] Face face(const Face& source);
  // One edge entry as by wire(): the edge met before in this scope, or a new
  // one over mapped vertices and a mapped curve; the entry keeps the source
  // entry's orientation flag.
  [[nodiscard]] Edge edge(const Edge& source);
  // The copy of a vertex in this scope: the one made before, or a new vertex
  // at the (mapped) point that carries `id` as its stable id.
  [[nodiscard]] Vertex vertex(const Vertex& source, StableId id);
  // The same, keeping the source's stable id.
  [[nodiscard]] Vertex vertex(const Vertex& source) { return vertex(source, source.id); }
  // Forgets the vertices and edges met so far: the next element starts a new
  // scope.
  void new_scope();

 private:

  std::optional<core::Matrix4> matrix_;
  std::unordered_map<const void*, Vertex> vertices_;
  std::unordered_map<const void*, Edge> edges_;
};

// A copy equal to the face in every point, curve and surface, sharing no cell
// with it; one scope for the whole face.
[[nodiscard]] Face copy_face(const Face& face);

// The face's image under m, one scope for the whole face.
[[nodiscard]] Face transformed_face(const Face& face, const core::Matrix4& m);

}  // namespace lv::topology
