#include "kernel/topology/shell_check.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/first_use.hpp"

namespace lv::topology {
namespace {

using Key = const void*;

// The checks work on flat lists of identities, grouped by sorting them by
// address or numbered by a small table: the answers are yes/no questions
// about groups and components, so no address order leaks out.
bool key_less(Key a, Key b) { return std::less<Key>{}(a, b); }

// Buffers of the component test, kept across the calls of one check.
struct Scratch {
  // Keys numbered in the order they first come.
  core::FirstUse numbers;
  std::vector<std::size_t> parent;
};

// The root of a key's number in the union-find.
std::size_t root_of(Scratch& s, std::size_t i) {
  while (s.parent[i] != i) {
    s.parent[i] = s.parent[s.parent[i]];
    i = s.parent[i];
  }
  return i;
}

// Joins the keys the links join (union-find over the keys' numbers); the
// count of the components over the keys the links mention.
std::size_t join_links(std::span<const std::pair<Key, Key>> links, Scratch& s) {
  s.numbers.reset(2 * links.size());
  s.parent.clear();
  std::size_t components = 0;
  const auto node = [&s, &components](Key k) {
    const auto n = static_cast<std::size_t>(s.numbers.number(k).first);
    if (n == s.parent.size()) {
      s.parent.push_back(n);
      ++components;
    }
    return n;
  };
  for (const auto& [a, b] : links) {
    const std::size_t ra = root_of(s, node(a));
    const std::size_t rb = root_of(s, node(b));
    if (ra != rb) {
      s.parent[ra] = rb;
      --components;
    }
  }
  return components;
}

// Whether the graph of the links is connected over the keys it mentions.
bool all_joined(std::span<const std::pair<Key, Key>> links, Scratch& s) {
  if (links.empty()) return true;
  return join_links(links, s) == 1;
}

// The links that hold a list of faces together.
std::vector<std::pair<Key, Key>> face_links(std::span<const Face> faces) {
  // Every edge joins its two vertices (the face's orientation does not
  // matter: a link has no direction).
  std::vector<std::pair<Key, Key>> links;
  for (const Face& face : faces) {
    for (const Wire& wire : face.boundaries) {
      for (const Edge& e : wire.edges) links.emplace_back(e.front().identity(), e.back().identity());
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
      links.emplace_back(a.edges.front().front().identity(), b.edges.front().front().identity());
    }
  }
  return links;
}

bool is_connected(std::span<const Face> faces) {
  Scratch scratch;
  return all_joined(face_links(faces), scratch);
}

bool is_manifold(std::span<const Face> faces) {
  // Per vertex, a graph over the edges that meet there, linking each edge with
  // the edge that follows it in its wire: one component at every vertex.
  struct Corner {
    Key vertex;
    Key edge;
    Key next;
  };
  std::vector<Corner> corners;
  for (const Face& face : faces) {
    for (const Wire& wire : face.boundaries) {
      const std::size_t n = wire.edges.size();
      for (std::size_t i = 0; i < n; ++i) {
        const Edge& e = wire.edges[i];
        const Edge& next = wire.edges[(i + 1) % n];
        corners.push_back({e.back().identity(), e.identity(), next.identity()});
      }
    }
  }
  std::sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return key_less(a.vertex, b.vertex); });
  std::vector<std::pair<Key, Key>> links;
  Scratch scratch;
  for (std::size_t i = 0; i < corners.size();) {
    std::size_t j = i;
    links.clear();
    while (j < corners.size() && corners[j].vertex == corners[i].vertex) {
      links.emplace_back(corners[j].edge, corners[j].next);
      ++j;
    }
    if (!all_joined(links, scratch)) return false;
    i = j;
  }
  return true;
}

}  // namespace

ShellCondition shell_condition(std::span<const Face> faces) {
  // Each use of an edge with its direction in the face's effective
  // orientation (a face with a clear flag walks its wires inverted).
  std::vector<std::pair<Key, bool>> uses;
  for (const Face& face : faces) {
    for (const Wire& wire : face.boundaries) {
      for (const Edge& e : wire.edges) uses.emplace_back(e.identity(), e.orientation == face.orientation);
    }
  }
  std::sort(uses.begin(), uses.end(), [](const auto& a, const auto& b) { return key_less(a.first, b.first); });
  bool irregular = false;
  bool same_direction_pair = false;
  bool free_edge = false;
  for (std::size_t i = 0; i < uses.size();) {
    std::size_t j = i + 1;
    while (j < uses.size() && uses[j].first == uses[i].first) ++j;
    const std::size_t count = j - i;
    if (count >= 3) irregular = true;
    if (count == 2 && uses[i].second == uses[i + 1].second) same_direction_pair = true;
    if (count == 1) free_edge = true;
    i = j;
  }
  if (irregular) return ShellCondition::Irregular;
  if (same_direction_pair) return ShellCondition::Regular;
  if (free_edge) return ShellCondition::Oriented;
  return ShellCondition::Closed;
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

std::vector<std::size_t> face_components(std::span<const Face> faces) {
  Scratch scratch;
  (void)join_links(face_links(faces), scratch);
  std::vector<std::size_t> out(faces.size(), 0);
  // The roots numbered in the order of the faces that first reach them.
  std::vector<std::size_t> numbered(scratch.parent.size(), faces.size());
  std::size_t next = 0;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const Face& face = faces[f];
    if (face.boundaries.empty() || face.boundaries.front().edges.empty()) {
      out[f] = next++;
      continue;
    }
    const auto n = static_cast<std::size_t>(scratch.numbers.number(face.boundaries.front().edges.front().front().identity()).first);
    std::size_t& number = numbered[root_of(scratch, n)];
    if (number == faces.size()) number = next++;
    out[f] = number;
  }
  return out;
}

}  // namespace lv::topology
