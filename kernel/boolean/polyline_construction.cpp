#include "kernel/boolean/polyline_construction.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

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
  for (const auto& [p, q] : segments) {
    if (!degenerate(p, q)) continue;
    const GridKey rp = root(grid_key(p));
    const GridKey rq = root(grid_key(q));
    if (rp == rq) continue;
    const auto [low, high] = std::minmax(rp, rq);
    joined[high] = low;
    joined.try_emplace(low, low);
  }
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

}  // namespace lv::boolean
