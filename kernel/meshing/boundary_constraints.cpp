#include "kernel/meshing/boundary_constraints.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kernel/core/numeric.hpp"

namespace lv::meshing {
namespace {

// Window by which the on-segment search widens the segment's box.
constexpr double kWindow = 2e-9;
// Largest distance of a vertex from a segment that still splits it.
constexpr double kOnSegment = 1e-9;
// Segments whose squared (u, v) length is at most this are never split.
constexpr double kShortSegment2 = 1e-6;

using OnSegment = std::vector<std::pair<double, CdtVertex>>;

// The on-segment test of one segment: its window (u in [lo, hi] with lo
// compared in the total order, as the snapshot is sorted, and v in
// [vlo, vhi]) and the distance test of a vertex in it.
struct SegmentTest {
  SnapshotVertex from, to;
  double du, dv, length2, lo, hi, vlo, vhi;

  SegmentTest(const SnapshotVertex& a, const SnapshotVertex& b)
      : from(a), to(b), du(b.u - a.u), dv(b.v - a.v), length2(du * du + dv * dv),
        lo(lv::core::fmin_skip_nan(a.u, b.u) - kWindow), hi(std::max(a.u, b.u) + kWindow),
        vlo(std::min(a.v, b.v) - kWindow), vhi(std::max(a.v, b.v) + kWindow) {}

  bool short_segment() const { return length2 <= kShortSegment2; }
  // The parameter along the segment of e when e lies on its open interior.
  std::optional<double> on_segment(const SnapshotVertex& e) const {
    if (!(vlo <= e.v && e.v <= vhi)) return std::nullopt;
    if (e.vertex == from.vertex || e.vertex == to.vertex) return std::nullopt;
    const double a = ((e.v - from.v) * dv + (e.u - from.u) * du) / length2;
    if (!(a > 0.0 && a < 1.0)) return std::nullopt;
    const double eu = e.u - (from.u + a * du), ev = e.v - (from.v + a * dv);
    if (!(std::sqrt(eu * eu + ev * ev) <= kOnSegment)) return std::nullopt;
    return a;
  }
};

// vertices_on_segment into `out` (cleared first), so that a caller joining
// many segments reuses one buffer.
void collect_on_segment(const VertexSnapshot& snapshot, const SnapshotVertex& from,
                        const SnapshotVertex& to, OnSegment& out) {
  out.clear();
  const SegmentTest test(from, to);
  const auto first = std::partition_point(
      snapshot.begin(), snapshot.end(),
      [&](const SnapshotVertex& e) { return lv::core::total_order_less(e.u, test.lo); });
  if (first == snapshot.end() || test.short_segment()) return;
  for (auto it = first; it != snapshot.end() && it->u <= test.hi; ++it) {
    if (const auto a = test.on_segment(*it)) out.emplace_back(*a, it->vertex);
  }
  if (out.size() > 1) {
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
      return lv::core::total_order_less(x.first, y.first);
    });
  }
}

// Every vertex of a triangulation bucketed in a grid over their box, so
// that the on-segment search of a short segment looks at the few cells its
// window covers instead of every vertex in its u range. Finds what
// collect_on_segment over vertex_snapshot(cdt) finds, in the same order:
// the snapshot's order is ascending u in the total order, equal u in handle
// order, so each cell holds its vertices in that order and found vertices
// are ordered by it, without sorting the whole snapshot first.
class SnapshotGrid {
 public:
  explicit SnapshotGrid(const ConstrainedTriangulation& cdt) {
    const CdtVertex count = cdt.vertex_count();
    if (count == 0) return;
    points_.reserve(count);
    for (CdtVertex h = 0; h < count; ++h) {
      const CdtPoint p = cdt.position(h);
      points_.push_back({h, p.u, p.v});
    }
    double u0 = points_.front().u, u1 = u0, v0 = points_.front().v, v1 = v0;
    for (const auto& e : points_) {
      u0 = std::min(u0, e.u);
      u1 = std::max(u1, e.u);
      v0 = std::min(v0, e.v);
      v1 = std::max(v1, e.v);
    }
    cells_ = CdtCellGrid::fit(u0, u1, v0, v1, points_.size());
    start_.assign(cells_.cell_count() + 1, 0);
    for (const auto& e : points_) ++start_[cells_.cell(e.u, e.v) + 1];
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    entries_.resize(points_.size());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (const auto& e : points_) entries_[fill[cells_.cell(e.u, e.v)]++] = e.vertex;
    for (std::size_t c = 0; c + 1 < start_.size(); ++c) {
      if (start_[c + 1] - start_[c] > 1) {
        std::sort(entries_.begin() + start_[c], entries_.begin() + start_[c + 1],
                  [&](CdtVertex x, CdtVertex y) { return snapshot_before(x, y); });
      }
    }
  }

