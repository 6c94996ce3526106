#include "kernel/boolean/polyline_construction.hpp"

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
  const double q = std::trunc((coordinate + kWeldOffset) / kWeldCell);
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

void SegmentGraph::add_graph_edge(core::Point3 a, core::Point3 b) {
  const GridKey ka = grid_key(a);
  const GridKey kb = grid_key(b);
  auto [it, fresh] = vertices_.try_emplace(ka, Entry{a, decltype(Entry::adjacency)(&arena_)});
  auto& adjacency = it->second.adjacency;
  if (fresh) adjacency.reserve(2);  // a vertex inside a chain has two neighbours
  for (auto& [key, count] : adjacency) {
    if (key == kb) {
      ++count;
      return;
    }
  }
  adjacency.emplace_back(kb, 1);
}

bool SegmentGraph::has_edge(const GridKey& a, const GridKey& b) const {
  const auto it = vertices_.find(a);
  if (it == vertices_.end()) return false;
  for (const auto& [key, count] : it->second.adjacency) {
    if (key == b) return true;
  }
  return false;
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
  SegmentGraph graph;
  for (const auto& [p, q] : segments) {
    const GridKey kp = grid_key(p);
    const GridKey kq = grid_key(q);
    if (graph.has_edge(kp, kq)) continue;
    if (degenerate(p, q)) continue;
    graph.add_graph_edge(p, q);
    graph.add_graph_edge(q, p);
  }
  std::vector<std::vector<core::Point3>> out;
  while (!graph.empty()) {
    auto [key, point] = graph.first();
    std::deque<core::Point3> chain{point};
    while (const auto next = graph.take_graph_edge(key)) {
      chain.push_back(next->second);
      key = next->first;
    }
    GridKey back = grid_key(chain.front());
    while (const auto next = graph.take_graph_edge(back)) {
      chain.push_front(next->second);
      back = next->first;
    }
    out.emplace_back(chain.begin(), chain.end());
  }
  return out;
}

}  // namespace lv::boolean
