#include "kernel/boolean/loop_box_index.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "kernel/core/numeric.hpp"

namespace lv::boolean {

namespace {

// A loop's box is entered grown by this much plus kEntryPadShare of its
// size on every side. The end pass accepts a loop up to its distance plus
// 1e-9 of the coordinates' sizes from the box, the on-segment pass up to
// twice its nearness (at most 4e-6) plus 1e-14 of them: with distances up
// to half the pad, both stay well inside.
constexpr double kEntryPad = 1e-3;
constexpr double kEntryPadShare = 1e-8;
constexpr double kMaxAskedDistance = kEntryPad / 2.0;
// A loop over more cells than this is in every answer (a face's outer
// boundary round hundreds of holes).
constexpr std::int64_t kMaxLoopCells = 64;
// The grid has cells of twice the median loop's grown size, doubled until
// there are at most kCellsPerLoop cells per loop (and kMinGridCells at
// least) over the loops' box. A coordinate beyond the box is clamped to the
// border cell: clamping keeps the order of coordinates, so a point within a
// grown box still falls into one of its cells.
constexpr std::size_t kCellsPerLoop = 4;
constexpr std::size_t kMinGridCells = 64;
constexpr double kMinGridCell = 1e-6;

double box_corner_size(core::Point3 p) { return std::max(std::max(std::abs(p.x), std::abs(p.y)), std::abs(p.z)); }

double entered_pad(const PolylineSummary& box) {
  return kEntryPad + kEntryPadShare * std::max(box_corner_size(box.lo), box_corner_size(box.hi));
}

bool reach_has_box(const LoopReach& reach) { return reach.bounded && !reach.box.empty && reach.box.boxed; }

void insert_loop_sorted(std::vector<std::uint32_t>& list, std::uint32_t loop) {
  const auto it = std::lower_bound(list.begin(), list.end(), loop);
  if (it == list.end() || *it != loop) list.insert(it, loop);
}

void erase_loop_sorted(std::vector<std::uint32_t>& list, std::uint32_t loop) {
  const auto it = std::lower_bound(list.begin(), list.end(), loop);
  if (it != list.end() && *it == loop) list.erase(it);
}

}  // namespace

struct LoopBoxIndex::Grid {
  // How a loop is entered: not at all (no point), in every answer (no box:
  // unbounded, a coordinate not finite, or more than kMaxLoopCells cells), or
  // in the cells lo .. hi.
  enum class EntryKind : std::uint8_t { None, Always, Cells };

  struct Entry {
    EntryKind kind = EntryKind::None;
    std::array<std::int32_t, 3> lo{};
    std::array<std::int32_t, 3> hi{};
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  core::Point3 origin;
  double cell = 1.0;
  std::array<std::int32_t, 3> dims{1, 1, 1};
  std::vector<Entry> entries;
  // Loops in every answer, ascending.
  std::vector<std::uint32_t> always;
  // Per cell (x fastest), the loops entered there, ascending.
  std::vector<std::vector<std::uint32_t>> cells;

  [[nodiscard]] std::int32_t cell_of(double x, std::size_t axis) const {
    const double c = std::floor((x - origin[axis]) / cell);
    return core::saturating_cast<std::int32_t>(std::clamp(c, 0.0, static_cast<double>(dims[axis] - 1)));
  }
  [[nodiscard]] std::size_t at(std::int32_t x, std::int32_t y, std::int32_t z) const {
    return (static_cast<std::size_t>(z) * static_cast<std::size_t>(dims[1]) + static_cast<std::size_t>(y)) *
               static_cast<std::size_t>(dims[0]) +
           static_cast<std::size_t>(x);
  }

