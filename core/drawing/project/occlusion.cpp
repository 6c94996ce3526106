#include "core/drawing/project/occlusion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/numeric.hpp"

namespace lv::drawing::project {
namespace {

using core::Point2;
using core::Point3;

constexpr double kInf = std::numeric_limits<double>::infinity();
// A corner exactly on the plane counts as on the kept side for the outline,
// so that no zero-length segment starts there.
constexpr double kOnPlaneNudge = 1e-15;
constexpr std::size_t kMinOutlinePoints = 3;

Point3 lerp(Point3 p, Point3 q, double t) { return p + (q - p) * t; }

// A kept triangle's box. Its corners are numbers (see ProjectedTriangle),
// so plain comparisons serve; a centre that is not a number (the middle of
// an infinite box) leaves a box as it is, since min and max keep their
// first operand then.
struct TriangleBox {
  Point2 lo, hi;
};
inline TriangleBox box_of(const ProjectedTriangle& t) {
  return {{std::min(std::min(t.a.x, t.b.x), t.c.x), std::min(std::min(t.a.y, t.b.y), t.c.y)},
          {std::max(std::max(t.a.x, t.b.x), t.c.x), std::max(std::max(t.a.y, t.b.y), t.c.y)}};
}
inline void grow(Point2& lo, Point2& hi, Point2 p) {
  lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
  hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
}

// The triangles kept by the section plane: whole, dropped or cut into a fan.
std::vector<Triangle3> clip_triangles(std::span<const Triangle3> triangles, const ViewFrame& frame, double offset) {
  std::vector<Triangle3> kept;
  kept.reserve(triangles.size());
  for (const Triangle3& t : triangles) {
    std::array<double, 3> s{};
    for (std::size_t i = 0; i < 3; ++i) s[i] = view_depth(frame, t[i]) - offset;
    const int in = (s[0] >= 0.0) + (s[1] >= 0.0) + (s[2] >= 0.0);
    if (in == 3) {
      kept.push_back(t);
      continue;
    }
    if (in == 0) continue;
    std::array<Point3, 4> poly{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t j = (i + 1) % 3;
      if (s[i] >= 0.0) poly[n++] = t[i];
      if ((s[i] >= 0.0) != (s[j] >= 0.0) && n < poly.size()) poly[n++] = lerp(t[i], t[j], s[i] / (s[i] - s[j]));
    }
    if (n >= 3) kept.push_back({poly[0], poly[1], poly[2]});
    if (n == 4) kept.push_back({poly[0], poly[2], poly[3]});
  }
  return kept;
}

std::vector<Polyline2> trace_cut_outline(std::span<const Triangle3> triangles, const ViewFrame& frame, double offset,
                                   const ProjectionTolerances& tol) {
  WeldGrid grid{.cell = tol.weld_cell, .radius = tol.weld_radius};
  std::vector<Point2> points;
  std::vector<std::array<std::size_t, 2>> segments;
  for (const Triangle3& t : triangles) {
    std::array<double, 3> s{};
    for (std::size_t i = 0; i < 3; ++i) {
      s[i] = view_depth(frame, t[i]) - offset;
      if (s[i] == 0.0) s[i] = kOnPlaneNudge;
    }
    std::array<Point2, 3> crossings{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t j = (i + 1) % 3;
      if ((s[i] > 0.0) != (s[j] > 0.0)) {
        const Point2 c = view_point(frame, lerp(t[i], t[j], s[i] / (s[i] - s[j])));
        if (n < crossings.size()) crossings[n] = c;
        ++n;
      }
    }
    if (n != 2) continue;
    const std::size_t a = weld_point(grid, points, crossings[0]);
    const std::size_t b = weld_point(grid, points, crossings[1]);
    if (a != b) segments.push_back({a, b});
  }
  std::vector<std::vector<std::size_t>> uses(points.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    uses[segments[i][0]].push_back(i);
    uses[segments[i][1]].push_back(i);
  }
  std::vector<bool> visited(segments.size(), false);
  std::vector<Polyline2> loops;
  for (std::size_t si = 0; si < segments.size(); ++si) {
    if (visited[si]) continue;
    visited[si] = true;
    const std::size_t first = segments[si][0];
    std::size_t current = segments[si][1];
    Polyline2 line{points[first], points[current]};
    for (;;) {
      std::optional<std::size_t> next;
      for (const std::size_t k : uses[current]) {
        if (!visited[k]) {
          next = k;
          break;
        }
      }
      if (!next) break;
      visited[*next] = true;
      current = segments[*next][0] == current ? segments[*next][1] : segments[*next][0];
      if (current == first) break;
      line.push_back(points[current]);
    }
    Polyline2 simple = simplify_polyline(line, tol.outline_simplification);
    if (simple.size() >= kMinOutlinePoints) loops.push_back(std::move(simple));
  }
  return loops;
}

double distance_to_segment(Point2 p, Point2 a, Point2 b) {
  const core::Vector2 ab = b - a;
  const double len2 = core::magnitude2(ab);
  if (len2 <= 0.0) return core::distance(p, a);
  const double t = std::clamp(core::dot(p - a, ab) / len2, 0.0, 1.0);
  return core::distance(p, a + ab * t);
}

}  // namespace

std::size_t GridCellHash::operator()(const GridCell& c) const noexcept {
  const auto x = static_cast<std::uint64_t>(c.x);
  const auto y = static_cast<std::uint64_t>(c.y);
  return static_cast<std::size_t>(x * 0x9E3779B97F4A7C15ULL ^ (y + 0x632BE59BD9B4E019ULL + (x << 6) + (x >> 2)));
}

std::int64_t grid_cell(double x, double cell) { return core::saturating_cast<std::int64_t>(std::floor(x / cell)); }

std::uint64_t build_occlusion_tree(std::span<ProjectedTriangle> triangles, std::uint64_t first, std::uint64_t count,
                                   std::vector<OcclusionNode>& nodes) {
  OcclusionNode node{.box_min = {kInf, kInf}, .box_max = {-kInf, -kInf}, .first = first, .count = count};
  Point2 centre_min{kInf, kInf};
  Point2 centre_max{-kInf, -kInf};
  for (std::uint64_t i = first; i < first + count; ++i) {
    const TriangleBox box = box_of(triangles[i]);
    grow(node.box_min, node.box_max, box.lo);
    grow(node.box_min, node.box_max, box.hi);
    grow(centre_min, centre_max, core::midpoint(box.lo, box.hi));
  }
  const std::uint64_t index = nodes.size();
  nodes.push_back(node);
  if (count > kLeafTriangles) {
    const std::size_t axis = (centre_max.x - centre_min.x) >= (centre_max.y - centre_min.y) ? 0 : 1;
    const std::uint64_t half = count / 2;
    const auto begin = triangles.begin() + static_cast<std::ptrdiff_t>(first);
    std::nth_element(begin, begin + static_cast<std::ptrdiff_t>(half), begin + static_cast<std::ptrdiff_t>(count),
                     [axis](const ProjectedTriangle& l, const ProjectedTriangle& r) {
                       const TriangleBox a = box_of(l);
                       const TriangleBox b = box_of(r);
                       return core::total_order_less(a.lo[axis] + a.hi[axis], b.lo[axis] + b.hi[axis]);
                     });
    const std::uint64_t left = build_occlusion_tree(triangles, first, half, nodes);
    const std::uint64_t right = build_occlusion_tree(triangles, first + half, count - half, nodes);
    nodes[index].count = 0;
    nodes[index].left = left;
    nodes[index].right = right;
  }
  return index;
}

std::size_t weld_point(WeldGrid& grid, std::vector<Point2>& points, Point2 p) {
  const std::int64_t cx = grid_cell(p.x, grid.cell);
  const std::int64_t cy = grid_cell(p.y, grid.cell);
  for (std::int64_t dx = -1; dx <= 1; ++dx) {
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
      const auto it = grid.cells.find({cx + dx, cy + dy});
      if (it == grid.cells.end()) continue;
      for (const std::size_t i : it->second) {
        if (core::distance(points[i], p) <= grid.radius) return i;
      }
    }
  }
  points.push_back(p);
  grid.cells[{cx, cy}].push_back(points.size() - 1);
  return points.size() - 1;
}

