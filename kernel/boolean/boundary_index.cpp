#include "kernel/boolean/boundary_index.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "kernel/boolean/plane2d.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/mesh/box_tree.hpp"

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
  edge_sources_.reserve(uses);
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
      edge_sources_.push_back(edge.polyline.get());
    }
  }
  if (boxed.empty()) return;
  order_ = std::move(boxed);
  // Two stack entries a level: a search's stack keeps within kStackDepth.
  // The callers' visits read the runs in the tree's order (crossings in the
  // order found, the first or the last of equally near segments kept), so
  // the tree keeps its split by the box's longest side.
  mesh::build_median_box_tree(
      nodes_, order_, kLeafRuns, kStackDepth / 2 - 2, mesh::BoxSplit::LongestSide,
      [&](Node& node, std::span<const std::uint32_t> items) {
        core::Point3 lo = runs_[items.front()].box.lo;
        core::Point3 hi = runs_[items.front()].box.hi;
        for (const std::uint32_t k : items.subspan(1)) {
          lo = lower(lo, runs_[k].box.lo);
          hi = upper(hi, runs_[k].box.hi);
        }
        node.box.lo = lo;
        node.box.hi = hi;
        set_sizes(node.box);
        return hi - lo;
      },
      [&](std::uint32_t e, std::size_t axis) { return mesh::along(runs_[e].box.lo, axis) + mesh::along(runs_[e].box.hi, axis); });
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

std::optional<bool> planar_boundary_holds(const BoundaryIndex& boundary, core::Vector3 unit_normal, core::Point3 p) {
  if (boundary.edges().size() != boundary.vertices().size()) return std::nullopt;
  const PlaneFrame frame = PlaneFrame::of(p, unit_normal);
  // The ray runs along the frame's first axis; a chord crosses it where its
  // ends lie on either side of that axis's line (a vertex on it counts with
  // the side above, so that a ray through a vertex two chords share crosses
  // once or not at all), beyond p.
  bool holds = false;
  for (const std::vector<core::Point3>& polyline : boundary.edges()) {
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
      const core::Point2 a = frame.project(polyline[i]);
      const core::Point2 b = frame.project(polyline[i + 1]);
      if ((a.y > 0.0) == (b.y > 0.0)) continue;
      const double x = a.x + (b.x - a.x) * (a.y / (a.y - b.y));
      if (x > 0.0) holds = !holds;
    }
  }
  return holds;
}

}  // namespace lv::boolean
