#include "kernel/boolean/polyline_construction.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <span>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::boolean {

namespace {

constexpr double kWeldOffset = 1e-6;
constexpr double kWeldCell = 2e-6;
// -2^63 and 2^63, exact in doubles.
constexpr double kIndexLow = -9223372036854775808.0;
constexpr double kIndexHigh = 9223372036854775808.0;

bool degenerate(core::Point3 p, core::Point3 q) {
  return std::abs(p.x - q.x) <= core::kTolerance && std::abs(p.y - q.y) <= core::kTolerance &&
         std::abs(p.z - q.z) <= core::kTolerance;
}

// Two ends computed for one point differ by their rounding, and where that
// point lies on a side of its cell they fall into the two cells beside it:
// a plane at an odd multiple of 1/64 (an odd multiple of 1e-6, the cells'
// sides), common in a magnified copy, crossed a side's mesh in thousands of
// segments whose ends an ulp below and at the plane parted in every pair,
// and the circle came in 4,573 pieces. Ends within kWeldRounding of each
// other per coordinate are one vertex, whatever cells they fall into.
constexpr double kWeldRounding = 1e-9;

// Joins (by `join`) the cells of segment ends that lie within kWeldRounding
// of each other per coordinate across a side of their cells. Only ends that
// near a side can have such a partner; they are rare but where a face lies
// on a side.
template <typename Join>
void join_across_cell_sides(std::span<const Segment> segments, const Join& join) {
  // The cells a point's rounding reaches along each axis: its own and at
  // most one beside it (its own where the reach leaves the grid).
  using Reach = std::array<std::array<std::int64_t, 2>, 3>;
  const auto reach = [](core::Point3 x, const GridKey& key) {
    Reach out{};
    const std::array<double, 3> coordinates{x.x, x.y, x.z};
    for (std::size_t k = 0; k < 3; ++k) {
      out[k] = {grid_index(coordinates[k] - kWeldRounding).value_or(key[k]),
                grid_index(coordinates[k] + kWeldRounding).value_or(key[k])};
    }
    return out;
  };
  const auto near_side = [](const Reach& r) {
    return std::any_of(r.begin(), r.end(), [](const auto& cells) { return cells[0] != cells[1]; });
  };
  std::map<GridKey, std::vector<core::Point3>> near_sides;
  for (const auto& [p, q] : segments) {
    for (const core::Point3& x : {p, q}) {
      const GridKey key = grid_key(x);
      if (near_side(reach(x, key))) near_sides[key].push_back(x);
    }
  }
  if (near_sides.empty()) return;
  const auto within = [](core::Point3 a, core::Point3 b) {
    return std::abs(a.x - b.x) <= kWeldRounding && std::abs(a.y - b.y) <= kWeldRounding &&
           std::abs(a.z - b.z) <= kWeldRounding;
  };
  for (const auto& [key, points] : near_sides) {
    for (const core::Point3& x : points) {
      const Reach cells = reach(x, key);
      for (const std::int64_t cx : cells[0]) {
        for (const std::int64_t cy : cells[1]) {
          for (const std::int64_t cz : cells[2]) {
            const GridKey other{cx, cy, cz};
            if (other == key) continue;
            const auto it = near_sides.find(other);
            if (it == near_sides.end()) continue;
            if (std::any_of(it->second.begin(), it->second.end(), [&](core::Point3 y) { return within(x, y); })) {
              join(key, other);
            }
          }
        }
      }
    }
  }
}

}  // namespace

std::optional<std::int64_t> grid_index(double coordinate) noexcept {
  // The conversion truncates toward zero; a quotient in the range
  // truncates into it (beyond 2^52 every double is a whole number).
  const double q = (coordinate + kWeldOffset) / kWeldCell;
  if (!(q >= kIndexLow && q < kIndexHigh)) return std::nullopt;
  return static_cast<std::int64_t>(q);
}

bool has_grid_key(core::Point3 p) noexcept {
  return grid_index(p.x).has_value() && grid_index(p.y).has_value() && grid_index(p.z).has_value();
}

GridKey grid_key(core::Point3 p) {
  const auto x = grid_index(p.x);
  const auto y = grid_index(p.y);
  const auto z = grid_index(p.z);
  if (!x || !y || !z) throw core::KernelFault("coordinate cannot be quantised to the weld grid");
  return {*x, *y, *z};
}

bool SegmentGraph::add_edge(const GridKey& kp, core::Point3 p, const GridKey& kq, core::Point3 q) {
  auto [from, fresh] = vertices_.try_emplace(kp, Entry{p, decltype(Entry::adjacency)(&arena_)});
  auto& out = from->second.adjacency;
  if (fresh) {
    out.reserve(2);  // a vertex inside a chain has two neighbours
  } else if (std::any_of(out.begin(), out.end(), [&](const auto& n) { return n.first == kq; })) {
    return false;
  }
  out.emplace_back(kq, 1);
  // Back from q's cell; where both ends share a cell (a loop at it), the
  // edge just added is this one, counted twice.
  auto [to, fresh_to] = vertices_.try_emplace(kq, Entry{q, decltype(Entry::adjacency)(&arena_)});
  auto& back = to->second.adjacency;
  if (fresh_to) back.reserve(2);
  for (auto& [key, count] : back) {
    if (key == kp) {
      ++count;
      return true;
    }
  }
  back.emplace_back(kp, 1);
  return true;
}

