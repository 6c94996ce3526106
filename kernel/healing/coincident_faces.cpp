/*
 * Removes doubled boundaries from a shell by redirecting edge uses, either collapsing two-edge
 * faces or joining pairs of free edges. Both routines start from a table that maps each edge to
 * the places using it, select candidates by use counts and vertices, and then compare sampled
 * curves. The table holds indices into the shell, so it goes stale once a face is erased: the
 * collapse rebuilds it for each scan, while the join erases nothing and keeps one table
 * throughout.
 */
#include "kernel/healing/coincident_faces.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/healing/edge_sampling.hpp"
#include "kernel/healing/shell_uses.hpp"

namespace lv::healing {

namespace {

// Where a use sits: face, loop, position.
struct UsePlace {
  std::size_t face = 0;
  std::size_t loop = 0;
  std::size_t position = 0;
};

// Per edge, its uses in the order of faces, loops and positions.
std::vector<std::vector<UsePlace>> use_table(const CompressedShell& shell) {
  std::vector<std::vector<UsePlace>> table(shell.edges.size());
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    const auto& loops = shell.faces[f].boundaries;
    for (std::size_t l = 0; l < loops.size(); ++l) {
      for (std::size_t p = 0; p < loops[l].size(); ++p) {
        const std::uint64_t e = loops[l][p].index;
        if (e < table.size()) table[e].push_back({f, l, p});
      }
    }
  }
  return table;
}

std::vector<core::Point3> edge_samples(const CompressedEdge& edge) {
  const auto [t0, t1] = geometry::curve_range_tuple(edge.curve);
  return sample_edge_curve(edge.curve, t0, t1, 0, kEdgeSampleLastStep);
}

bool all_finite(const std::vector<core::Point3>& points) {
  return std::all_of(points.begin(), points.end(),
                     [](const core::Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); });
}

// Whether p lies within eps of the polyline; segments whose distance is not
// a number are ignored, and so a polyline without any gives no pass.
bool near_polyline(core::Point3 p, const std::vector<core::Point3>& polyline, double eps) {
  double best = 0.0;
  bool any = false;
  for (std::size_t k = 0; k + 1 < polyline.size(); ++k) {
    const double d = core::segment_distance(p, polyline[k], polyline[k + 1]);
    if (std::isnan(d)) continue;
    if (!any || d < best) best = d;
    any = true;
  }
  return any && best <= eps;
}

// Tests both directions because a short edge lying along part of a longer one passes from its own
// side only. Measuring samples against segments rather than against samples lets the two curves be
// parametrised differently.
bool edges_coincide(const CompressedEdge& a, const CompressedEdge& b, double eps) {
  const auto sa = edge_samples(a);
  const auto sb = edge_samples(b);
  // near_polyline skips segments with a NaN distance, so a partly undefined curve could otherwise
  // match on its remaining segments.
  if (!all_finite(sa) || !all_finite(sb)) return false;
  for (const core::Point3& p : sa) {
    if (!near_polyline(p, sb, eps)) return false;
  }
  for (const core::Point3& p : sb) {
    if (!near_polyline(p, sa, eps)) return false;
  }
  return true;
}

// The use of the edge that does not lie in face w, when the edge has exactly
// two uses and exactly one of them lies in w.
const UsePlace* other_use(const std::vector<UsePlace>& uses, std::size_t w) {
  if (uses.size() != 2) return nullptr;
  const bool first_in = uses[0].face == w;
  const bool second_in = uses[1].face == w;
  // Equal flags mean that both uses lie in w, as on a seam, or that neither does. The pointer
  // returned below refers into the table and lives only as long as it.
  if (first_in == second_in) return nullptr;
  return first_in ? &uses[1] : &uses[0];
}

// The face that qualifies for a collapse, with its partner use.
struct Collapse {
  std::size_t face = 0;
  std::uint64_t a = 0;
  UsePlace partner;
};