  [[nodiscard]] Entry entry_of(const LoopReach& reach) const {
    Entry e;
    if (!reach.bounded || (!reach.box.empty && !reach.box.boxed)) {
      e.kind = EntryKind::Always;
      return e;
    }
    if (reach.box.empty) return e;
    const double pad = entered_pad(reach.box);
    std::int64_t count = 1;
    for (std::size_t a = 0; a < 3; ++a) {
      e.lo[a] = cell_of(reach.box.lo[a] - pad, a);
      e.hi[a] = cell_of(reach.box.hi[a] + pad, a);
      count *= std::int64_t{e.hi[a]} - std::int64_t{e.lo[a]} + 1;
    }
    if (count > kMaxLoopCells) {
      e = Entry{};
      e.kind = EntryKind::Always;
      return e;
    }
    e.kind = EntryKind::Cells;
    return e;
  }

  template <class F>
  void each_cell(const Entry& e, F&& f) {
    for (std::int32_t z = e.lo[2]; z <= e.hi[2]; ++z) {
      for (std::int32_t y = e.lo[1]; y <= e.hi[1]; ++y) {
        for (std::int32_t x = e.lo[0]; x <= e.hi[0]; ++x) f(cells[at(x, y, z)]);
      }
    }
  }

  void enter(std::uint32_t loop, const Entry& e) {
    if (e.kind == EntryKind::Always) insert_loop_sorted(always, loop);
    if (e.kind == EntryKind::Cells) each_cell(e, [&](std::vector<std::uint32_t>& c) { insert_loop_sorted(c, loop); });
  }

  void leave(std::uint32_t loop, const Entry& e) {
    if (e.kind == EntryKind::Always) erase_loop_sorted(always, loop);
    if (e.kind == EntryKind::Cells) each_cell(e, [&](std::vector<std::uint32_t>& c) { erase_loop_sorted(c, loop); });
  }

  void fill(const PolygonFaceLoops& loops) {
    while (entries.size() > loops.size()) {
      leave(static_cast<std::uint32_t>(entries.size() - 1), entries.back());
      entries.pop_back();
    }
    while (entries.size() < loops.size()) {
      const auto l = static_cast<std::uint32_t>(entries.size());
      const Entry e = entry_of(loops[l].reach);
      entries.push_back(e);
      enter(l, e);
    }
  }

