#include "kernel/healing/pinched_loops.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/healing/shell_uses.hpp"

namespace lv::healing {

namespace {

core::Point3 edge_midpoint(const CompressedEdge& edge) {
  const auto [t0, t1] = geometry::curve_range_tuple(edge.curve);
  return geometry::curve_subs(edge.curve, (t0 + t1) * 0.5);
}

// Whether the uses run out and back along one path: grouped by the
// unordered vertex pair of their edge, every group's balance is zero and
// every two different edges of a group have midpoints at most tol apart.
bool is_spur(std::span<const CompressedEdgeIndex> part, const CompressedShell& shell, double tol) {
  struct Group {
    std::int64_t balance = 0;
    std::vector<std::uint64_t> edges;
  };
  // Ordered by vertex pair: only looked up and then walked for a verdict
  // that does not depend on the order.
  std::map<std::pair<std::uint64_t, std::uint64_t>, Group> groups;
  for (const CompressedEdgeIndex& use : part) {
    const CompressedEdge& e = edge_at(shell.edges, use.index);
    const auto key = std::minmax(e.vertices[0], e.vertices[1]);
    Group& g = groups[{key.first, key.second}];
    g.balance += end_vertex(shell.edges, use) >= start_vertex(shell.edges, use) ? 1 : -1;
    g.edges.push_back(use.index);
  }
  const double tol2 = tol * tol;
  for (const auto& [key, g] : groups) {
    if (g.balance != 0) return false;
    for (std::size_t i = 0; i < g.edges.size(); ++i) {
      for (std::size_t k = i + 1; k < g.edges.size(); ++k) {
        if (g.edges[i] == g.edges[k]) continue;
        const double d2 = core::distance2(edge_midpoint(shell.edges[g.edges[i]]),
                                          edge_midpoint(shell.edges[g.edges[k]]));
        if (!(d2 <= tol2)) return false;
      }
    }
  }
  return true;
}

// The first position whose start vertex already occurred, with that first
// occurrence: (i0, j); none when no vertex repeats.
std::optional<std::pair<std::size_t, std::size_t>> first_repeat(const Loop& loop, const CompressedShell& shell) {
  std::unordered_map<std::uint64_t, std::size_t> seen;
  seen.reserve(loop.size());
  for (std::size_t j = 0; j < loop.size(); ++j) {
    const auto [it, fresh] = seen.emplace(start_vertex(shell.edges, loop[j]), j);
    if (!fresh) return std::pair{it->second, j};
  }
  return std::nullopt;
}

// Union-find root with path compression: every loop on the path is made to
// point straight at the root.
std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  std::size_t root = i;
  while (parent[root] != root) root = parent[root];
  while (parent[i] != root) i = std::exchange(parent[i], root);
  return root;
}

}  // namespace

void repair_pinched_loops(CompressedShell& shell, double tol) {
  for (CompressedFace& face : shell.faces) {
    // The loop list grows while the pass runs; new loops are visited too.
    for (std::size_t i = 0; i < face.boundaries.size(); ++i) {
      // Each cut shortens the loop by at least two uses, so this ends.
      while (true) {
        const Loop& loop = face.boundaries[i];
        const auto repeat = first_repeat(loop, shell);
        if (!repeat) break;
        const auto [i0, j] = *repeat;
        if (j - i0 < 2) break;
        Loop cut(loop.begin() + static_cast<std::ptrdiff_t>(i0), loop.begin() + static_cast<std::ptrdiff_t>(j));
        Loop rest(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(i0));
        rest.insert(rest.end(), loop.begin() + static_cast<std::ptrdiff_t>(j), loop.end());
        const bool spur = is_spur(cut, shell, tol);
        face.boundaries[i] = std::move(rest);
        if (!spur) face.boundaries.push_back(std::move(cut));
      }
    }
  }
}

void separate_touching_loops(CompressedShell& shell) {
  std::vector<CompressedFace> faces;
  faces.reserve(shell.faces.size());
  const bool has_ids = shell.face_stable_ids.has_value();
  std::vector<topology::StableId> ids;
  const std::size_t id_count = has_ids ? shell.face_stable_ids->size() : 0;
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    CompressedFace& face = shell.faces[f];
    // The face's stable id, when the list reaches it.
    const bool has_id = f < id_count;
    const topology::StableId id = has_id ? (*shell.face_stable_ids)[f] : 0;
    const auto keep_face = [&](CompressedFace&& kept) {
      faces.push_back(std::move(kept));
      if (has_id) ids.push_back(id);
    };
    const std::size_t n = face.boundaries.size();
    if (n < 2) {
      keep_face(std::move(face));
      continue;
    }
    std::vector<std::vector<std::uint64_t>> vertex_sets(n);
    for (std::size_t l = 0; l < n; ++l) {
      for (const CompressedEdgeIndex& use : face.boundaries[l]) {
        const CompressedEdge& e = edge_at(shell.edges, use.index);
        vertex_sets[l].push_back(e.vertices[0]);
        vertex_sets[l].push_back(e.vertices[1]);
      }
      std::sort(vertex_sets[l].begin(), vertex_sets[l].end());
      vertex_sets[l].erase(std::unique(vertex_sets[l].begin(), vertex_sets[l].end()), vertex_sets[l].end());
    }
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = i + 1; k < n; ++k) {
        const auto& a = vertex_sets[i];
        const auto& b = vertex_sets[k];
        bool share = false;
        for (std::size_t x = 0, y = 0; x < a.size() && y < b.size();) {
          if (a[x] == b[y]) {
            share = true;
            break;
          }
          if (a[x] < b[y]) {
            ++x;
          } else {
            ++y;
          }
        }
        if (!share) continue;
        const std::size_t ri = find_root(parent, i);
        const std::size_t rk = find_root(parent, k);
        if (ri != rk) parent[rk] = ri;
      }
    }
    std::vector<std::size_t> group_size(n, 0);
    std::vector<std::size_t> root(n);
    for (std::size_t l = 0; l < n; ++l) {
      root[l] = find_root(parent, l);
      ++group_size[root[l]];
    }
    const bool any_touch =
        std::any_of(root.begin(), root.end(), [&](std::size_t r) { return group_size[r] >= 2; });
    if (!any_touch) {
      keep_face(std::move(face));
      continue;
    }
    std::vector<Loop> alone;
    for (std::size_t l = 0; l < n; ++l) {
      if (group_size[root[l]] >= 2) {
        faces.push_back(CompressedFace{{std::move(face.boundaries[l])}, face.orientation, face.surface});
        // New faces get no stable id: 0 keeps the list aligned by position.
        if (has_ids) ids.push_back(0);
      } else {
        alone.push_back(std::move(face.boundaries[l]));
      }
    }
    if (!alone.empty()) {
      face.boundaries = std::move(alone);
      keep_face(std::move(face));
    }
  }
  shell.faces = std::move(faces);
  // The ids follow their faces; entries of a list longer than the face list
  // had no face and are dropped.
  if (has_ids) shell.face_stable_ids = std::move(ids);
}

}  // namespace lv::healing
