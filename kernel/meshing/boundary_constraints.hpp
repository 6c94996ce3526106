#pragma once
// Boundary loops and grid segments as constraint edges of the triangulation.
//
// One rule serves both: a segment is never handed to the triangulation in
// one piece when existing vertices lie on it; it is split at them, and each
// piece is added only if it crosses no existing constraint edge. A refused
// piece is skipped (and counted where a caller asks for counts).

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/cdt.hpp"

namespace lv::meshing {

// Triangulation vertex -> 3D point of the boundary point that made it (the
// last one when several boundary points land on one vertex). Handles are
// dense and a face's boundary is inserted first, so the points are held by
// handle: the read-out and the refinement ask for every vertex.
class BoundaryVertexMap {
 public:
  void set(CdtVertex vertex, const lv::core::Point3& point) {
    if (vertex >= held_.size()) {
      // Grown geometrically (at once to the reserved room): a face's
      // boundary sets its vertices one after another.
      const std::size_t size = std::max({std::size_t{vertex} + 1, 2 * held_.size(), held_.capacity()});
      points_.resize(size);
      held_.resize(size, 0);
    }
    points_[vertex] = point;
    count_ += held_[vertex] ? 0 : 1;
    held_[vertex] = 1;
  }
  // The point of `vertex`, or null when no boundary point made it.
  [[nodiscard]] const lv::core::Point3* find(CdtVertex vertex) const {
    return vertex < held_.size() && held_[vertex] ? &points_[vertex] : nullptr;
  }
  [[nodiscard]] bool contains(CdtVertex vertex) const { return find(vertex) != nullptr; }
  // Throws std::out_of_range for a vertex that no boundary point made.
  [[nodiscard]] const lv::core::Point3& at(CdtVertex vertex) const {
    if (const auto* p = find(vertex)) return *p;
    throw std::out_of_range("no boundary point at this triangulation vertex");
  }
  // Vertices made by boundary points.
  [[nodiscard]] std::size_t size() const { return count_; }
  void reserve(std::size_t vertices) {
    points_.reserve(vertices);
    held_.reserve(vertices);
  }

 private:
  std::vector<lv::core::Point3> points_;
  std::vector<char> held_;
  std::size_t count_ = 0;
};

// A vertex with its parameter position.
struct SnapshotVertex {
  CdtVertex vertex = 0;
  double u = 0.0;
  double v = 0.0;
};

// Every vertex of a triangulation, ascending by u under the IEEE total order
// (equal u keep handle order).
using VertexSnapshot = std::vector<SnapshotVertex>;

VertexSnapshot vertex_snapshot(const ConstrainedTriangulation& cdt);

struct BoundaryInsertCounts {
  std::uint64_t boundary_vertices = 0;  // entries of the vertex map
  std::uint64_t constraints = 0;        // constraint edges created
  std::uint64_t skipped_constraints = 0;

  friend bool operator==(const BoundaryInsertCounts&, const BoundaryInsertCounts&) = default;
};

// Inserts every loop point as a vertex (refused points get none), records
// the vertices' 3D points in `vertex_map`, then joins consecutive points of
// each loop by split constraint pieces.
BoundaryInsertCounts insert_boundary_loops(const BoundaryLoops& domain,
                                           ConstrainedTriangulation& cdt,
                                           BoundaryVertexMap& vertex_map);

// Constraint edges as the triangulation lists those it created.
using CreatedEdges = std::vector<std::pair<CdtVertex, CdtVertex>>;

// Joins two vertices that a refinement stage inserted (neighbouring grid
// points, for example), split at the snapshot's vertices lying between them;
// the constraint edges this creates are appended to `created_edges` when it
// is given.
void insert_constraint_segment(ConstrainedTriangulation& cdt, const VertexSnapshot& snapshot,
                               const SnapshotVertex& a, const SnapshotVertex& b, CreatedEdges* created_edges = nullptr);

// The shared step: adds the pieces of from-to split at the snapshot's
// vertices on it; counts created edges and skipped pieces when `counts` is
// given. False when from and to are the same vertex (nothing attempted).
bool add_split_constraint(ConstrainedTriangulation& cdt, const VertexSnapshot& snapshot,
                          BoundaryInsertCounts* counts, CdtVertex from, CdtVertex to,
                          CreatedEdges* created_edges = nullptr);

// The snapshot vertices on the open segment from-to, as (parameter along
// the segment, vertex), ascending by parameter; none for a segment whose
// squared length is at most 1e-6.
std::vector<std::pair<double, CdtVertex>> vertices_on_segment(const VertexSnapshot& snapshot,
                                                              const SnapshotVertex& from,
                                                              const SnapshotVertex& to);

}  // namespace lv::meshing