  void build(const PolygonFaceLoops& loops, double fixed_cell) {
    std::vector<double> sizes;
    core::Point3 lo{0, 0, 0};
    core::Point3 hi{0, 0, 0};
    for (const auto& loop : loops) {
      if (!reach_has_box(loop.reach)) continue;
      const PolylineSummary& b = loop.reach.box;
      const double pad = entered_pad(b);
      sizes.push_back(std::max({b.hi.x - b.lo.x, b.hi.y - b.lo.y, b.hi.z - b.lo.z}) + 2.0 * pad);
      const bool first = sizes.size() == 1;
      lo = first ? b.lo : core::Point3{std::min(lo.x, b.lo.x), std::min(lo.y, b.lo.y), std::min(lo.z, b.lo.z)};
      hi = first ? b.hi : core::Point3{std::max(hi.x, b.hi.x), std::max(hi.y, b.hi.y), std::max(hi.z, b.hi.z)};
    }
    origin = lo;
    cell = 1.0;
    dims = {1, 1, 1};
    const core::Vector3 extent = hi - lo;
    if (!sizes.empty() && core::all_finite(extent)) {
      const auto middle = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
      std::nth_element(sizes.begin(), middle, sizes.end());
      cell = fixed_cell > 0.0 ? fixed_cell : std::max(2.0 * *middle, kMinGridCell);
      const double budget = static_cast<double>(std::max(kMinGridCells, kCellsPerLoop * loops.size()));
      // Sizes beyond the doubles' range leave one cell: the answers stay
      // supersets whatever the grid, only their size depends on it.
      for (int round = 0; round < 64 && std::isfinite(cell); ++round, cell *= 2.0) {
        double count = 1.0;
        for (std::size_t a = 0; a < 3; ++a) count *= std::floor(extent[a] / cell) + 1.0;
        if (count <= budget) break;
      }
      if (std::isfinite(cell)) {
        for (std::size_t a = 0; a < 3; ++a) {
          dims[a] = core::saturating_cast<std::int32_t>(std::floor(extent[a] / cell) + 1.0);
        }
      } else {
        cell = 1.0;
      }
      if (static_cast<double>(dims[0]) * dims[1] * dims[2] > budget) dims = {1, 1, 1};
    }
    entries.clear();
    always.clear();
    cells.assign(static_cast<std::size_t>(dims[0]) * static_cast<std::size_t>(dims[1]) *
                     static_cast<std::size_t>(dims[2]),
                 {});
    fill(loops);
  }
};

LoopBoxIndex::LoopBoxIndex(std::size_t faces, std::size_t min_loops, std::size_t walks, double cell)
    : grids_(faces), walked_(faces, 0), min_loops_(min_loops), walks_(walks), fixed_cell_(cell) {}

LoopBoxIndex::~LoopBoxIndex() = default;
LoopBoxIndex::LoopBoxIndex(LoopBoxIndex&&) noexcept = default;
LoopBoxIndex& LoopBoxIndex::operator=(LoopBoxIndex&&) noexcept = default;

bool LoopBoxIndex::indexed(std::size_t face) const noexcept { return face < grids_.size() && grids_[face]; }

bool LoopBoxIndex::entered_as_reaches(const PolygonFaceLoops& loops, std::size_t face) const {
  if (!indexed(face)) return true;
  const Grid& grid = *grids_[face];
  if (grid.entries.size() != loops.size()) return false;
  for (std::size_t l = 0; l < loops.size(); ++l) {
    if (!(grid.entry_of(loops[l].reach) == grid.entries[l])) return false;
  }
  return true;
}

std::optional<std::span<const std::uint32_t>> LoopBoxIndex::candidates(const PolygonFaceLoops& loops,
                                                                       std::size_t face, core::Point3 p,
                                                                       double distance) {
  if (face >= grids_.size() || loops.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  if (!core::all_finite(p) || !(std::abs(distance) <= kMaxAskedDistance)) return std::nullopt;
  if (!grids_[face]) {
    if (loops.size() < min_loops_) return std::nullopt;
    // The walk about to be taken counts: a face is indexed on the question
    // that brings its walks to `walks_` of its present size.
    walked_[face] += loops.size();
    if (walked_[face] < static_cast<std::uint64_t>(walks_) * loops.size()) return std::nullopt;
    grids_[face] = std::make_unique<Grid>();
    grids_[face]->build(loops, fixed_cell_);
  } else if (grids_[face]->entries.size() != loops.size()) {
    // A change the index was not told of: the face is entered afresh.
    grids_[face]->build(loops, fixed_cell_);
  }
  const Grid& grid = *grids_[face];
  const std::vector<std::uint32_t>& cell =
      grid.cells[grid.at(grid.cell_of(p.x, 0), grid.cell_of(p.y, 1), grid.cell_of(p.z, 2))];
  if (cell.empty()) return std::span<const std::uint32_t>(grid.always);
  if (grid.always.empty()) return std::span<const std::uint32_t>(cell);
  answer_.clear();
  std::merge(grid.always.begin(), grid.always.end(), cell.begin(), cell.end(), std::back_inserter(answer_));
  return std::span<const std::uint32_t>(answer_);
}

void LoopBoxIndex::refresh(const PolygonFaceLoops& loops, std::size_t face, std::size_t loop) {
  if (!indexed(face)) return;
  Grid& grid = *grids_[face];
  if (loop >= loops.size() || loop >= grid.entries.size()) return;
  const Grid::Entry e = grid.entry_of(loops[loop].reach);
  if (e == grid.entries[loop]) return;
  const auto l = static_cast<std::uint32_t>(loop);
  grid.leave(l, grid.entries[loop]);
  grid.enter(l, e);
  grid.entries[loop] = e;
}

void LoopBoxIndex::resize(const PolygonFaceLoops& loops, std::size_t face) {
  if (indexed(face)) grids_[face]->fill(loops);
}

}  // namespace lv::boolean
