#pragma once
// Chaining the crossing segments of two coarse meshes into polylines: segment
// ends are welded on a grid of cells 2e-6 wide (the cell around 0 twice as
// wide), the welded points form an undirected graph, and the graph is walked
// into maximal chains. The graph's maps iterate in key order, so the chains
// depend on the segments alone, never on addresses or thread timing.

#include <array>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/boolean/mesh_interference.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

// The weld cell of a point: trunc((c + 1e-6) / 2e-6) per coordinate.
using GridKey = std::array<std::int64_t, 3>;

// The cell of one coordinate, or none when the quotient is NaN or leaves
// [-2^63, 2^63): about 1.8e13 and beyond.
[[nodiscard]] std::optional<std::int64_t> grid_index(double coordinate) noexcept;
// The cell of a point; a coordinate without a cell is the internal fault
// "coordinate cannot be quantised to the weld grid".
[[nodiscard]] GridKey grid_key(core::Point3 p);
// Whether every coordinate of the point has a cell.
[[nodiscard]] bool has_grid_key(core::Point3 p) noexcept;

// The welded graph: per cell, the first point that fell into it and the
// edge counts to its neighbouring cells (in the order they were first
// added). Every edge is stored in both directions; a vertex without
// neighbours is removed at once.
class SegmentGraph {
 public:
  SegmentGraph() = default;
  SegmentGraph(const SegmentGraph&) = delete;
  SegmentGraph& operator=(const SegmentGraph&) = delete;

  // Adds the edge between cells kp (of p) and kq (of q) in both
  // directions, kp -> kq first, unless kp already has an edge to kq:
  // answers whether it was added. A new vertex stores the point that made
  // it.
  bool add_edge(const GridKey& kp, core::Point3 p, const GridKey& kq, core::Point3 q);
  // Removes one edge at k in both directions and returns the neighbour's key
  // and stored point, or none.
  std::optional<std::pair<GridKey, core::Point3>> take_graph_edge(const GridKey& k);
  [[nodiscard]] bool empty() const { return vertices_.empty(); }
  // The first vertex in key order.
  [[nodiscard]] std::pair<GridKey, core::Point3> first() const;

 private:
  struct Entry {
    core::Point3 point;
    std::pmr::vector<std::pair<GridKey, std::uint64_t>> adjacency;
  };
  static bool drop_one(Entry& entry, const GridKey& neighbour);
  // The graph lives for one chaining and holds a few small nodes per
  // segment: they come from one arena, released with the graph.
  std::pmr::monotonic_buffer_resource arena_;
  std::pmr::map<GridKey, Entry> vertices_{&arena_};
};

// The polylines of the segments: each segment between two distinct cells
// once (a repeat, in either direction, is skipped), segments whose ends
// agree within 1e-6 per coordinate dropped, the cells of their ends
// joined into one vertex; then chains walked from the
// first vertex forwards and backwards until the graph is empty. A closed
// ring comes out with its first point repeated at its end.
[[nodiscard]] std::vector<std::vector<core::Point3>> construct_polylines(std::span<const Segment> segments);

// Where both meshes hold a column along the same line (a face flush with
// the other's end, both imprinted there), the two meshes' crossings run
// along it twice, a hair apart, and their ends weld at one end only: the
// chain goes out along one column and back along the other, open or
// closed. A crossing curve never runs back over itself: a chain whose
// points all lie within a weld cell (2e-6) of the segment between its two
// farthest points, and whose length exceeds that segment's by more than
// `reach`, is that stretch met twice and comes out as the stretch's two
// ends (in the chain's order). Other chains are kept as they are: a narrow
// loop within the tolerance but wider than a cell (a cone's tip loop just
// past its apex) is a curve of its own.
[[nodiscard]] std::vector<std::vector<core::Point3>> unfold_doubled_stretches(
    std::vector<std::vector<core::Point3>> polylines, double reach);

}  // namespace lv::boolean
