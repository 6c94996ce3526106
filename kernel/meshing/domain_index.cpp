#include "kernel/meshing/domain_index.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/mesh/point_in_polygon.hpp"

namespace lv::meshing {
namespace {

// Below this many chunks a full scan is as quick as the grid's walk. An
// index made for a grid's points is built whatever the count: most of those
// points lie in clear cells, which answer without a walk or a scan.
constexpr std::size_t kLeastIndexedChunks = 4;
constexpr double kCellsPerChunk = 2.0;
constexpr std::uint32_t kMaxCellsPerSide = 1024;
// Cells are never narrower than this many margins.
constexpr double kLeastCellMargins = 8.0;
// A bound, relative to the largest coordinate of the grid, on how far the
// rounding of the grid walk lets it stray from the ray.
constexpr double kWalkRounding = 1e-9;
using lv::core::kInf;
// Loop coordinates up to this magnitude keep every product of the ray test
// finite.
constexpr double kLargestKeptCoordinate = 1e100;

// The cell of grid coordinate g = (x - origin) / size, clamped to the grid.
[[gnu::always_inline]] inline std::uint32_t cell_at(double g, std::uint32_t count) {
  const double f = std::floor(g);
  if (!(f > 0.0)) return 0;
  if (f >= static_cast<double>(count - 1)) return count - 1;
  return static_cast<std::uint32_t>(f);
}

std::uint32_t cell_of(double x, double origin, double size, std::uint32_t count) {
  return cell_at((x - origin) / size, count);
}

}  // namespace

DomainIndex::DomainIndex(const BoundaryLoops& domain) : DomainIndex(domain, 0, 0) {}

DomainIndex::DomainIndex(const BoundaryLoops& domain, std::size_t grid_rows, std::size_t grid_columns)
    : domain_(domain), chunks_(domain.chunks()), points_(domain.chunk_points()) {
  const bool for_grid = grid_rows > 0 && grid_columns > 0;
  if (chunks_.size() < kLeastIndexedChunks && !for_grid) return;
  double ulo = kInf, uhi = -kInf, vlo = kInf, vhi = -kInf;
  for (std::uint32_t k = 0; k < chunks_.size(); ++k) {
    const LoopChunk& ch = chunks_[k];
    const double a = ch.umin - kLoopChunkMargin, b = ch.umax + kLoopChunkMargin;
    const double c = ch.vmin - kLoopChunkMargin, d = ch.vmax + kLoopChunkMargin;
    if (!(std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d))) {
      unboxed_.push_back(k);
      continue;
    }
    ulo = std::min(ulo, a);
    uhi = std::max(uhi, b);
    vlo = std::min(vlo, c);
    vhi = std::max(vhi, d);
  }
  const double wu = uhi - ulo, wv = vhi - vlo;
  if (!(std::isfinite(wu) && std::isfinite(wv) && wu > 0.0 && wv > 0.0)) return;
  const double least = kLeastCellMargins * kLoopChunkMargin;
  const double cells = kCellsPerChunk * static_cast<double>(chunks_.size());
  const auto side = [&](double want, double width) {
    const double most = std::min(static_cast<double>(kMaxCellsPerSide), std::floor(width / least));
    return lv::core::saturating_cast<std::uint32_t>(std::clamp(std::ceil(want), 1.0, std::max(1.0, most)));
  };
  // A grid's points ask for cells of about kGridPointsPerCellSide of its
  // rows and columns each, where the chunks ask for fewer.
  const auto grid_cells = [](std::size_t points) {
    return std::ceil(static_cast<double>(points) / static_cast<double>(kGridPointsPerCellSide));
  };
  nu_ = side(std::max(std::sqrt(cells * wu / wv), grid_cells(grid_rows)), wu);
  nv_ = side(std::max(cells / nu_, grid_cells(grid_columns)), wv);
  if (nu_ * nv_ == 1) return;
  u0_ = ulo;
  v0_ = vlo;
  cu_ = wu / nu_;
  cv_ = wv / nv_;
  // Each chunk goes into every cell that the box of one of its segments,
  // grown by the margin and once more by the pad, overlaps: a ray can only
  // count a segment, or lie on it, within rounding of the segment, so the
  // cells the walk visits there hold the chunk. The walk below visits cells
  // within rounding distance (far below the pad's second term) of every
  // point of the ray, and the box test admits ray points up to one margin
  // behind the query point, inside the query's own cell's reach by the pad's
  // first term. Filed by its segments rather than its box, a chunk that
  // turns a corner of the domain (a face's side and top in one chunk)
  // leaves the cells inside the corner clear. A chunk with a point that is
  // not finite, or with no segment, is filed by its box.
  const double scale = std::max({std::fabs(ulo), std::fabs(uhi), std::fabs(vlo), std::fabs(vhi), wu, wv});
  const double pad = 2.0 * kLoopChunkMargin + kWalkRounding * scale;
  const auto cells_of_box = [&](double umin, double umax, double vmin, double vmax, auto&& file) {
    const std::uint32_t i0 = cell_of(umin - kLoopChunkMargin - pad, u0_, cu_, nu_);
    const std::uint32_t i1 = cell_of(umax + kLoopChunkMargin + pad, u0_, cu_, nu_);
    const std::uint32_t j0 = cell_of(vmin - kLoopChunkMargin - pad, v0_, cv_, nv_);
    const std::uint32_t j1 = cell_of(vmax + kLoopChunkMargin + pad, v0_, cv_, nv_);
    for (std::uint32_t j = j0; j <= j1; ++j) {
      for (std::uint32_t i = i0; i <= i1; ++i) file(std::size_t{j} * nu_ + i);
    }
  };
  const auto cells_of_chunk = [&](std::uint32_t k, auto&& file) {
    const LoopChunk& ch = chunks_[k];
    const auto points = points_.of(k);
    const std::size_t segments = ch.end - ch.first;
    bool finite = segments > 0;
    for (std::size_t m = 0; finite && m <= segments; ++m) {
      finite = std::isfinite(points.u[m]) && std::isfinite(points.v[m]);
    }
    if (!finite) {
      cells_of_box(ch.umin, ch.umax, ch.vmin, ch.vmax, file);
      return;
    }
    for (std::size_t m = 0; m < segments; ++m) {
      cells_of_box(std::min(points.u[m], points.u[m + 1]), std::max(points.u[m], points.u[m + 1]),
                   std::min(points.v[m], points.v[m + 1]), std::max(points.v[m], points.v[m + 1]), file);
    }
  };
  const std::size_t cell_count = std::size_t{nu_} * nv_;
  cell_start_.assign(cell_count + 1, 0);
  // The chunk last filed in each cell: neighbouring segments share cells.
  std::vector<std::uint32_t> filed(cell_count);
  std::size_t u_next = 0;
  for (int fill = 0; fill < 2; ++fill) {
    std::vector<std::uint32_t> cursor;
    if (fill == 1) {
      for (std::size_t k = 0; k < cell_count; ++k) cell_start_[k + 1] += cell_start_[k];
      cell_chunks_.resize(cell_start_[cell_count]);
      cursor.assign(cell_start_.begin(), cell_start_.end() - 1);
    }
    std::fill(filed.begin(), filed.end(), std::numeric_limits<std::uint32_t>::max());
    u_next = 0;
    for (std::uint32_t k = 0; k < chunks_.size(); ++k) {
      if (u_next < unboxed_.size() && unboxed_[u_next] == k) {
        ++u_next;
        continue;
      }
      cells_of_chunk(k, [&](std::size_t cell) {
        if (filed[cell] == k) return;
        filed[cell] = k;
        if (fill == 0) {
          ++cell_start_[cell + 1];
        } else {
          cell_chunks_[cursor[cell]++] = k;
        }
      });
    }
  }
}

