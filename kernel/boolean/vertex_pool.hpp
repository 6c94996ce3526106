#pragma once
// The vertices of one planar arrangement, each found again by a point near
// it: a point takes the first vertex strictly within the tolerance of it, as
// a scan of the list in order takes it, or is appended. The vertices are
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

class VertexPool {
 public:
  explicit VertexPool(double tol);

  [[nodiscard]] const std::vector<topology::Vertex>& vertices() const noexcept { return vertices_; }

  // The index of the first vertex within the tolerance of v's point, or of
  // v appended.
  std::size_t index_of(const topology::Vertex& v);
  // The same for a point, appended as a new vertex.
  std::size_t index_near(core::Point3 p);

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
  [[nodiscard]] std::optional<std::size_t> find(core::Point3 p) const;
  std::size_t add(topology::Vertex v);

  double tol_;
  double cell_;
  bool celled_;
  std::vector<topology::Vertex> vertices_;
  std::unordered_map<Cell, std::vector<std::size_t>, CellHash> cells_;
};

}  // namespace lv::boolean
