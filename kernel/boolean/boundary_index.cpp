#include "kernel/boolean/boundary_index.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/fault.hpp"

namespace lv::boolean {

namespace {

// Runs per leaf of the box tree.
constexpr std::uint32_t kLeafRuns = 4;
// Segments per run of a longer polyline: a point near one end of a long
// edge is compared with the few segments there, not with every segment.
constexpr std::size_t kRunSegments = 16;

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
  std::size_t uses = 0;
  for (const auto& wire : face.wires) uses += wire.size();
  vertices_.reserve(uses);
  edges_.reserve(uses);
  runs_.reserve(uses);
  for (const auto& wire : face.wires) {
    for (const auto& edge : wire) {
      vertices_.push_back(edge.vertices[edge.orientation ? 0 : 1].point());
      if (!edge.polyline) continue;
      std::vector<core::Point3> points = edge.polyline->copy_points();
      if (points.size() < 2) continue;
      const bool all_finite =
          std::all_of(points.begin(), points.end(), [](core::Point3 p) { return core::all_finite(p); });
      const std::size_t segments = points.size() - 1;
      // An edge with a point that is not a number is one run without a box.
      const std::size_t step = all_finite ? kRunSegments : segments;
      for (std::size_t s = 0; s < segments; s += step) {
        Run run;
        // Into the points' buffer, which moving them into edges_ keeps.
        run.points = points.data() + s;
        run.count = std::min(step, segments - s) + 1;
        if (all_finite) {
          run.box.lo = points[s];
          run.box.hi = points[s];
          for (std::size_t i = s + 1; i < s + run.count; ++i) {
            run.box.lo = lower(run.box.lo, points[i]);
            run.box.hi = upper(run.box.hi, points[i]);
          }
          set_sizes(run.box);
        }
        if (runs_.size() >= UINT32_MAX) throw core::KernelFault("too many boundary edges");
        (all_finite ? boxed : unboxed_).push_back(static_cast<std::uint32_t>(runs_.size()));
        runs_.push_back(run);
      }
      edges_.push_back(std::move(points));
    }
  }
  if (boxed.empty()) return;
  order_ = std::move(boxed);
  nodes_.reserve(2 * order_.size());
  nodes_.emplace_back();
  build(0, 0, static_cast<std::uint32_t>(order_.size()), 0);
}

void BoundaryIndex::build(std::uint32_t node, std::uint32_t first, std::uint32_t count, std::size_t depth) {
  core::Point3 lo = runs_[order_[first]].box.lo;
  core::Point3 hi = runs_[order_[first]].box.hi;
  for (std::uint32_t k = first + 1; k < first + count; ++k) {
    lo = lower(lo, runs_[order_[k]].box.lo);
    hi = upper(hi, runs_[order_[k]].box.hi);
  }
  nodes_[node].box.lo = lo;
  nodes_[node].box.hi = hi;
  set_sizes(nodes_[node].box);
  if (count <= kLeafRuns || depth + 2 >= kStackDepth / 2) {
    nodes_[node].first = first;
    nodes_[node].count = count;
    return;
  }
  // Halve along the box's longest side by the runs' box centres (ties by
  // run index, so the tree is the same every time).
  const core::Vector3 extent = hi - lo;
  const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
  const auto centre = [&](std::uint32_t e) { return runs_[e].box.lo[axis] + runs_[e].box.hi[axis]; };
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

bool BoundaryIndex::any_near_box(core::Point3 lo, core::Point3 hi, double reach) const {
  if (!unboxed_.empty()) return true;
  if (nodes_.empty()) return false;
  // A point of the box has no coordinate larger than the corners' largest.
  const double base = std::abs(reach) + std::max(size_of(lo), size_of(hi));
  std::uint32_t stack[kStackDepth];
  std::size_t top = 0;
  stack[top++] = 0;
  while (top != 0) {
    const Node& node = nodes_[stack[--top]];
    if (box_beyond(node.box, lo, hi, reach, base)) continue;
    if (node.count == 0) {
      stack[top++] = node.first;
      stack[top++] = node.first + 1;
      continue;
    }
    for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
      if (!box_beyond(runs_[order_[k]].box, lo, hi, reach, base)) return true;
    }
  }
  return false;
}

void BoundaryIndex::set_sizes(Box& box) noexcept {
  box.lo_size = size_of(box.lo);
  box.hi_size = size_of(box.hi);
}

BoundaryIndex::Query BoundaryIndex::query_of(core::Point3 p, double reach) noexcept {
  return {p, reach, std::abs(reach) + size_of(p)};
}

}  // namespace lv::boolean
