#pragma once
// The boundary of one meshed face as the boundary-run tests read it: every
// edge polyline copied once (instead of once per test point), with the
// vertex where each wire enters each edge, and a tree of the polylines'
// boxes, so that a point is compared only with the edges whose box comes
// within reach of it. The tests ask whether some edge passes a predicate,
// so the order in which edges are visited never changes an answer; an edge
// is passed over only when its box lies clearly beyond the reach, with a
// margin far above the rounding of a point-to-segment distance.

#include <cstdint>
#include <span>
#include <vector>

#include "kernel/boolean/face_records.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean {

class BoundaryIndex {
 public:
  explicit BoundaryIndex(const MeshedFace& face);

  // Calls f(points) for the edges (of at least two points) whose box lies
  // within `reach` of p, until it returns true; whether it did.
  template <class F>
  bool any_near(core::Point3 p, double reach, F&& f) const {
    for (const std::uint32_t e : unboxed_) {
      if (f(std::span<const core::Point3>(edges_[e].points))) return true;
    }
    if (nodes_.empty()) return false;
    std::uint32_t stack[kStackDepth];
    std::size_t top = 0;
    stack[top++] = 0;
    while (top != 0) {
      const Node& node = nodes_[stack[--top]];
      if (beyond(node.lo, node.hi, p, reach)) continue;
      if (node.count != 0) {
        for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
          const Edge& edge = edges_[order_[k]];
          if (beyond(edge.lo, edge.hi, p, reach)) continue;
          if (f(std::span<const core::Point3>(edge.points))) return true;
        }
        continue;
      }
      stack[top++] = node.first;
      stack[top++] = node.first + 1;
    }
    return false;
  }

  // The vertex where each wire enters each of its edges, in wire order.
  [[nodiscard]] const std::vector<core::Point3>& vertices() const noexcept { return vertices_; }

 private:
  // Deep enough for any tree of 2^32 edges built by halving.
  static constexpr std::size_t kStackDepth = 128;

  struct Edge {
    core::Point3 lo;
    core::Point3 hi;
    std::vector<core::Point3> points;
  };
  // An inner node's children sit at first and first + 1; a leaf (count > 0)
  // holds order_[first .. first + count).
  struct Node {
    core::Point3 lo;
    core::Point3 hi;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  [[nodiscard]] static bool beyond(core::Point3 lo, core::Point3 hi, core::Point3 p, double reach) noexcept;
  void build(std::uint32_t node, std::uint32_t first, std::uint32_t count, std::size_t depth);

  std::vector<Edge> edges_;
  // Edges with a coordinate that is not finite: always visited.
  std::vector<std::uint32_t> unboxed_;
  std::vector<std::uint32_t> order_;
  std::vector<Node> nodes_;
  std::vector<core::Point3> vertices_;
};

}  // namespace lv::boolean
