/*
 * Halves each edge that starts and ends at one vertex, then replaces its uses in the faces' loops
 * by uses of both halves. Edges are cut first and loops rewritten after, with a map from cut edge
 * to new edge linking the two steps.
 */
#include "kernel/healing/split_closed_edges.hpp"

#include <unordered_map>

#include "kernel/geometry/curve_kinds.hpp"

namespace lv::healing {

void split_closed_edges(topology::CompressedShell& shell) {
  // Lookup only: loops are rewritten in their own order.
  std::unordered_map<std::uint64_t, std::uint64_t> second_half;
  // Fixed before the loop appends, so the new halves are not visited.
  const std::size_t count = shell.edges.size();
  for (std::size_t e = 0; e < count; ++e) {
    if (shell.edges[e].vertices[0] != shell.edges[e].vertices[1]) continue;
    const auto [t0, t1] = geometry::curve_range_tuple(shell.edges[e].curve);
    const double m = (t0 + t1) * 0.5;
    const std::uint64_t v = shell.vertices.size();
    // The middle point is taken before the cut, which leaves the edge only the front part of its
    // curve.
    shell.vertices.push_back(geometry::curve_subs(shell.edges[e].curve, m));
    const std::uint64_t back = shell.edges[e].vertices[1];
    shell.edges[e].vertices[1] = v;
    geometry::Curve after = geometry::curve_cut(shell.edges[e].curve, m);
    const std::uint64_t n = shell.edges.size();
    shell.edges.push_back(topology::CompressedEdge{{v, back}, std::move(after)});
    if (shell.vertex_stable_ids) shell.vertex_stable_ids->push_back(0);
    if (shell.edge_stable_ids) shell.edge_stable_ids->push_back(0);
    second_half.emplace(e, n);
  }
  if (second_half.empty()) return;
  for (topology::CompressedFace& face : shell.faces) {
    for (auto& loop : face.boundaries) {
      std::vector<topology::CompressedEdgeIndex> rebuilt;
      rebuilt.reserve(loop.size());
      for (const topology::CompressedEdgeIndex& use : loop) {
        const auto it = second_half.find(use.index);
        if (it == second_half.end()) {
          rebuilt.push_back(use);
        } else if (use.orientation) {
          rebuilt.push_back({use.index, true});
          rebuilt.push_back({it->second, true});
        } else {
          // With edge 4 cut into {2, 6} and new edge 10 as {6, 2}, going backwards means 10 from 2
          // to 6, then 4 from 6 to 2.
          rebuilt.push_back({it->second, false});
          rebuilt.push_back({use.index, false});
        }
      }
      loop = std::move(rebuilt);
    }
  }
}

}  // namespace lv::healing
