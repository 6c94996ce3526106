#include "kernel/adapter/vote_index.hpp"

#include <algorithm>
#include <limits>

#include "kernel/core/numeric.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

// Room for the rounding of ray_crosses, in units of the double epsilon:
// generous against the few roundings each of its products and quotients
// takes (what a triangle's room must cover is worked out where the grids
// are made).
constexpr double kRoundingRoom = 64.0;
// Cells of a grid per triangle it holds (a ray then meets a few triangles
// besides those it crosses); a side at most this long
// and the whole at most kMaxCells.
constexpr double kCellsPerTriangle = 4.0;
constexpr std::size_t kMaxSide = 4096;
constexpr std::size_t kMaxCells = std::size_t{1} << 22;
// A triangle whose room covers more than this share of the cells is tested
// from every cell instead of being listed in each.
constexpr double kEverywhereShare = 0.25;
// A grid whose lists would hold more than this many entries per triangle is
// not made: that direction tests every triangle.
constexpr std::size_t kMaxEntriesPerTriangle = 64;

// The column or row of coordinate x: floor((x - origin) / cell), clamped to
// [0, count - 1]. Monotone in x, so a point between two coordinates lands
// between their cells.
std::size_t cell_of(double x, double origin, double cell, std::size_t count) {
  return std::min(core::saturating_cast<std::size_t>((x - origin) / cell), count - 1);
}

}  // namespace

VoteIndex::VoteIndex(std::span<const BoundaryTriangle> triangles, std::size_t rays)
    : triangles_(triangles.begin(), triangles.end()) {
  if (triangles_.empty() || triangles_.size() >= std::numeric_limits<std::uint32_t>::max()) return;
  constexpr double inf = std::numeric_limits<double>::infinity();
  Point3 lo{inf, inf, inf};
  Point3 hi{-inf, -inf, -inf};
  for (const BoundaryTriangle& t : triangles_) {
    for (const Point3& c : t) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (!std::isfinite(c[k])) return;  // the plain loop answers for every point
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
  }
  const double diagonal = core::distance(lo, hi);
  if (!(diagonal > 0.0) || !std::isfinite(diagonal)) return;
  double largest = 0.0;
  for (std::size_t k = 0; k < 3; ++k) {
    region_min_[k] = lo[k] - diagonal;
    region_max_[k] = hi[k] + diagonal;
    largest = std::max({largest, std::fabs(region_min_[k]), std::fabs(region_max_[k])});
  }
  // From a point of the region, the distance to a corner and the size of
  // any coordinate are bounded by these.
  const double reach = 3.0 * diagonal;
  const double magnitude = 2.0 * largest;
  const std::size_t n = std::min(rays, kMaxVoteRays);
  grids_.resize(n);
  for (std::size_t r = 0; r < n; ++r) {
    const Vector3 d = kVoteDirections[r];
    Grid& g = grids_[r];
    // Two directions across the ray, from the axis it leans on least.
    std::size_t least = 0;
    for (std::size_t k = 1; k < 3; ++k) {
      if (std::fabs(d[k]) < std::fabs(d[least])) least = k;
    }
    Vector3 axis{};
    axis[least] = 1.0;
    g.across_u = core::normalize(core::cross(d, axis));
    g.across_v = core::normalize(core::cross(d, g.across_u));

    // Each triangle's box in the plane across the ray, grown by its room.
    // A test that passes says the point lies in the triangle to within its
    // barycentric roundings: about eps (reach + e) e / |det| each, e the
    // longer of the two edges from the first corner, a distance of that
    // times e across the ray. The projections themselves round by eps
    // times the coordinates, and the directions across are perpendicular to
    // the ray to within eps, which moves a point along the ray (at most the
    // reach) by that much across it.
    struct Box {
      std::uint32_t triangle;
      double u_lo, u_hi, v_lo, v_hi;
    };
    std::vector<Box> boxes;
    boxes.reserve(triangles_.size());
    double u_lo = inf, u_hi = -inf, v_lo = inf, v_hi = -inf;
    for (std::size_t i = 0; i < triangles_.size(); ++i) {
      const BoundaryTriangle& t = triangles_[i];
      const Vector3 e1 = t[1] - t[0];
      const Vector3 e2 = t[2] - t[0];
      // The determinant ray_crosses computes: below its threshold (or not a
      // number) the triangle is never crossed along this direction.
      const double det = core::dot(e1, core::cross(d, e2));
      if (!(std::fabs(det) >= kVoteDeterminant)) continue;
      const double e = std::max(core::magnitude(e1), core::magnitude(e2));
      const double room = kRoundingRoom * std::numeric_limits<double>::epsilon() *
                          ((reach + e) * e * e / std::fabs(det) + reach + magnitude);
      if (!std::isfinite(room)) continue;  // cannot happen for finite corners; left to the plain loop below
      Box b{static_cast<std::uint32_t>(i), inf, -inf, inf, -inf};
      for (const Point3& c : t) {
        const double u = core::dot(g.across_u, core::to_vector(c));
        const double v = core::dot(g.across_v, core::to_vector(c));
        b.u_lo = std::min(b.u_lo, u);
        b.u_hi = std::max(b.u_hi, u);
        b.v_lo = std::min(b.v_lo, v);
        b.v_hi = std::max(b.v_hi, v);
      }
      b.u_lo -= room;
      b.u_hi += room;
      b.v_lo -= room;
      b.v_hi += room;
      u_lo = std::min(u_lo, b.u_lo);
      u_hi = std::max(u_hi, b.u_hi);
      v_lo = std::min(v_lo, b.v_lo);
      v_hi = std::max(v_hi, b.v_hi);
      boxes.push_back(b);
    }
    if (boxes.empty()) {
      // Nothing can be crossed along this direction: one empty cell.
      g.cell = 1.0;
      g.columns = g.rows = 1;
      g.starts = {0, 0};
      continue;
    }
    const double width = u_hi - u_lo;
    const double height = v_hi - v_lo;
    const double count = static_cast<double>(boxes.size());
    double cell = std::sqrt(width * height / (kCellsPerTriangle * count));
    if (!(cell > 0.0)) cell = std::max(width, height) / count;
    if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
    const auto side = [&](double extent) {
      return std::clamp<std::size_t>(core::saturating_cast<std::size_t>(std::ceil(extent / cell)), 1, kMaxSide);
    };
    std::size_t columns = side(width);
    std::size_t rows = side(height);
    while (columns * rows > kMaxCells) {
      cell *= 2.0;
      columns = side(width);
      rows = side(height);
    }
    g.u0 = u_lo;
    g.v0 = v_lo;
    g.cell = cell;
    g.columns = columns;
    g.rows = rows;
    const std::size_t cells = columns * rows;
    const auto span_of = [&](const Box& b) {
      return std::array<std::size_t, 4>{cell_of(b.u_lo, g.u0, cell, columns), cell_of(b.u_hi, g.u0, cell, columns),
                                        cell_of(b.v_lo, g.v0, cell, rows), cell_of(b.v_hi, g.v0, cell, rows)};
    };
    std::vector<std::uint32_t> counts(cells + 1, 0);
    std::size_t entries = 0;
    for (const Box& b : boxes) {
      const auto [i0, i1, j0, j1] = span_of(b);
      const std::size_t covered = (i1 - i0 + 1) * (j1 - j0 + 1);
      if (static_cast<double>(covered) > kEverywhereShare * static_cast<double>(cells) && covered > 1) {
        g.everywhere.push_back(b.triangle);
        continue;
      }
      entries += covered;
      for (std::size_t j = j0; j <= j1; ++j) {
        for (std::size_t i = i0; i <= i1; ++i) ++counts[j * columns + i];
      }
    }
    if (entries > kMaxEntriesPerTriangle * boxes.size()) {
      g = Grid{};  // this direction tests every triangle
      continue;
    }
    g.starts.assign(cells + 1, 0);
    for (std::size_t k = 0; k < cells; ++k) g.starts[k + 1] = g.starts[k] + counts[k];
    g.members.resize(entries);
    std::vector<std::uint32_t> fill(g.starts.begin(), g.starts.end() - 1);
    std::size_t next_everywhere = 0;
    for (const Box& b : boxes) {
      if (next_everywhere < g.everywhere.size() && g.everywhere[next_everywhere] == b.triangle) {
        ++next_everywhere;
        continue;
      }
      const auto [i0, i1, j0, j1] = span_of(b);
      for (std::size_t j = j0; j <= j1; ++j) {
        for (std::size_t i = i0; i <= i1; ++i) g.members[fill[j * columns + i]++] = b.triangle;
      }
    }
  }
}