  void collect(const SnapshotVertex& from, const SnapshotVertex& to, OnSegment& out) {
    out.clear();
    const SegmentTest test(from, to);
    if (points_.empty() || test.short_segment()) return;
    // Columns and rows do not decrease as u and v grow, so the window's
    // cells hold every vertex in the window.
    const std::uint32_t cu0 = cells_.column(test.lo), cu1 = cells_.column(test.hi);
    const std::uint32_t cv0 = cells_.row(test.vlo), cv1 = cells_.row(test.vhi);
    found_.clear();
    for (std::uint32_t r = cv0; r <= cv1; ++r) {
      for (std::uint32_t c = cu0; c <= cu1; ++c) {
        const std::size_t k = static_cast<std::size_t>(r) * cells_.nu + c;
        // A cell's entries ascend in u (in the total order), so those in the
        // u window are one run: the cells of a hole's outline hold dozens
        // of its points, of which a segment's window takes a few.
        const auto last = entries_.begin() + start_[k + 1];
        auto it = std::partition_point(entries_.begin() + start_[k], last, [&](CdtVertex h) {
          return lv::core::total_order_less(points_[h].u, test.lo);
        });
        for (; it != last && points_[*it].u <= test.hi; ++it) {
          if (const auto a = test.on_segment(points_[*it])) found_.emplace_back(*a, *it);
        }
      }
    }
    // Ascending by parameter, ties in snapshot order, as the scan gives.
    std::sort(found_.begin(), found_.end(), [&](const auto& x, const auto& y) {
      if (lv::core::total_order_less(x.first, y.first)) return true;
      if (lv::core::total_order_less(y.first, x.first)) return false;
      return snapshot_before(x.second, y.second);
    });
    for (const auto& [a, h] : found_) out.emplace_back(a, h);
  }

 private:
  // Whether vertex x comes before vertex y in vertex_snapshot's order.
  bool snapshot_before(CdtVertex x, CdtVertex y) const {
    const auto kx = lv::core::total_order_key(points_[x].u), ky = lv::core::total_order_key(points_[y].u);
    return kx < ky || (kx == ky && x < y);
  }

  std::vector<SnapshotVertex> points_;  // by handle
  CdtCellGrid cells_;
  std::vector<std::uint32_t> start_;  // cell k holds entries_[start_[k] .. start_[k+1])
  std::vector<CdtVertex> entries_;    // handles, in snapshot order within a cell
  std::vector<std::pair<double, CdtVertex>> found_;
};

}  // namespace

VertexSnapshot vertex_snapshot(const ConstrainedTriangulation& cdt) {
  VertexSnapshot out;
  out.reserve(cdt.vertex_count());
  for (CdtVertex h = 0; h < cdt.vertex_count(); ++h) {
    const CdtPoint p = cdt.position(h);
    out.push_back({h, p.u, p.v});
  }
  std::stable_sort(out.begin(), out.end(), [](const SnapshotVertex& a, const SnapshotVertex& b) {
    return lv::core::total_order_less(a.u, b.u);
  });
  return out;
}

std::vector<std::pair<double, CdtVertex>> vertices_on_segment(const VertexSnapshot& snapshot,
                                                              const SnapshotVertex& from,
                                                              const SnapshotVertex& to) {
  OnSegment out;
  collect_on_segment(snapshot, from, to, out);
  return out;
}

