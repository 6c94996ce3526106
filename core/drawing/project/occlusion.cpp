#include "core/drawing/project/occlusion.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::drawing::project {
namespace {

using core::Point2;
using core::Point3;

using lv::core::kInf;
// A corner exactly on the plane counts as on the kept side for the outline,
// so that no zero-length segment starts there.
constexpr double kOnPlaneNudge = 1e-15;
constexpr std::size_t kMinOutlinePoints = 3;
// The depth bounds' margin: of the depth range and of the largest depth.
constexpr double kDepthRangeMargin = 1e-8;
constexpr double kDepthRoundingMargin = 1e-14;

Point3 lerp(Point3 p, Point3 q, double t) { return p + (q - p) * t; }

// A kept triangle's box. Its corners are numbers (see ProjectedTriangle),
// so plain comparisons serve.
struct TriangleBox {
  Point2 lo, hi;
};
inline TriangleBox box_of(Point2 a, Point2 b, Point2 c) {
  return {{std::min(std::min(a.x, b.x), c.x), std::min(std::min(a.y, b.y), c.y)},
          {std::max(std::max(a.x, b.x), c.x), std::max(std::max(a.y, b.y), c.y)}};
}
inline TriangleBox box_of(const ProjectedTriangle& t) { return {t.box_lo, t.box_hi}; }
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

}  // namespace

std::size_t GridCellHash::operator()(const GridCell& c) const noexcept {
  const auto x = static_cast<std::uint64_t>(c.x);
  const auto y = static_cast<std::uint64_t>(c.y);
  return static_cast<std::size_t>(x * 0x9E3779B97F4A7C15ULL ^ (y + 0x632BE59BD9B4E019ULL + (x << 6) + (x >> 2)));
}

std::int64_t grid_cell(double x, double cell) { return core::saturating_cast<std::int64_t>(std::floor(x / cell)); }