Polyline2 simplify_polyline(std::span<const Point2> points, double tolerance) {
  if (points.size() <= 2) return {points.begin(), points.end()};
  std::vector<bool> keep(points.size(), false);
  keep.front() = true;
  keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, points.size() - 1}};
  while (!stack.empty()) {
    const auto [i, j] = stack.back();
    stack.pop_back();
    if (j <= i + 1) continue;
    std::size_t best = i + 1;
    double best_distance = -1.0;
    for (std::size_t k = i + 1; k < j; ++k) {
      const double d = distance_to_segment(points[k], points[i], points[j]);
      if (d > best_distance) {
        best_distance = d;
        best = k;
      }
    }
    if (best_distance > tolerance) {
      keep[best] = true;
      stack.push_back({i, best});
      stack.push_back({best, j});
    }
  }
  Polyline2 out;
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (keep[k]) out.push_back(points[k]);
  }
  return out;
}

OcclusionModel::OcclusionModel(std::span<const Triangle3> triangles, const ViewFrame& frame,
                               const ProjectionTolerances& tol, std::optional<double> section_offset)
    : section_offset_(section_offset), depth_tolerance_(tol.depth) {
  // Only a section view copies the soup (clipped); every other view reads
  // the scene's triangles in place.
  std::vector<Triangle3> clipped;
  if (section_offset) clipped = clip_triangles(triangles, frame, *section_offset);
  const std::span<const Triangle3> kept = section_offset ? std::span<const Triangle3>(clipped) : triangles;
  triangles_.reserve(kept.size());
  for (const Triangle3& t : kept) {
    const Point2 a = view_point(frame, t[0]);
    const Point2 b = view_point(frame, t[1]);
    const Point2 c = view_point(frame, t[2]);
    const core::Vector2 ab = b - a;
    const core::Vector2 ac = c - a;
    const double k = ab.x * ac.y - ab.y * ac.x;
    if (!(std::fabs(k) > tol.area_floor)) continue;
    triangles_.push_back(
        {.a = a, .b = b, .c = c, .depth_a = view_depth(frame, t[0]), .depth_b = view_depth(frame, t[1]),
         .depth_c = view_depth(frame, t[2])});
  }
  if (!triangles_.empty()) {
    // Leaves hold at least two triangles (a split halves more than
    // kLeafTriangles), so the tree has fewer nodes than triangles.
    nodes_.reserve(triangles_.size() + 1);
    build_occlusion_tree(triangles_, 0, triangles_.size(), nodes_);
  }
  if (section_offset) outline_ = trace_cut_outline(triangles, frame, *section_offset, tol);
}