std::optional<Collapse> find_collapse(const CompressedShell& shell, const std::vector<std::vector<UsePlace>>& table,
                                      double eps) {
  const std::span<const CompressedEdge> edges = shell.edges;
  for (std::size_t w = 0; w < shell.faces.size(); ++w) {
    const auto& loops = shell.faces[w].boundaries;
    if (loops.size() != 1 || loops[0].size() != 2) continue;
    const CompressedEdgeIndex first = loops[0][0];
    const CompressedEdgeIndex second = loops[0][1];
    const std::uint64_t a = first.index;
    const std::uint64_t b = second.index;
    if (a >= table.size() || b >= table.size()) continue;
    const UsePlace* partner = other_use(table[b], w);
    if (partner == nullptr) continue;
    if (a == b) continue;
    const std::uint64_t s1 = start_vertex(edges, first);
    const std::uint64_t e1 = end_vertex(edges, first);
    // The second edge must lead back from e1 to s1. A face whose edges run 4 to 9 and 9 to 4
    // passes; two closed edges at one vertex do not.
    if (s1 == e1 || s1 != end_vertex(edges, second) || e1 != start_vertex(edges, second)) continue;
    if (other_use(table[a], w) == nullptr) continue;
    if (!edges_coincide(edges[a], edges[b], eps)) continue;
    return Collapse{w, a, *partner};
  }
  return std::nullopt;
}

}  // namespace

double coincidence_tolerance(double scale) noexcept {
  // A scale of 100 gives 1e-4, 5 gives 1e-5 and 0.001 gives 1e-8. A NaN scale fails both
  // comparisons, and std::max then keeps its first argument, 1e-5.
  const double floor = scale > 0.0 && scale < 1.0 ? scale : 1.0;
  return std::max(1e-5 * floor, 1e-6 * scale);
}

void collapse_coincident_two_edge_faces(CompressedShell& shell, double eps) {
  // Every collapse removes a face, so the scans end.
  while (true) {
    const auto table = use_table(shell);
    const auto found = find_collapse(shell, table, eps);
    if (!found) return;
    CompressedEdgeIndex& partner =
        shell.faces[found->partner.face].boundaries[found->partner.loop][found->partner.position];
    const std::uint64_t start = start_vertex(shell.edges, partner);
    // The flag is true when a's first vertex is the old start. If the neighbour ran b from 5 to 2
    // and a is stored as (2, 5), it becomes false and a is travelled from 5 to 2.
    partner = {found->a, shell.edges[found->a].vertices[0] == start};
    // Erasing comes after the rewrite because the partner's face index counts the faces as they
    // stood when the table was built; it can also invalidate the partner reference.
    shell.faces.erase(shell.faces.begin() + static_cast<std::ptrdiff_t>(found->face));
    if (shell.face_stable_ids && found->face < shell.face_stable_ids->size()) {
      shell.face_stable_ids->erase(shell.face_stable_ids->begin() + static_cast<std::ptrdiff_t>(found->face));
    }
  }
}

std::size_t join_coincident_free_edges(CompressedShell& shell, double eps) {
  const auto table = use_table(shell);
  const std::span<const CompressedEdge> edges = shell.edges;
  // The free edges by their vertex pair, lowest vertex first, in edge order.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::uint64_t>> free_by_ends;
  for (std::uint64_t e = 0; e < table.size(); ++e) {
    if (table[e].size() != 1) continue;
    const auto [v0, v1] = std::pair{edges[e].vertices[0], edges[e].vertices[1]};
    if (v0 == v1) continue;
    free_by_ends[{std::min(v0, v1), std::max(v0, v1)}].push_back(e);
  }
  std::size_t joined = 0;
  for (auto& [ends, group] : free_by_ends) {
    // The table is not updated after a join, so these flags keep an edge from being paired twice.
    std::vector<char> used(group.size(), 0);
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (used[i]) continue;
      const UsePlace& pa = table[group[i]].front();
      const CompressedEdgeIndex use_a = shell.faces[pa.face].boundaries[pa.loop][pa.position];
      for (std::size_t j = i + 1; j < group.size(); ++j) {
        if (used[j]) continue;
        const UsePlace& pb = table[group[j]].front();
        CompressedEdgeIndex& use_b = shell.faces[pb.face].boundaries[pb.loop][pb.position];
        // Both edges have the same two distinct vertices, so one matching end proves opposite
        // travel.
        if (start_vertex(edges, use_a) != end_vertex(edges, use_b)) continue;
        if (!edges_coincide(edges[group[i]], edges[group[j]], eps)) continue;
        const std::uint64_t start = start_vertex(edges, use_b);
        use_b = {group[i], edges[group[i]].vertices[0] == start};
        used[i] = used[j] = 1;
        ++joined;
        // One partner per edge: of three coinciding free edges, the third stays free, as a further
        // join would give the first edge three uses.
        break;
      }
    }
  }
  return joined;
}

}  // namespace lv::healing