// A loop point that is not finite (or so large that the ray test's products
// could overflow) drops its edges from every count and leaves the loop open;
// about an open loop the count depends on the ray, so then no cell keeps an
// answer. Asked once per scratch, and only when a query meets a clear cell.
bool DomainIndex::loops_closed() const {
  if (!unboxed_.empty()) return false;
  for (std::uint32_t k = 0; k < chunks_.size(); ++k) {
    const auto points = points_.of(k);
    for (std::size_t m = 0; m <= chunks_[k].end - chunks_[k].first; ++m) {
      if (!(std::fabs(points.u[m]) <= kLargestKeptCoordinate && std::fabs(points.v[m]) <= kLargestKeptCoordinate)) {
        return false;
      }
    }
  }
  return true;
}

DomainPlace DomainIndex::scan_all(double u, double v) const { return loops_place_point(domain_, u, v); }

[[gnu::always_inline]] inline std::optional<DomainIndex::GridPlace> DomainIndex::grid_place(double u, double v) const {
  if (nu_ * nv_ == 1 || !(std::isfinite(u) && std::isfinite(v))) return std::nullopt;
  const double du = (u - u0_) / cu_, dv = (v - v0_) / cv_;
  if (!(du >= 0.0 && du <= nu_ && dv >= 0.0 && dv <= nv_)) return std::nullopt;
  return GridPlace{cell_at(du, nu_), cell_at(dv, nv_)};
}

[[gnu::always_inline]] inline std::uint8_t* DomainIndex::clear_cell(GridPlace place, Scratch& scratch) const {
  const std::size_t cell = std::size_t{place.j} * nu_ + place.i;
  if (cell_start_[cell] != cell_start_[cell + 1]) return nullptr;
  if (scratch.index != this || scratch.clear_cells.size() != std::size_t{nu_} * nv_) {
    scratch.index = this;
    scratch.loops_closed = loops_closed();
    scratch.clear_cells.assign(scratch.loops_closed ? std::size_t{nu_} * nv_ : 0, kUnknownCell);
  }
  return scratch.loops_closed ? &scratch.clear_cells[cell] : nullptr;
}