bool OcclusionModel::is_point_hidden(double x, double y, double depth) const {
  if (!nodes_.empty()) {
    // The tree splits at the median, so its depth is below 64 and a stack of
    // twice that never overflows.
    std::array<std::uint64_t, 130> stack{};
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const OcclusionNode& node = nodes_[stack[--top]];
      if (!(node.box_min.x <= x && x <= node.box_max.x && node.box_min.y <= y && y <= node.box_max.y)) continue;
      if (node.count == 0) {
        stack[top++] = node.left;
        stack[top++] = node.right;
        continue;
      }
      for (std::uint64_t i = node.first; i < node.first + node.count; ++i) {
        const ProjectedTriangle& t = triangles_[i];
        const TriangleBox box = box_of(t);
        if (!(box.lo.x <= x && x <= box.hi.x && box.lo.y <= y && y <= box.hi.y)) continue;
        // The barycentric rows, by the expressions that kept the triangle.
        const core::Vector2 ab = t.b - t.a;
        const core::Vector2 ac = t.c - t.a;
        const double k = ab.x * ac.y - ab.y * ac.x;
        const double px = x - t.a.x;
        const double py = y - t.a.y;
        const double wb = (ac.y / k) * px + (-ac.x / k) * py;
        const double wc = (-ab.y / k) * px + (ab.x / k) * py;
        const double wa = 1.0 - wb - wc;
        if (wa < -kBarycentricSlack || wb < -kBarycentricSlack || wc < -kBarycentricSlack) continue;
        if (depth - depth_tolerance_ > wa * t.depth_a + wb * t.depth_b + wc * t.depth_c) return true;
      }
    }
  }
  if (outline_ && section_offset_ && depth > *section_offset_ + depth_tolerance_) {
    bool inside = false;
    for (const Polyline2& loop : *outline_) {
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const Point2 p = loop[i];
        const Point2 q = loop[(i + 1) % loop.size()];
        if ((y < p.y) != (y < q.y) && x < p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y)) inside = !inside;
      }
    }
    if (inside) return true;
  }
  return false;
}

}  // namespace lv::drawing::project