bool VoteIndex::answers_for(const Point3& p) const {
  for (std::size_t k = 0; k < 3; ++k) {
    if (!(p[k] >= region_min_[k] && p[k] <= region_max_[k])) return false;
  }
  return true;
}

std::size_t VoteIndex::all_crossings(const Point3& p, std::size_t ray) const {
  const Vector3& d = kVoteDirections.at(ray);
  std::size_t hits = 0;
  for (const BoundaryTriangle& t : triangles_) hits += ray_crosses(t, p, d) ? 1 : 0;
  return hits;
}

std::size_t VoteIndex::crossings(const Point3& p, std::size_t ray) const {
  if (ray >= grids_.size() || grids_[ray].starts.empty() || !answers_for(p)) return all_crossings(p, ray);
  const Grid& g = grids_[ray];
  const Vector3& d = kVoteDirections[ray];
  const std::size_t i = cell_of(core::dot(g.across_u, core::to_vector(p)), g.u0, g.cell, g.columns);
  const std::size_t j = cell_of(core::dot(g.across_v, core::to_vector(p)), g.v0, g.cell, g.rows);
  const std::size_t k = j * g.columns + i;
  std::size_t hits = 0;
  for (std::uint32_t m = g.starts[k]; m < g.starts[k + 1]; ++m) hits += ray_crosses(triangles_[g.members[m]], p, d) ? 1 : 0;
  for (const std::uint32_t t : g.everywhere) hits += ray_crosses(triangles_[t], p, d) ? 1 : 0;
  return hits;
}

bool VoteIndex::inside(const Point3& p, std::size_t rays) const {
  const std::size_t n = std::min(rays, kMaxVoteRays);
  if (triangles_.empty() || n == 0) return false;
  std::size_t votes = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (crossings(p, r) % 2 == 1) ++votes;
  }
  return 2 * votes > n;
}

}  // namespace lv::adapter
