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

// vertices_on_segment into `out` (cleared first), so that a caller joining
// many segments reuses one buffer.
void collect_on_segment(const VertexSnapshot& snapshot, const SnapshotVertex& from,
                        const SnapshotVertex& to, OnSegment& out) {
  out.clear();
  const double ua = from.u, va = from.v, ub = to.u, vb = to.v;
  const double lo = lv::core::fmin_skip_nan(ua, ub) - kWindow;
  const auto first = std::partition_point(
      snapshot.begin(), snapshot.end(),
      [&](const SnapshotVertex& e) { return lv::core::total_order_less(e.u, lo); });
  if (first == snapshot.end()) return;
  const double du = ub - ua, dv = vb - va;
  const double length2 = du * du + dv * dv;
  if (length2 <= kShortSegment2) return;
  const double hi = std::max(ua, ub) + kWindow;
  const double vlo = std::min(va, vb) - kWindow, vhi = std::max(va, vb) + kWindow;
  for (auto it = first; it != snapshot.end() && it->u <= hi; ++it) {
    if (!(vlo <= it->v && it->v <= vhi)) continue;
    if (it->vertex == from.vertex || it->vertex == to.vertex) continue;
    const double a = ((it->v - va) * dv + (it->u - ua) * du) / length2;
    if (!(a > 0.0 && a < 1.0)) continue;
    const double eu = it->u - (ua + a * du), ev = it->v - (va + a * dv);
    if (std::sqrt(eu * eu + ev * ev) <= kOnSegment) out.emplace_back(a, it->vertex);
  }
  if (out.size() > 1) {
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
      return lv::core::total_order_less(x.first, y.first);
    });
  }
}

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

bool add_split_constraint(ConstrainedTriangulation& cdt, const VertexSnapshot& snapshot,
                          BoundaryInsertCounts* counts, CdtVertex from, CdtVertex to) {
  if (from == to) return false;
  const CdtPoint pf = cdt.position(from), pt = cdt.position(to);
  // The pieces from -> c1 -> ... -> ck -> to, each added when it crosses no
  // constraint edge.
  const auto piece = [&](CdtVertex d, CdtVertex e) {
    if (d == e) return;
    const auto created = cdt.try_add_constraint(d, e);
    if (!counts) return;
    if (created && *created > 0) {
      counts->constraints += *created;
    } else {
      ++counts->skipped_constraints;
    }
  };
  thread_local OnSegment on_segment;
  collect_on_segment(snapshot, {from, pf.u, pf.v}, {to, pt.u, pt.v}, on_segment);
  CdtVertex previous = from;
  for (const auto& [a, h] : on_segment) {
    piece(previous, h);
    previous = h;
  }
  piece(previous, to);
  return true;
}

void insert_constraint_segment(ConstrainedTriangulation& cdt, const VertexSnapshot& snapshot,
                               const SnapshotVertex& a, const SnapshotVertex& b) {
  if (a.vertex != b.vertex) add_split_constraint(cdt, snapshot, nullptr, a.vertex, b.vertex);
}

BoundaryInsertCounts insert_boundary_loops(const BoundaryLoops& domain,
                                           ConstrainedTriangulation& cdt,
                                           BoundaryVertexMap& vertex_map) {
  std::vector<std::vector<std::optional<CdtVertex>>> handles(domain.loops.size());
  for (std::size_t l = 0; l < domain.loops.size(); ++l) {
    for (const auto& p : domain.loops[l]) {
      const auto h = cdt.insert(p.u, p.v);
      if (h) {
        handles[l].push_back(*h);
        vertex_map[*h] = lv::core::Point3{p.x, p.y, p.z};
      } else {
        handles[l].push_back(std::nullopt);
      }
    }
  }
  const VertexSnapshot snapshot = vertex_snapshot(cdt);
  BoundaryInsertCounts counts;
  for (const auto& loop : handles) {
    const std::size_t n = loop.size();
    // After an attempt that joined a vertex to itself, the next attempt
    // starts where it started: a run of points on one vertex acts as that
    // vertex, and points without a vertex right after it are bridged.
    std::optional<CdtVertex> carried;
    for (std::size_t k = 0; k < n; ++k) {
      const std::optional<CdtVertex> start = carried ? carried : loop[k];
      const std::optional<CdtVertex> end = loop[(k + 1) % n];
      if (!start || !end) continue;
      const bool attempted = add_split_constraint(cdt, snapshot, &counts, *start, *end);
      carried = attempted ? std::nullopt : start;
    }
  }
  counts.boundary_vertices = vertex_map.size();
  return counts;
}

}  // namespace lv::meshing
