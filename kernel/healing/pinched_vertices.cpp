#include "kernel/healing/pinched_vertices.hpp"

#include <cstdint>
#include <numeric>
#include <unordered_map>

namespace lv::healing {
namespace {

// Union-find over 0..n-1; the smaller index is kept as the root, so that
// groups are numbered by their first member whatever the order of joins.
class Groups {
 public:
  explicit Groups(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t root(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    a = root(a);
    b = root(b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    parent_[b] = a;
  }

 private:
  std::vector<std::size_t> parent_;
};

// An edge end: 2 e for the first vertex of edge e, 2 e + 1 for its second.
std::size_t end_at_start(const topology::CompressedEdgeIndex& use) { return 2 * use.index + (use.orientation ? 0 : 1); }
std::size_t end_at_finish(const topology::CompressedEdgeIndex& use) { return 2 * use.index + (use.orientation ? 1 : 0); }

}  // namespace

std::size_t split_pinched_vertices(topology::CompressedShell& shell) {
  const std::size_t edges = shell.edges.size();
  std::vector<std::uint32_t> uses(edges, 0);
  Groups fans(2 * edges);
  for (const topology::CompressedFace& face : shell.faces) {
    for (const auto& loop : face.boundaries) {
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const topology::CompressedEdgeIndex& use = loop[i];
        const topology::CompressedEdgeIndex& next = loop[(i + 1) % loop.size()];
        if (use.index >= edges || next.index >= edges) return 0;
        ++uses[use.index];
        fans.join(end_at_finish(use), end_at_start(next));
      }
    }
  }
  // Whether each vertex is closed: every edge ending there used twice.
  std::vector<bool> closed(shell.vertices.size(), true);
  for (std::size_t e = 0; e < edges; ++e) {
    for (const std::uint64_t v : shell.edges[e].vertices) {
      if (v >= closed.size()) return 0;
      if (uses[e] != 2) closed[v] = false;
    }
  }
  // Per vertex, the fan root that keeps it; each other fan's copy.
  std::unordered_map<std::uint64_t, std::size_t> keeper;
  std::unordered_map<std::size_t, std::uint64_t> copy_of_fan;
  std::size_t added = 0;
  for (std::size_t e = 0; e < edges; ++e) {
    for (std::size_t k = 0; k < 2; ++k) {
      const std::uint64_t v = shell.edges[e].vertices[k];
      if (!closed[v] || uses[e] == 0) continue;
      const std::size_t fan = fans.root(2 * e + k);
      const auto [kept, first] = keeper.try_emplace(v, fan);
      if (first || kept->second == fan) continue;
      auto [copy, made] = copy_of_fan.try_emplace(fan, 0);
      if (made) {
        copy->second = shell.vertices.size();
        shell.vertices.push_back(shell.vertices[v]);
        ++added;
      }
      shell.edges[e].vertices[k] = copy->second;
    }
  }
  return added;
}

std::vector<std::vector<topology::Face>> connected_face_groups(std::span<const topology::Face> faces) {
  Groups groups(faces.size());
  // Lookup only: the first face met at each edge and vertex.
  std::unordered_map<const void*, std::size_t> first_face;
  const auto meet = [&](const void* key, std::size_t f) {
    const auto [at, first] = first_face.try_emplace(key, f);
    if (!first) groups.join(at->second, f);
  };
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const topology::Wire& wire : faces[f].boundaries) {
      for (const topology::Edge& e : wire.edges) {
        meet(e.identity(), f);
        meet(e.front().identity(), f);
        meet(e.back().identity(), f);
      }
    }
  }
  std::vector<std::vector<topology::Face>> out;
  std::vector<std::size_t> group_of_root(faces.size(), faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const std::size_t r = groups.root(f);
    if (group_of_root[r] == faces.size()) {
      group_of_root[r] = out.size();
      out.emplace_back();
    }
    out[group_of_root[r]].push_back(faces[f]);
  }
  return out;
}

}  // namespace lv::healing
