#include "kernel/boolean/vertex_pool.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kernel/core/numeric.hpp"

namespace lv::boolean {

namespace {

// Cell coordinates are clamped so that a neighbour's stays in range;
// clamping keeps their order, so two points within one cell of each other
// stay within one cell.
constexpr std::int64_t kCellLimit = std::int64_t{1} << 62;
// Below this tolerance the squares of the distance underflow: a distance
// of zero may stand for points many tolerances apart, so the list is
// scanned.
constexpr double kMinCellTolerance = 1e-100;

}  // namespace

PointPool::PointPool(double tol)
    : tol_(tol), cell_(2.0 * tol), celled_(tol >= kMinCellTolerance && std::isfinite(2.0 * tol)) {}

std::size_t PointPool::index_near(core::Point3 p) {
  if (const auto found = find(p)) return *found;
  return add(p);
}

std::size_t PointPool::CellHash::operator()(const Cell& c) const noexcept {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ULL ^
                                  static_cast<std::uint64_t>(c.y) * 0xC2B2AE3D27D4EB4FULL ^
                                  static_cast<std::uint64_t>(c.z));
}

std::int64_t PointPool::coordinate(double x) const {
  return std::clamp(core::saturating_cast<std::int64_t>(std::floor(x / cell_)), -kCellLimit, kCellLimit);
}

PointPool::Cell PointPool::cell_of(core::Point3 p) const { return {coordinate(p.x), coordinate(p.y), coordinate(p.z)}; }

// Calls visit with the list of each cell within one of p's, in a fixed
// order (p finite, the pool celled).
template <class Visit>
void PointPool::visit_neighbour_cells(core::Point3 p, Visit&& visit) const {
  const Cell c = cell_of(p);
  for (std::int64_t dx = -1; dx <= 1; ++dx) {
    for (std::int64_t dy = -1; dy <= 1; ++dy) {
      for (std::int64_t dz = -1; dz <= 1; ++dz) {
        const auto it = cells_.find(Cell{c.x + dx, c.y + dy, c.z + dz});
        if (it != cells_.end()) visit(it->second);
      }
    }
  }
}

std::optional<std::size_t> PointPool::find(core::Point3 p) const {
  if (!celled_) {
    for (std::size_t i = 0; i < points_.size(); ++i) {
      if (core::distance(points_[i], p) < tol_) return i;
    }
    return std::nullopt;
  }
  if (!core::all_finite(p)) return std::nullopt;
  // A point whose distance comes out below tol lies less than tol (but for
  // the distance's rounding) from p along each axis, so less than half a
  // cell: in p's cell or a neighbour.
  std::optional<std::size_t> best;
  visit_neighbour_cells(p, [&](const std::vector<std::size_t>& cell) {
    // A cell lists its points in the order they came.
    for (const std::size_t i : cell) {
      if (best && i >= *best) break;
      if (core::distance(points_[i], p) < tol_) {
        best = i;
        break;
      }
    }
  });
  return best;
}

std::optional<std::size_t> PointPool::find_nearest(core::Point3 p) const {
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  const auto consider = [&](std::size_t i) {
    const double d = core::distance(points_[i], p);
    if (!(d < tol_)) return;
    if (!best || core::total_order_less(d, best_distance) || (d == best_distance && i < *best)) {
      best = i;
      best_distance = d;
    }
  };
  if (!celled_) {
    for (std::size_t i = 0; i < points_.size(); ++i) consider(i);
    return best;
  }
  if (!core::all_finite(p)) return std::nullopt;
  visit_neighbour_cells(p, [&](const std::vector<std::size_t>& cell) {
    for (const std::size_t i : cell) consider(i);
  });
  return best;
}

std::size_t PointPool::add(core::Point3 p) {
  points_.push_back(p);
  const std::size_t i = points_.size() - 1;
  if (celled_ && core::all_finite(p)) cells_[cell_of(p)].push_back(i);
  return i;
}

std::size_t VertexPool::index_of(const topology::Vertex& v) {
  const core::Point3 p = v.point();
  if (const auto found = points_.find(p)) return *found;
  points_.add(p);
  vertices_.push_back(v);
  return vertices_.size() - 1;
}

std::size_t VertexPool::index_of_own(const topology::Vertex& v) {
  if (const auto it = own_.find(v.identity()); it != own_.end()) return it->second;
  points_.add(v.point());
  vertices_.push_back(v);
  own_.emplace(v.identity(), vertices_.size() - 1);
  return vertices_.size() - 1;
}

std::size_t VertexPool::index_nearest(core::Point3 p) {
  if (const auto found = points_.find_nearest(p)) return *found;
  points_.add(p);
  vertices_.emplace_back(p);
  return vertices_.size() - 1;
}

std::size_t VertexPool::index_near(core::Point3 p) {
  if (const auto found = points_.find(p)) return *found;
  points_.add(p);
  vertices_.emplace_back(p);
  return vertices_.size() - 1;
}

}  // namespace lv::boolean