bool SegmentGraph::drop_one(Entry& entry, const GridKey& neighbour) {
  for (auto it = entry.adjacency.begin(); it != entry.adjacency.end(); ++it) {
    if (it->first != neighbour) continue;
    if (--it->second == 0) entry.adjacency.erase(it);
    return true;
  }
  return false;
}

std::optional<std::pair<GridKey, core::Point3>> SegmentGraph::take_graph_edge(const GridKey& k) {
  const auto it = vertices_.find(k);
  if (it == vertices_.end()) return std::nullopt;
  const GridKey n = it->second.adjacency.front().first;
  drop_one(it->second, n);
  if (it->second.adjacency.empty()) vertices_.erase(it);
  const auto nt = vertices_.find(n);
  if (nt == vertices_.end() || !drop_one(nt->second, k)) return std::nullopt;
  const core::Point3 point = nt->second.point;
  if (nt->second.adjacency.empty()) vertices_.erase(nt);
  return std::pair{n, point};
}

std::pair<GridKey, core::Point3> SegmentGraph::first() const {
  const auto& [key, entry] = *vertices_.begin();
  return {key, entry.point};
}

std::vector<std::vector<core::Point3>> construct_polylines(std::span<const Segment> segments) {
  // A segment too short to keep whose ends fell into neighbouring cells
  // (the crossing of a triangle whose corner lies a little off the other
  // face, 1.5e-6 long where a cylinder's side stood 1e-3 deep in a plane)
  // joins the two cells into one vertex: dropped alone it broke the chain
  // in two there, and a circle came in dozens of pieces whose ends the
  // faces' division could not close. Each joined set of cells is one vertex
  // under its least key.
  std::map<GridKey, GridKey> joined;
  const auto root = [&](GridKey k) {
    for (auto it = joined.find(k); it != joined.end() && it->second != k; it = joined.find(k)) k = it->second;
    return k;
  };
  const auto join = [&](const GridKey& p, const GridKey& q) {
    const GridKey rp = root(p);
    const GridKey rq = root(q);
    if (rp == rq) return;
    const auto [low, high] = std::minmax(rp, rq);
    joined[high] = low;
    joined.try_emplace(low, low);
  };
  for (const auto& [p, q] : segments) {
    if (degenerate(p, q)) join(grid_key(p), grid_key(q));
  }
  join_across_cell_sides(segments, join);
  SegmentGraph graph;
  for (const auto& [p, q] : segments) {
    if (degenerate(p, q)) continue;
    graph.add_edge(root(grid_key(p)), p, root(grid_key(q)), q);
  }
  std::vector<std::vector<core::Point3>> out;
  while (!graph.empty()) {
    auto [key, point] = graph.first();
    GridKey back = key;
    std::deque<core::Point3> chain{point};
    while (const auto next = graph.take_graph_edge(key)) {
      chain.push_back(next->second);
      key = next->first;
    }
    while (const auto next = graph.take_graph_edge(back)) {
      chain.push_front(next->second);
      back = next->first;
    }
    out.emplace_back(chain.begin(), chain.end());
  }
  return out;
}

std::vector<std::vector<core::Point3>> unfold_doubled_stretches(std::vector<std::vector<core::Point3>> polylines,
                                                                double reach) {
  for (std::vector<core::Point3>& p : polylines) {
    if (p.size() < 3) continue;
    // The point farthest from the first, then the point farthest from that
    // one: the two ends of a chain that lies along a segment.
    const auto farthest_from = [&](core::Point3 x) {
      std::size_t at = 0;
      for (std::size_t k = 1; k < p.size(); ++k) {
        if (core::distance2(p[k], x) > core::distance2(p[at], x)) at = k;
      }
      return at;
    };
    const std::size_t first = farthest_from(p.front());
    const std::size_t second = farthest_from(p[first]);
    const core::Point3 from = p[std::min(first, second)];
    const core::Point3 to = p[std::max(first, second)];
    const core::Vector3 along = to - from;
    const double extent2 = core::dot(along, along);
    if (!(extent2 > reach * reach)) continue;
    const bool flat = std::ranges::all_of(p, [&](core::Point3 x) {
      const double t = std::clamp(core::dot(x - from, along) / extent2, 0.0, 1.0);
      return core::distance(x, from + along * t) <= kWeldCell;
    });
    if (!flat) continue;
    double length = 0.0;
    for (std::size_t k = 1; k < p.size(); ++k) length += core::distance(p[k - 1], p[k]);
    if (!(length > std::sqrt(extent2) + reach)) continue;
    p = {from, to};
  }
  return polylines;
}

}  // namespace lv::boolean