namespace {

// About one grid cell per triangle, at most this many per side.
constexpr std::size_t kMaxGridSide = 2048;
// A footprint is widened by this fraction of its triangle's box and of the
// grid's largest coordinate: far more than the barycentric slack and the
// rounding of the cell bounds, so that no cell a hiding triangle covers is
// left out.
constexpr double kFootprintWidening = 1e-6;
constexpr double kGridRounding = 1e-12;
// A triangle whose box spans at most this many cells is listed in all of
// them.
constexpr std::size_t kWholeBoxCells = 4;
// Cell side: this many times the side of the view's area per triangle.
constexpr double kCellSideFactor = 2.0;
// The index holds at most this many entries per triangle (plus a floor).
constexpr std::uint64_t kMaxEntriesPerTriangle = 8;
constexpr std::uint64_t kMinEntryLimit = 1 << 16;

double nearest_corner(const ProjectedTriangle& t) { return std::fmin(std::fmin(t.depth_a, t.depth_b), t.depth_c); }

bool finite_triangle(const ProjectedTriangle& t) {
  return std::isfinite(t.a.x) && std::isfinite(t.a.y) && std::isfinite(t.b.x) && std::isfinite(t.b.y) &&
         std::isfinite(t.c.x) && std::isfinite(t.c.y) && std::isfinite(t.depth_a) && std::isfinite(t.depth_b) &&
         std::isfinite(t.depth_c);
}

// Calls visit(cell) for every cell the widened footprint of the (finite)
// triangle touches, row by row: in each row, the triangle's extent across
// the row's band (widened) found from its three edges.
template <class Visit>
void for_each_footprint_cell(const OcclusionGrid& g, const ProjectedTriangle& t, double grid_pad, Visit&& visit) {
  const TriangleBox box = box_of(t);
  const std::size_t c0 = g.column_of(box.lo.x);
  const std::size_t c1 = g.column_of(box.hi.x);
  const std::size_t r0 = g.row_of(box.lo.y);
  const std::size_t r1 = g.row_of(box.hi.y);
  if (c0 == c1 || r0 == r1 || (c1 - c0 + 1) * (r1 - r0 + 1) <= kWholeBoxCells) {
    for (std::size_t r = r0; r <= r1; ++r) {
      for (std::size_t c = c0; c <= c1; ++c) visit(r * g.columns + c);
    }
    return;
  }
  const double pad = kFootprintWidening * ((box.hi.x - box.lo.x) + (box.hi.y - box.lo.y)) + grid_pad;
  const std::array<Point2, 3> v{t.a, t.b, t.c};
  for (std::size_t r = r0; r <= r1; ++r) {
    // The first and the last row hold everything beyond them as well.
    const double ya = r == 0 ? box.lo.y : std::max(g.y0 + static_cast<double>(r) * g.cell_y - pad, box.lo.y);
    const double yb = r + 1 == g.rows ? box.hi.y : std::min(g.y0 + static_cast<double>(r + 1) * g.cell_y + pad, box.hi.y);
    double xa = kInf;
    double xb = -kInf;
    for (std::size_t i = 0; i < 3; ++i) {
      const Point2 p = v[i];
      const Point2 q = v[(i + 1) % 3];
      if (std::max(p.y, q.y) < ya || std::min(p.y, q.y) > yb) continue;
      if (p.y == q.y) {
        xa = std::min(xa, std::min(p.x, q.x));
        xb = std::max(xb, std::max(p.x, q.x));
        continue;
      }
      const double ta = std::clamp((ya - p.y) / (q.y - p.y), 0.0, 1.0);
      const double tb = std::clamp((yb - p.y) / (q.y - p.y), 0.0, 1.0);
      const double xa_edge = p.x + (q.x - p.x) * ta;
      const double xb_edge = p.x + (q.x - p.x) * tb;
      xa = std::min(xa, std::min(xa_edge, xb_edge));
      xb = std::max(xb, std::max(xa_edge, xb_edge));
    }
    if (!(xa <= xb)) {
      // No edge met the band (rounding at a corner): the whole row.
      xa = box.lo.x;
      xb = box.hi.x;
    }
    const std::size_t ca = g.column_of(std::max(xa - pad, box.lo.x));
    const std::size_t cb = g.column_of(std::min(xb + pad, box.hi.x));
    for (std::size_t c = ca; c <= cb; ++c) visit(r * g.columns + c);
  }
}

// At most the number of cells the footprints of the triangles touch, from
// their boxes alone (counting stops once past `limit`): a footprint spans
// every row and every column of its box (its rows' extents overlap from one
// row to the next and reach both ends of the box), so it touches at least
// the larger of the two counts.
std::uint64_t footprint_lower_bound(const OcclusionGrid& g, std::span<const ProjectedTriangle> triangles,
                                    std::span<const std::uint64_t> order, std::uint64_t limit) {
  std::uint64_t total = 0;
  for (const std::uint64_t i : order) {
    const TriangleBox box = box_of(triangles[i]);
    const std::size_t columns = g.column_of(box.hi.x) - g.column_of(box.lo.x) + 1;
    const std::size_t rows = g.row_of(box.hi.y) - g.row_of(box.lo.y) + 1;
    total += std::max(columns, rows);
    if (total > limit) break;
  }
  return total;
}

OcclusionGrid build_grid(std::span<const ProjectedTriangle> triangles) {
  OcclusionGrid g;
  std::vector<std::uint64_t> order;  // the finite triangles
  order.reserve(triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i) (finite_triangle(triangles[i]) ? order : g.loose).push_back(i);
  Point2 lo{kInf, kInf};
  Point2 hi{-kInf, -kInf};
  for (const std::uint64_t i : order) {
    const TriangleBox box = box_of(triangles[i]);
    grow(lo, hi, box.lo);
    grow(lo, hi, box.hi);
  }
  const std::size_t gridded = order.size();
  const double width = hi.x - lo.x;
  const double height = hi.y - lo.y;
  if (gridded == 0 || !(width > 0.0) || !(height > 0.0) || !std::isfinite(width * height)) {
    // Nothing to bin (or no extent to bin it in): every triangle is loose.
    g.loose.clear();
    for (std::size_t i = 0; i < triangles.size(); ++i) g.loose.push_back(i);
    return g;
  }
  // Cells of four times the view's area per triangle, made coarser (below)
  // where many large triangles overlap. A search stops at the first
  // triangle deeper than the point, so long lists where many triangles lie
  // behind one another cost little.
  const double n = static_cast<double>(gridded);
  const double side = kCellSideFactor * std::sqrt(width * height / n);
  g.x0 = lo.x;
  g.y0 = lo.y;
  g.x1 = hi.x;
  g.y1 = hi.y;
  g.columns = std::clamp<std::size_t>(core::saturating_cast<std::size_t>(std::ceil(width / side)), 1, kMaxGridSide);
  g.rows = std::clamp<std::size_t>(core::saturating_cast<std::size_t>(std::ceil(height / side)), 1, kMaxGridSide);
  const double grid_pad =
      kGridRounding * std::max(std::max(std::fabs(lo.x), std::fabs(hi.x)), std::max(std::fabs(lo.y), std::fabs(hi.y)));
  // Count the cells' lists. Where the triangles touch more than
  // kMaxEntriesPerTriangle cells each on average (large ones overlapping,
  // long thin ones) the grid is made coarser until they do not, so that the
  // index never outgrows the triangles by more than that factor.
  const std::uint64_t entry_limit = kMaxEntriesPerTriangle * gridded + kMinEntryLimit;
  std::size_t cells = 0;
  for (;;) {
    g.cell_x = width / static_cast<double>(g.columns);
    g.cell_y = height / static_cast<double>(g.rows);
    g.per_cell_x = 1.0 / g.cell_x;
    g.per_cell_y = 1.0 / g.cell_y;
    cells = g.columns * g.rows;
    if (cells > 1 && footprint_lower_bound(g, triangles, order, entry_limit) > entry_limit) {
      // The count below would exceed the limit as well: the same grid is
      // chosen without walking the footprints of one that is too fine.
      g.columns = std::max<std::size_t>(1, g.columns * 2 / 3);
      g.rows = std::max<std::size_t>(1, g.rows * 2 / 3);
      continue;
    }
    g.starts.assign(cells + 1, 0);
    std::uint64_t total = 0;
    for (const std::uint64_t i : order) {
      for_each_footprint_cell(g, triangles[i], grid_pad, [&](std::size_t cell) {
        ++g.starts[cell + 1];
        ++total;
      });
      if (total > entry_limit && cells > 1) break;  // too fine: no need to count on
    }
    if (total <= entry_limit || cells == 1) break;
    g.columns = std::max<std::size_t>(1, g.columns * 2 / 3);
    g.rows = std::max<std::size_t>(1, g.rows * 2 / 3);
  }
  for (std::size_t c = 0; c < cells; ++c) g.starts[c + 1] += g.starts[c];
  g.entries.resize(g.starts[cells]);
  // Nearest corner first in every cell: a search stops at the first
  // triangle deeper than the point. The triangles are put in that order
  // once (depths are finite here; ties keep the triangles' order), and each
  // cell's list, filled in it, comes out sorted.
  std::vector<OcclusionGrid::Entry> by_depth;
  by_depth.reserve(order.size());
  for (const std::uint64_t i : order) by_depth.push_back({nearest_corner(triangles[i]), i});
  std::sort(by_depth.begin(), by_depth.end(), [](const OcclusionGrid::Entry& a, const OcclusionGrid::Entry& b) {
    // Exact comparison of equal depths on purpose: the index then decides,
    // as a stable sort of the triangles' order would.
    return a.min_depth < b.min_depth || (a.min_depth == b.min_depth && a.triangle < b.triangle);
  });
  std::vector<std::uint64_t> fill(g.starts.begin(), g.starts.end() - 1);
  for (const OcclusionGrid::Entry& e : by_depth) {
    for_each_footprint_cell(g, triangles[e.triangle], grid_pad, [&](std::size_t cell) { g.entries[fill[cell]++] = e; });
  }
  return g;
}

// The full test of one triangle: its box holds the point, the point is
// inside it (with the slack) and the triangle lies nearer than the
// threshold (the point's depth less the depth tolerance).
bool triangle_hides(const ProjectedTriangle& t, double x, double y, double threshold) {
  const TriangleBox box = box_of(t);
  if (!(box.lo.x <= x && x <= box.hi.x && box.lo.y <= y && y <= box.hi.y)) return false;
  // The barycentric rows, by the expressions that kept the triangle.
  const core::Vector2 ab = t.b - t.a;
  const core::Vector2 ac = t.c - t.a;
  const double k = ab.x * ac.y - ab.y * ac.x;
  const double px = x - t.a.x;
  const double py = y - t.a.y;
  const double wb = (ac.y / k) * px + (-ac.x / k) * py;
  const double wc = (-ab.y / k) * px + (ab.x / k) * py;
  const double wa = 1.0 - wb - wc;
  if (wa < -kBarycentricSlack || wb < -kBarycentricSlack || wc < -kBarycentricSlack) return false;
  return threshold > wa * t.depth_a + wb * t.depth_b + wc * t.depth_c;
}

}  // namespace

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
    // The distance to the segment (the projection clamped to it; to its
    // start when it has no length), the segment's terms worked out once.
    const Point2 a = points[i];
    const core::Vector2 ab = points[j] - a;
    const double len2 = core::magnitude2(ab);
    for (std::size_t k = i + 1; k < j; ++k) {
      const double d = len2 <= 0.0 ? core::distance(points[k], a)
                                   : core::distance(points[k], a + ab * std::clamp(core::dot(points[k] - a, ab) / len2, 0.0, 1.0));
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
    const TriangleBox box = box_of(a, b, c);
    triangles_.push_back({.box_lo = box.lo, .box_hi = box.hi, .a = a, .b = b, .c = c,
                          .depth_a = view_depth(frame, t[0]), .depth_b = view_depth(frame, t[1]),
                          .depth_c = view_depth(frame, t[2])});
  }
  double lowest = kInf;
  double highest = -kInf;
  double largest = 0.0;
  for (const ProjectedTriangle& t : triangles_) {
    if (!finite_triangle(t)) continue;
    for (const double d : {t.depth_a, t.depth_b, t.depth_c}) {
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
      largest = std::max(largest, std::fabs(d));
    }
  }
  // The weights are at least -1e-9 each and sum to 1 within a few units in
  // the last place, so an interpolated depth lies no more than 3e-9 of the
  // triangle's depth range and a few ulps of its largest depth below its
  // nearest corner; the margin allows three times that. Only the binned
  // (finite) triangles are skipped by it.
  depth_margin_ = kDepthRangeMargin * (highest - lowest) + kDepthRoundingMargin * largest;
  if (!std::isfinite(depth_margin_)) depth_margin_ = kInf;
  grid_ = build_grid(triangles_);
  if (section_offset) outline_ = trace_cut_outline(triangles, frame, *section_offset, tol);
}