bool DomainIndex::contains(double u, double v, Scratch& scratch) const {
  return answer(u, v, nullptr, scratch) == DomainPlace::Inside;
}

bool DomainIndex::contains_hashed(double u, double v, double hu, double hv, Scratch& scratch) const {
  const std::array<double, 2> hashes{hu, hv};
  return answer(u, v, &hashes, scratch) == DomainPlace::Inside;
}

DomainPlace DomainIndex::place(double u, double v, Scratch& scratch) const { return answer(u, v, nullptr, scratch); }

DomainPlace DomainIndex::answer(double u, double v, const std::array<double, 2>* hashes, Scratch& scratch) const {
  if (u < domain_.uv_min.x || u > domain_.uv_max.x || v < domain_.uv_min.y || v > domain_.uv_max.y) {
    return DomainPlace::Outside;
  }
  const auto place = grid_place(u, v);
  if (!place) return scan_all(u, v);
  std::uint8_t* const known = clear_cell(*place, scratch);
  if (known && *known != kUnknownCell) return *known == kInsideCell ? DomainPlace::Inside : DomainPlace::Outside;
  const auto ray = [&] {
    if (!hashes) return inside_ray(u, v);
    const lv::core::Vector2 d = lv::mesh::hashed_ray_direction_of_hashes((*hashes)[0], (*hashes)[1]);
    return InsideRay{u, v, d.x, d.y};
  };
  const DomainPlace found = walk(ray(), *place, scratch);
  if (known) *known = found == DomainPlace::Inside ? kInsideCell : kOutsideCell;
  return found;
}

DomainPlace DomainIndex::walk(const InsideRay& ray, GridPlace place, Scratch& scratch) const {
  const double u = ray.u, v = ray.v, c = ray.c, s = ray.s;

  if (scratch.seen.size() != chunks_.size()) {
    scratch.seen.assign(chunks_.size(), 0);
    scratch.query = 0;
  }
  if (++scratch.query == 0) {
    std::fill(scratch.seen.begin(), scratch.seen.end(), 0);
    scratch.query = 1;
  }
  // Each chunk met for the first time goes through the per-chunk step at
  // once; a chunk on the loop ends the query.
  long long winding = 0;
  bool on_loop = false;
  const auto visit = [&](std::uint32_t k) {
    if (scratch.seen[k] == scratch.query) return;
    scratch.seen[k] = scratch.query;
    const LoopChunk& chunk = chunks_[k];
    if (!ray_may_meet_chunk(chunk, ray)) return;
    const auto points = points_.of(k);
    const ChunkCrossings count = count_chunk_crossings(points.u, points.v, chunk.end - chunk.first, ray);
    on_loop = on_loop || count.on_loop;
    winding += count.winding;
  };
  for (const std::uint32_t k : unboxed_) visit(k);
  if (on_loop) return DomainPlace::OnLoop;

  // Walk the cells that the ray crosses, from the query's cell outwards.
  std::uint32_t i = place.i;
  std::uint32_t j = place.j;
  const int step_i = c > 0.0 ? 1 : -1;
  const int step_j = s > 0.0 ? 1 : -1;
  const double ac = std::fabs(c), as = std::fabs(s);
  double next_u = ac > 0.0 ? ((u0_ + (i + (c > 0.0 ? 1 : 0)) * cu_) - u) / c : kInf;
  double next_v = as > 0.0 ? ((v0_ + (j + (s > 0.0 ? 1 : 0)) * cv_) - v) / s : kInf;
  const double delta_u = ac > 0.0 ? cu_ / ac : kInf;
  const double delta_v = as > 0.0 ? cv_ / as : kInf;
  const std::size_t most_steps = std::size_t{nu_} + nv_ + 2;
  for (std::size_t steps = 0;; ++steps) {
    if (steps > most_steps) return scan_all(u, v);
    const std::size_t cell = std::size_t{j} * nu_ + i;
    for (std::uint32_t e = cell_start_[cell]; e < cell_start_[cell + 1]; ++e) visit(cell_chunks_[e]);
    // The full scan meets the same chunk and answers "on a loop" too.
    if (on_loop) return DomainPlace::OnLoop;
    if (next_u < next_v) {
      if ((step_i < 0 && i == 0) || (step_i > 0 && i + 1 == nu_)) break;
      i = static_cast<std::uint32_t>(static_cast<int>(i) + step_i);
      next_u += delta_u;
    } else {
      if (!(next_v < kInf)) break;
      if ((step_j < 0 && j == 0) || (step_j > 0 && j + 1 == nv_)) break;
      j = static_cast<std::uint32_t>(static_cast<int>(j) + step_j);
      next_v += delta_v;
    }
  }
  return winding > 0 ? DomainPlace::Inside : DomainPlace::Outside;
}

}  // namespace lv::meshing
