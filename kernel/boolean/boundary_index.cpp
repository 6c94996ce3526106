#include "kernel/boolean/boundary_index.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/fault.hpp"

namespace lv::boolean {

namespace {

// Edges per leaf of the box tree.
constexpr std::uint32_t kLeafEdges = 4;

core::Point3 lower(core::Point3 a, core::Point3 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
core::Point3 upper(core::Point3 a, core::Point3 b) {
  return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

double size_of(core::Point3 p) { return std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}); }

}  // namespace

BoundaryIndex::BoundaryIndex(const MeshedFace& face) {
  std::vector<std::uint32_t> boxed;
  for (const auto& wire : face.wires) {
    for (const auto& edge : wire) {
      vertices_.push_back(edge.vertices[edge.orientation ? 0 : 1].point());
      if (!edge.polyline) continue;
      Edge e;
      e.points = edge.polyline->copy_points();
      if (e.points.size() < 2) continue;
      const bool all_finite =
          std::all_of(e.points.begin(), e.points.end(), [](core::Point3 p) { return core::all_finite(p); });
      if (all_finite) {
        e.box.lo = e.points.front();
        e.box.hi = e.points.front();
        for (const core::Point3& q : e.points) {
          e.box.lo = lower(e.box.lo, q);
          e.box.hi = upper(e.box.hi, q);
        }
        set_sizes(e.box);
      }
      if (edges_.size() >= UINT32_MAX) throw core::KernelFault("too many boundary edges");
      (all_finite ? boxed : unboxed_).push_back(static_cast<std::uint32_t>(edges_.size()));
      edges_.push_back(std::move(e));
    }
  }
  if (boxed.empty()) return;
  order_ = std::move(boxed);
  nodes_.reserve(2 * order_.size());
  nodes_.emplace_back();
  build(0, 0, static_cast<std::uint32_t>(order_.size()), 0);
}

void BoundaryIndex::build(std::uint32_t node, std::uint32_t first, std::uint32_t count, std::size_t depth) {
  core::Point3 lo = edges_[order_[first]].box.lo;
  core::Point3 hi = edges_[order_[first]].box.hi;
  for (std::uint32_t k = first + 1; k < first + count; ++k) {
    lo = lower(lo, edges_[order_[k]].box.lo);
    hi = upper(hi, edges_[order_[k]].box.hi);
  }
  nodes_[node].box.lo = lo;
  nodes_[node].box.hi = hi;
  set_sizes(nodes_[node].box);
  if (count <= kLeafEdges || depth + 2 >= kStackDepth / 2) {
    nodes_[node].first = first;
    nodes_[node].count = count;
    return;
  }
  // Halve along the box's longest side by the edges' box centres (ties by
  // edge index, so the tree is the same on every run).
  const core::Vector3 extent = hi - lo;
  const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
  const auto centre = [&](std::uint32_t e) { return edges_[e].box.lo[axis] + edges_[e].box.hi[axis]; };
  const auto begin = order_.begin() + first;
  const auto middle = begin + count / 2;
  std::nth_element(begin, middle, begin + count, [&](std::uint32_t a, std::uint32_t b) {
    const double ca = centre(a);
    const double cb = centre(b);
    return ca < cb || (ca == cb && a < b);
  });
  const auto children = static_cast<std::uint32_t>(nodes_.size());
  nodes_.emplace_back();
  nodes_.emplace_back();
  nodes_[node].first = children;
  nodes_[node].count = 0;
  build(children, first, count / 2, depth + 1);
  build(children + 1, first + count / 2, count - count / 2, depth + 1);
}

void BoundaryIndex::set_sizes(Box& box) noexcept {
  box.lo_size = size_of(box.lo);
  box.hi_size = size_of(box.hi);
}

BoundaryIndex::Query BoundaryIndex::query_of(core::Point3 p, double reach) noexcept {
  return {p, reach, std::abs(reach) + size_of(p)};
}

}  // namespace lv::boolean