namespace {

// The pieces of from-to between the vertices found on it.
void add_pieces(ConstrainedTriangulation& cdt, BoundaryInsertCounts* counts, CdtVertex from,
                CdtVertex to, const OnSegment& on_segment, CreatedEdges* created_edges = nullptr) {
  // The pieces from -> c1 -> ... -> ck -> to, each added when it crosses no
  // constraint edge.
  const auto piece = [&](CdtVertex d, CdtVertex e) {
    if (d == e) return;
    const auto created = cdt.try_add_constraint(d, e, created_edges);
    if (!counts) return;
    if (created && *created > 0) {
      counts->constraints += *created;
    } else {
      ++counts->skipped_constraints;
    }
  };
  CdtVertex previous = from;
  for (const auto& [a, h] : on_segment) {
    piece(previous, h);
    previous = h;
  }
  piece(previous, to);
}

// add_split_constraint with the on-segment search `collect(from, to, out)`.
template <typename Collect>
bool split_constraint(ConstrainedTriangulation& cdt, BoundaryInsertCounts* counts, CdtVertex from, CdtVertex to,
                      OnSegment& on_segment, Collect&& collect, CreatedEdges* created_edges = nullptr) {
  if (from == to) return false;
  const CdtPoint pf = cdt.position(from), pt = cdt.position(to);
  collect(SnapshotVertex{from, pf.u, pf.v}, SnapshotVertex{to, pt.u, pt.v}, on_segment);
  add_pieces(cdt, counts, from, to, on_segment, created_edges);
  return true;
}

}  // namespace

bool add_split_constraint(ConstrainedTriangulation& cdt, const VertexSnapshot& snapshot,
                          BoundaryInsertCounts* counts, CdtVertex from, CdtVertex to, CreatedEdges* created_edges) {
  thread_local OnSegment on_segment;
  return split_constraint(
      cdt, counts, from, to, on_segment,
      [&](const SnapshotVertex& a, const SnapshotVertex& b, OnSegment& out) { collect_on_segment(snapshot, a, b, out); },
      created_edges);
}

void insert_constraint_segment(ConstrainedTriangulation& cdt, const VertexSnapshot& snapshot,
                               const SnapshotVertex& a, const SnapshotVertex& b, CreatedEdges* created_edges) {
  if (a.vertex != b.vertex) add_split_constraint(cdt, snapshot, nullptr, a.vertex, b.vertex, created_edges);
}

BoundaryInsertCounts insert_boundary_loops(const BoundaryLoops& domain,
                                           ConstrainedTriangulation& cdt,
                                           BoundaryVertexMap& vertex_map) {
  std::vector<std::vector<std::optional<CdtVertex>>> handles(domain.loops.size());
  std::size_t points = 0;
  for (const auto& loop : domain.loops) points += loop.size();
  cdt.reserve(points);
  vertex_map.reserve(cdt.vertex_count() + points);
  for (std::size_t l = 0; l < domain.loops.size(); ++l) {
    handles[l].reserve(domain.loops[l].size());
    for (const auto& p : domain.loops[l]) {
      const auto h = cdt.insert(p.u, p.v);
      if (h) {
        handles[l].push_back(*h);
        vertex_map.set(*h, lv::core::Point3{p.x, p.y, p.z});
      } else {
        handles[l].push_back(std::nullopt);
      }
    }
  }
  SnapshotGrid grid(cdt);
  OnSegment on_segment;
  const auto grid_search = [&](const SnapshotVertex& a, const SnapshotVertex& b, OnSegment& out) {
    grid.collect(a, b, out);
  };
  BoundaryInsertCounts counts;
  for (const auto& loop : handles) {
    const std::size_t n = loop.size();
    // After an attempt that joined a vertex to itself, the next attempt
    // starts where it started: a run of points on one vertex acts as that
    // vertex, and points without a vertex right after it are bridged.
    std::optional<CdtVertex> carried;
    for (std::size_t k = 0; k < n; ++k) {
      const std::optional<CdtVertex> start = carried ? carried : loop[k];
      const std::optional<CdtVertex> end = loop[k + 1 == n ? 0 : k + 1];
      if (!start || !end) continue;
      const bool attempted = split_constraint(cdt, &counts, *start, *end, on_segment, grid_search);
      carried = attempted ? std::nullopt : start;
    }
  }
  counts.boundary_vertices = vertex_map.size();
  return counts;
}

}  // namespace lv::meshing
