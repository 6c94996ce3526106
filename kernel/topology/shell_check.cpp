#include "kernel/topology/shell_check.hpp"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::topology {
namespace {

using Key = const void*;

bool is_connected(std::span<const Face> faces) {
  std::unordered_set<Key> seen_edges;
  std::unordered_map<Key, std::vector<Key>> adjacency;
  auto link = [&](Key a, Key b) {
    adjacency[a].push_back(b);
    adjacency[b].push_back(a);
  };
  for (const Face& face : faces) {
    for (const Wire& wire : face.oriented_boundaries()) {
      for (const Edge& e : wire.edges) {
        if (seen_edges.insert(e.identity()).second) link(e.front().identity(), e.back().identity());
      }
    }
  }
  // The loops of a face with holes hang together through the face even where
  // no edge joins them: link the first stored edge's front of consecutive
  // wires (raw wires, the face's orientation deliberately not applied).
  for (const Face& face : faces) {
    for (std::size_t i = 1; i < face.boundaries.size(); ++i) {
      const Wire& a = face.boundaries[i - 1];
      const Wire& b = face.boundaries[i];
      if (a.edges.empty() || b.edges.empty()) continue;
      link(a.edges.front().front().identity(), b.edges.front().front().identity());
    }
  }
  if (adjacency.empty()) return true;
  // Any start gives the same answer; take the smallest key so that the walk
  // does not depend on the map's iteration order.
  Key start = adjacency.begin()->first;
  for (const auto& [k, _] : adjacency) start = std::less<Key>{}(k, start) ? k : start;
  std::vector<Key> stack{start};
  while (!stack.empty()) {
    const Key v = stack.back();
    stack.pop_back();
    auto it = adjacency.find(v);
    if (it == adjacency.end()) continue;
    std::vector<Key> neighbours = std::move(it->second);
    adjacency.erase(it);
    stack.insert(stack.end(), neighbours.begin(), neighbours.end());
  }
  return adjacency.empty();
}

bool is_manifold(std::span<const Face> faces) {
  // Per vertex, a graph over the edges that meet there, linking each edge with
  // the edge that follows it in its wire.
  std::unordered_map<Key, std::unordered_map<Key, std::vector<Key>>> local;
  for (const Face& face : faces) {
    for (const Wire& wire : face.boundaries) {
      const std::size_t n = wire.edges.size();
      for (std::size_t i = 0; i < n; ++i) {
        const Edge& e = wire.edges[i];
        const Edge& next = wire.edges[(i + 1) % n];
        auto& graph = local[e.back().identity()];
        graph[e.identity()].push_back(next.identity());
        graph[next.identity()].push_back(e.identity());
      }
    }
  }
  for (auto& [vertex, graph] : local) {
    if (graph.empty()) continue;
    std::vector<Key> stack{graph.begin()->first};
    while (!stack.empty()) {
      const Key e = stack.back();
      stack.pop_back();
      auto it = graph.find(e);
      if (it == graph.end()) continue;
      std::vector<Key> linked = std::move(it->second);
      graph.erase(it);
      stack.insert(stack.end(), linked.begin(), linked.end());
    }
    if (!graph.empty()) return false;
  }
  return true;
}

}  // namespace

ShellCondition shell_condition(std::span<const Face> faces) {
  std::unordered_set<Key> all_edges;
  std::unordered_map<Key, bool> unmatched;
  ShellCondition condition = ShellCondition::Oriented;
  for (const Face& face : faces) {
    for (const Wire& wire : face.oriented_boundaries()) {
      for (const Edge& e : wire.edges) {
        const Key key = e.identity();
        const bool direction = e.orientation;
        const bool seen_before = !all_edges.insert(key).second;
        if (auto it = unmatched.find(key); it != unmatched.end()) {
          if (it->second == direction && condition != ShellCondition::Irregular) {
            condition = ShellCondition::Regular;
          }
          unmatched.erase(it);
        } else if (seen_before) {
          condition = ShellCondition::Irregular;
        } else {
          unmatched.emplace(key, direction);
        }
      }
    }
  }
  if (condition == ShellCondition::Oriented && unmatched.empty()) return ShellCondition::Closed;
  return condition;
}

std::expected<void, TopologyError> shell_check(std::span<const Face> faces) {
  if (faces.empty()) return std::unexpected(TopologyError::EmptyShell);
  if (!is_connected(faces)) return std::unexpected(TopologyError::NotConnected);
  if (shell_condition(faces) != ShellCondition::Closed) return std::unexpected(TopologyError::NotClosedShell);
  if (!is_manifold(faces)) return std::unexpected(TopologyError::NotManifold);
  return {};
}

Solid Solid::make(std::vector<Shell> shells) {
  for (const Shell& shell : shells) {
    if (auto checked = shell_check(shell.faces); !checked) {
      throw core::KernelFault("Solid::new: " + std::string(to_string(checked.error())));
    }
  }
  return Solid{std::move(shells), StableIdAllocator{}, SolidAttributes{}};
}

}  // namespace lv::topology