bool OcclusionModel::is_point_hidden(double x, double y, double depth) const {
  HiddenHint hint;
  return is_point_hidden(x, y, depth, hint);
}

bool OcclusionModel::is_point_hidden(double x, double y, double depth, HiddenHint& hint) const {
  // The same expression as every triangle's depth test.
  const double threshold = depth - depth_tolerance_;
  if (hint.triangle && triangle_hides(triangles_[*hint.triangle], x, y, threshold)) return true;
  if (grid_.columns > 0 && grid_.x0 <= x && x <= grid_.x1 && grid_.y0 <= y && y <= grid_.y1) {
    const std::size_t cell = grid_.row_of(y) * grid_.columns + grid_.column_of(x);
    for (std::uint64_t k = grid_.starts[cell]; k < grid_.starts[cell + 1]; ++k) {
      const OcclusionGrid::Entry& e = grid_.entries[k];
      // This and every later triangle lie deeper than the point.
      if (!(threshold > e.min_depth - depth_margin_)) break;
      if (triangle_hides(triangles_[e.triangle], x, y, threshold)) {
        hint.triangle = e.triangle;
        return true;
      }
    }
  }
  for (const std::uint64_t i : grid_.loose) {
    if (triangle_hides(triangles_[i], x, y, threshold)) {
      hint.triangle = i;
      return true;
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
