#pragma once
// The vertices of one planar arrangement (or the points of a shell being
// sewn), each found again by a point near it: a point takes the first vertex
// strictly within the tolerance of it, as a scan of the list in order takes
// it, or is appended. The vertices are
// kept in cells of twice the tolerance as well, so that a match lies in the
// point's cell or a neighbouring one and a search reads those alone (the
// arrangement of a plate's top with hundreds of holes asked the whole list
// for both ends of every edge). A point that is not finite is within the
// tolerance of nothing and goes into no cell; a tolerance that gives no
// cells (so small that distances underflow, or twice it not finite) scans
// the list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// The points of the pool alone: a point takes the index of the first point
// strictly within the tolerance of it, or is appended.
class PointPool {
 public:
  explicit PointPool(double tol);

  [[nodiscard]] const std::vector<core::Point3>& points() const noexcept { return points_; }

  // The index of the first point within the tolerance of p, if any.
  [[nodiscard]] std::optional<std::size_t> find(core::Point3 p) const;
  // The index of the point nearest p among those within the tolerance of
  // it (the first of them on a tie), if any.
  [[nodiscard]] std::optional<std::size_t> find_nearest(core::Point3 p) const;
  // That index, or the index of p appended.
  std::size_t index_near(core::Point3 p);
  // Appends p whatever is near it.
  std::size_t add(core::Point3 p);

 private:
  struct Cell {
    std::int64_t x, y, z;
    friend bool operator==(const Cell&, const Cell&) = default;
  };
  struct CellHash {
    std::size_t operator()(const Cell& c) const noexcept;
  };
  [[nodiscard]] std::int64_t coordinate(double x) const;
  [[nodiscard]] Cell cell_of(core::Point3 p) const;
  template <class Visit>
  void visit_neighbour_cells(core::Point3 p, Visit&& visit) const;

  double tol_;
  double cell_;
  bool celled_;
  std::vector<core::Point3> points_;
  std::unordered_map<Cell, std::vector<std::size_t>, CellHash> cells_;
};

// The same over vertices: a vertex appended is kept as given, and found
// again by the point it had then.
class VertexPool {
 public:
  explicit VertexPool(double tol) : points_(tol) {}

  [[nodiscard]] const std::vector<topology::Vertex>& vertices() const noexcept { return vertices_; }

  // The index of the first vertex within the tolerance of v's point, or of
  // v appended.
  std::size_t index_of(const topology::Vertex& v);
  // The same for a point, appended as a new vertex.
  std::size_t index_near(core::Point3 p);
  // The index index_near would find for p, none where it would append.
  [[nodiscard]] std::optional<std::size_t> find(core::Point3 p) const { return points_.find(p); }
  // The index of the vertex nearest p among those within the tolerance of
  // it (the first on a tie), or of p appended as a new vertex. Vertices kept
  // apart within the tolerance (index_of_own) are told apart so: a point at
  // one of them takes that one, not the first of them near it.
  std::size_t index_nearest(core::Point3 p);
  // The index index_nearest would find for p, none where it would append.
  [[nodiscard]] std::optional<std::size_t> find_nearest(core::Point3 p) const { return points_.find_nearest(p); }
  // The index of a vertex of an arranged face's own boundary: the same
  // vertex (its identity) again takes its index, and a distinct one is
  // appended even within the tolerance of a vertex kept, so that the
  // boundary keeps the vertices it walks through (two of them merged pinch
  // it into loops whose turns need not agree). Points asked for later
  // (index_near, index_of) find it as any other.
  std::size_t index_of_own(const topology::Vertex& v);

 private:
  PointPool points_;
  std::vector<topology::Vertex> vertices_;
  std::unordered_map<const void*, std::size_t> own_;
};

}  // namespace lv::boolean
