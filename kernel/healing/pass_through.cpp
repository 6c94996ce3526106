/*
 * Heals an indexed shell by running cutting and repair steps in a fixed order, then extracts
 * topology from it. For the pass-through cut, per-edge and per-vertex tables are built once from
 * the uncut shell; each edge is then tested against nearby open vertices, reduced to a sorted list
 * of cut parameters, and divided into pieces. Loops are rewritten only after the last edge is cut,
 * so the tables and the loops both speak of the original edge indices while edges are examined.
 * The debug and trace output reports on this work and does not alter the shell.
 */
#include "kernel/healing/pass_through.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/parameter_curve_ends.hpp"
#include "kernel/healing/coincident_faces.hpp"
#include "kernel/healing/curve_pieces.hpp"
#include "kernel/healing/pinched_loops.hpp"
#include "kernel/healing/pinched_vertices.hpp"
#include "kernel/healing/shell_uses.hpp"
#include "kernel/healing/split_closed_edges.hpp"
#include "kernel/healing/split_closed_faces.hpp"
#include "kernel/healing/trace.hpp"
#include "kernel/topology/topology_error.hpp"

namespace lv::healing {

namespace {

// The smallest tolerance the edge division of the pass-through step uses:
// one unit in the last place below 1e-5.
constexpr double kMinPassThroughDivision = 9.999999999999999e-6;

// The debug windows, tested on an edge's curve midpoint; bounds strict.
struct Window {
  // Bounds in model coordinates, a low and high pair per axis. A point with a NaN coordinate is in
  // no window, since comparisons with NaN are false.
  double x0, x1, y0, y1, z0, z1;
  [[nodiscard]] bool contains(core::Point3 p) const {
    return x0 < p.x && p.x < x1 && y0 < p.y && p.y < y1 && z0 < p.z && p.z < z1;
  }
};
constexpr Window kOriginWindow{-0.01, 0.35, 0.15, 0.35, -0.01, 0.05};
constexpr Window kTranslatedWindow{0.75, 1.01, 0.65, 0.86, -0.01, 0.3};

enum class DebugWindows { None, Origin, Translated, All };

// An unset variable and an unrecognised value both give None, so a misspelt setting prints
// nothing. The match is exact, including case.
DebugWindows read_debug_windows() {
  const char* value = std::getenv(kDebugPassThroughSwitch);
  if (value == nullptr) return DebugWindows::None;
  const std::string_view v(value);
  if (v == "all") return DebugWindows::All;
  if (v == "origin") return DebugWindows::Origin;
  if (v == "translated") return DebugWindows::Translated;
  return DebugWindows::None;
}

bool in_window(DebugWindows windows, core::Point3 p) {
  switch (windows) {
    case DebugWindows::None: return false;
    case DebugWindows::Origin: return kOriginWindow.contains(p);
    case DebugWindows::Translated: return kTranslatedWindow.contains(p);
    case DebugWindows::All: return kOriginWindow.contains(p) || kTranslatedWindow.contains(p);
  }
  return false;
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

template <class T, class F>
std::string debug_list(const std::vector<T>& items, F&& each) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += each(items[i]);
  }
  out += "]";
  return out;
}

// The box of the polyline's points, coordinates that are not numbers left
// out; empty (min above max) when none is.
SearchBox polyline_box(const std::vector<core::Point3>& points) {
  // Starting from inverted infinities lets the first number replace both bounds. A polyline
  // without points leaves min at +inf and max at -inf, which open_vertices_in turns into an empty
  // result.
  constexpr double inf = std::numeric_limits<double>::infinity();
  SearchBox box{{inf, inf, inf}, {-inf, -inf, -inf}};
  const auto grow = [](double v, double& lo, double& hi) {
    if (std::isnan(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (const core::Point3& p : points) {
    grow(p.x, box.min.x, box.max.x);
    grow(p.y, box.min.y, box.max.y);
    grow(p.z, box.min.z, box.max.z);
  }
  return box;
}

// The tables of the pass, built once before any edge is cut.
struct PassTables {
  std::vector<std::vector<std::uint64_t>> neighbours;  // far ends of the edges next to each edge
  // Counts loop entries over all faces, not distinct faces: a seam that one face runs along twice
  // counts 2, and so is treated as shared.
  std::vector<std::uint64_t> use_count;
  std::vector<std::uint8_t> closed;  // per vertex
  // The vertices that are not closed and have a number for x, by x: the
  // only ones that can pass the walk's mask and box tests.
  std::vector<std::pair<double, std::uint64_t>> open_by_x;
};

// Walks the loops once for neighbours and use counts, then the edges for the two per-vertex
// tallies that decide which vertices are closed. The result describes the shell as it is now;
// cutting edges does not update it, so it must be built before the first cut.
PassTables build_tables(const CompressedShell& shell) {
  PassTables t;
  const std::span<const CompressedEdge> edges = shell.edges;
  t.neighbours.resize(edges.size());
  t.use_count.assign(edges.size(), 0);
  for (const CompressedFace& face : shell.faces) {
    for (const Loop& loop : face.boundaries) {
      for (const CompressedEdgeIndex& use : loop) {
        if (use.index < edges.size()) ++t.use_count[use.index];
      }
      // A loop of one use would wrap round and pair the edge with itself.
      if (loop.size() < 2) continue;
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const CompressedEdgeIndex u = loop[i];
        // The modulo pairs the last use with the first. In a loop A-B, B-C, C-D, D-A, the edge A-B
        // receives C from the use after it and D from the use before it. Repeats may occur: in a
        // triangle both entries are the same vertex.
        const CompressedEdgeIndex w = loop[(i + 1) % loop.size()];
        // An edge followed directly by itself, as where a seam turns back, is not its own
        // neighbour.
        if (u.index == w.index) continue;
        t.neighbours.at(u.index).push_back(end_vertex(edges, w));
        t.neighbours.at(w.index).push_back(start_vertex(edges, u));
      }
    }
  }
  std::vector<std::uint64_t> used(shell.vertices.size(), 0);
  std::vector<std::uint64_t> shared(shell.vertices.size(), 0);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    // Edges that no loop uses do not influence whether a vertex is closed.
    if (t.use_count[e] == 0) continue;
    const auto [front, back] = edges[e].vertices;
    const auto count = [&](std::uint64_t v) {
      if (v >= used.size()) return;
      ++used[v];
      if (t.use_count[e] != 1) ++shared[v];
    };
    count(front);
    // An edge that starts and ends at one vertex is tallied there once, not twice.
    if (back != front) count(back);
  }
  t.closed.assign(shell.vertices.size(), 0);
  for (std::size_t v = 0; v < shell.vertices.size(); ++v) {
    // With three used edges of which two are shared, used is 3 and shared is 2, so the vertex
    // stays open. A vertex with fewer than two used edges is open as well, even if its one edge is
    // shared, and so is a vertex that no edge uses.
    t.closed[v] = used[v] >= 2 && used[v] == shared[v] ? 1 : 0;
    if (t.closed[v] == 0 && !std::isnan(shell.vertices[v].x)) t.open_by_x.emplace_back(shell.vertices[v].x, v);
  }
  std::sort(t.open_by_x.begin(), t.open_by_x.end(), [](const auto& l, const auto& r) {
    return core::total_order_less(l.first, r.first) || (l.first == r.first && l.second < r.second);
  });
  return t;
}

// The ascending indices of the open vertices inside the box grown by g:
// the only vertices that can pass the walk's mask and box tests.
std::vector<std::uint64_t> open_vertices_in(const PassTables& t, const CompressedShell& shell, const SearchBox& box,
                                            double g) {
  std::vector<std::uint64_t> out;
  const double lo = box.min.x - g;
  const double hi = box.max.x + g;
  // Written as a negation so that a NaN bound ends here too, along with the inverted box of an
  // empty polyline.
  if (!(lo <= hi)) return out;
  // The list is ordered by x, so a binary search finds the start of the slab and the loop stops at
  // its end. For a box from 0 to 1 in x and g = 0.05, only vertices with x from -0.05 to 1.05
  // reach the full box test.
  const auto first = std::lower_bound(t.open_by_x.begin(), t.open_by_x.end(), lo,
                                      [](const auto& item, double x) { return item.first < x; });
  for (auto it = first; it != t.open_by_x.end() && it->first <= hi; ++it) {
    if (inside_grown_box(box, g, shell.vertices[it->second])) out.push_back(it->second);
  }
  // The slab was read in x order; sorting restores the ascending index order that the result
  // promises.
  std::sort(out.begin(), out.end());
  return out;
}

// The split points of one edge, examined as the pass examines it.
std::vector<SplitPoint> edge_split_points(const CompressedShell& shell, std::uint64_t e, const PassTables& tables,
                                          double tol) {
  // These are references into the shell's edge table, so nothing may be appended to the table
  // while this function runs.
  const CompressedEdge& edge = shell.edges[e];
  const geometry::Curve& curve = edge.curve;
  const DebugWindows windows = read_debug_windows();
  bool debug = false;
  if (windows != DebugWindows::None) {
    const auto [a, b] = geometry::curve_range_tuple(curve);
    debug = in_window(windows, geometry::curve_subs(curve, (a + b) / 2.0));
  }
  std::vector<SplitPoint> splits;
  // Without open vertices no cut is possible, so the costly division of the curve is skipped. An
  // edge being debugged goes on regardless, so that its lines are printed even with no candidates.
  if (!debug && tables.open_by_x.empty()) return splits;
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  // The smallest parameter gap that counts as distinct: relative to the range, with a small
  // absolute part that keeps it above zero. For a range from 0 to 2 it is 2e-8 + 1e-10 = 2.01e-8.
  const double ptol = std::abs(t1 - t0) * 1e-8 + 1e-10;
  // The floor matters only to callers that pass a very small tol; edge_tolerance never gives less
  // than 1e-4.
  const auto division = geometry::curve_division(curve, t0, t1, std::max(tol, kMinPassThroughDivision));
  const SearchBox box = polyline_box(division.points);
  const std::vector<std::uint64_t> visit = open_vertices_in(tables, shell, box, tol);
  VertexOnCurveWalk walk(shell.vertices, edge.vertices, tables.neighbours[e], tables.closed, box, tol, curve,
                         std::span<const std::uint64_t>(visit));
  std::vector<PassThroughCandidate> candidates;
  while (auto c = walk.next()) candidates.push_back(*c);

  const core::Point3 front = vertex_point(shell.vertices, edge.vertices[0]);
  const core::Point3 back = vertex_point(shell.vertices, edge.vertices[1]);
  if (debug) {
    write_trace_line(fmt::format("debug pass-through edge front={} back={} midpoint={} candidates={}",
                                 debug_point(front), debug_point(back),
                                 debug_point(geometry::curve_subs(curve, (t0 + t1) / 2.0)),
                                 debug_list(candidates, debug_candidate)));
  }
  // Distances are compared squared throughout, so the tolerance is squared once here.
  const double tol2 = tol * tol;
  for (const PassThroughCandidate& c : candidates) {
    const bool on_curve = c.distance2 <= tol2;
    const bool clear_of_ends = core::distance2(c.point, front) > tol2 && core::distance2(c.point, back) > tol2;
    if (debug) {
      write_trace_line(fmt::format(
          "debug pass-through candidate index={} point={} t={} distance2={} on_curve={} clear_of_ends={}", c.index,
          debug_point(c.point), core::format_debug(c.t), core::format_debug(c.distance2), bool_text(on_curve),
          bool_text(clear_of_ends)));
    }
    // Being clear of the end points in space is not enough: the parameter must also lie strictly
    // inside the range by more than ptol, so that no cut is made at an end of the curve. A NaN
    // distance or parameter fails these comparisons and gives no cut.
    if (on_curve && clear_of_ends && t0 + ptol < c.t && c.t < t1 - ptol) splits.push_back({c.t, c.index});
  }
  if (splits.size() >= 2) {
    // Cuts must ascend, because the caller pairs piece k with cuts k - 1 and k. Being stable, the
    // sort leaves cuts at equal parameters in candidate order, and the earlier one is kept below.
    std::stable_sort(splits.begin(), splits.end(),
                     [](const SplitPoint& l, const SplitPoint& r) { return core::total_order_less(l.t, r.t); });
    std::vector<SplitPoint> kept{splits.front()};
    for (std::size_t i = 1; i < splits.size(); ++i) {
      const SplitPoint& last = kept.back();
      const SplitPoint& s = splits[i];
      // Each cut is compared with the last one kept, not with the last one seen. Two cuts at the
      // same vertex, at nearly the same parameter, or at vertices within tol of each other would
      // leave a degenerate piece between them. With range 0 to 1, ptol is 1.01e-8, so cuts at 0.2
      // and 0.200000005 become the one at 0.2.
      if (s.vertex == last.vertex || std::abs(s.t - last.t) <= ptol ||
          vertex_distance2(shell.vertices, s.vertex, last.vertex) <= tol2) {
        continue;
      }
      kept.push_back(s);
    }
    splits = std::move(kept);
  }
  if (debug) write_trace_line(fmt::format("debug pass-through splits={}", debug_list(splits, debug_split_point)));
  return splits;
}

}  // namespace

double edge_tolerance(double scale) noexcept { return std::min(0.05, std::max(1e-4, 0.001 * scale)); }

std::string debug_point(core::Point3 p) {
  const std::array<double, 3> xyz{p.x, p.y, p.z};
  return core::format_debug_named("Point3", xyz);
}

std::string debug_candidate(const PassThroughCandidate& c) {
  return fmt::format("({}, {}, {}, {})", c.index, debug_point(c.point), core::format_debug(c.t),
                     core::format_debug(c.distance2));
}

std::string debug_split_point(const SplitPoint& s) {
  return fmt::format("({}, {})", core::format_debug(s.t), s.vertex);
}

void split_edges_at_pass_through_vertices(CompressedShell& shell, double tol) {
  const PassTables tables = build_tables(shell);
  // Pieces of every cut edge: its own index first, then the new edges.
  std::map<std::uint64_t, std::vector<std::uint64_t>> pieces_of;
  // Taken before any piece is appended. New pieces are not examined again, and the neighbour table
  // has no entries for them.
  const std::size_t edge_count = shell.edges.size();
  for (std::uint64_t e = 0; e < edge_count; ++e) {
    const std::vector<SplitPoint> splits = edge_split_points(shell, e, tables, tol);
    if (splits.empty()) continue;
    std::vector<double> ts;
    ts.reserve(splits.size());
    for (const SplitPoint& s : splits) ts.push_back(s.t);
    std::vector<geometry::Curve> pieces = curve_pieces(shell.edges[e].curve, ts);
    // Both ends are copied by value, since the loop below overwrites vertices[1] of this edge and
    // appending may move the whole table.
    const std::uint64_t front = shell.edges[e].vertices[0];
    const std::uint64_t back = shell.edges[e].vertices[1];
    std::vector<std::uint64_t> indices{e};
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      // Relies on curve_pieces giving one more piece than there are cuts. If edge 4 of a 10-edge
      // shell runs from A to B with cuts at P and Q, edge 4 becomes A-P, edge 10 is P-Q and edge
      // 11 is Q-B.
      const std::uint64_t from = k == 0 ? front : splits[k - 1].vertex;
      const std::uint64_t to = k < splits.size() ? splits[k].vertex : back;
      geometry::curve_snap_parameter_ends(pieces[k], vertex_point(shell.vertices, from),
                                          vertex_point(shell.vertices, to));
      // The first piece keeps the old index and start vertex, so loops not yet rewritten still
      // refer to a valid edge.
      if (k == 0) {
        shell.edges[e].curve = std::move(pieces[0]);
        shell.edges[e].vertices[1] = to;
      } else {
        indices.push_back(shell.edges.size());
        shell.edges.push_back(CompressedEdge{{from, to}, std::move(pieces[k])});
      }
    }
    pieces_of.emplace(e, std::move(indices));
  }
  if (pieces_of.empty()) return;
  for (CompressedFace& face : shell.faces) {
    for (Loop& loop : face.boundaries) {
      Loop rebuilt;
      rebuilt.reserve(loop.size());
      for (const CompressedEdgeIndex& use : loop) {
        // Every use of a cut edge takes the same piece indices, so faces that shared the edge
        // share each of its pieces.
        const auto it = pieces_of.find(use.index);
        if (it == pieces_of.end()) {
          rebuilt.push_back(use);
        } else if (use.orientation) {
          for (const std::uint64_t p : it->second) rebuilt.push_back({p, true});
        } else {
          // With pieces 4, 10 and 11, a reversed use becomes 11, 10, 4, each reversed, so that the
          // loop still runs end to start without a gap.
          for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) rebuilt.push_back({*p, false});
        }
      }
      loop = std::move(rebuilt);
    }
  }
}

std::expected<topology::Shell, api::KernelError> split_pass_through_edges(topology::CompressedShell shell,
                                                                          double scale) {
  const auto failure = [](topology::TopologyError error) {
    return std::unexpected(api::KernelError::invalid(fmt::format("topology: {}", topology::to_string(error))));
  };
  // Must come first: the steps below index the vertex and edge tables with the stored numbers.
  if (!shell_indices_valid(shell)) return failure(topology::TopologyError::InvalidIndex);

  // These two merges come before the fallback copy, so the fallback carries them too, but none of
  // the cuts or seams made later.
  collapse_coincident_two_edge_faces(shell, coincidence_tolerance(scale));
  (void)join_coincident_free_edges(shell, coincidence_tolerance(scale));
  topology::CompressedShell fallback = shell;

  const bool trace = trace_on();
  const bool disable = core::env_switch_utf8(kDisablePassThroughSwitch);
  const bool force = core::env_switch_utf8(kForceSingleFaceSwitch);
  // Counted after the collapse above, which can change the number of faces, and before closed
  // faces are split.
  const bool few_faces = shell.faces.size() < 2;
  const auto clock = std::chrono::steady_clock::now();
  if (trace) {
    write_trace_line(fmt::format("trace bool robust_split start vertices={} edges={} faces={}",
                                 shell.vertices.size(), shell.edges.size(), shell.faces.size()));
  }
  split_closed_edges(shell);
  cancel::check_cancelled();
  if (trace) write_trace_line(fmt::format("trace bool robust_split after_edges elapsed_ms={}", format_ms(elapsed_ms(clock))));
  const double tol = edge_tolerance(scale);
  const bool skipped_by_rule = few_faces && !force;
  // The disable switch wins: with both switches set, the pass is skipped whatever the face count.
  if (!disable && !skipped_by_rule) split_edges_at_pass_through_vertices(shell, tol);
  cancel::check_cancelled();
  if (trace) {
    write_trace_line(fmt::format("trace bool robust_split after_pass_through elapsed_ms={} skipped={}",
                                 format_ms(elapsed_ms(clock)), bool_text(skipped_by_rule || disable)));
  }
  const bool changed = split_closed_faces(shell, tol);
  cancel::check_cancelled();
  if (trace) {
    write_trace_line(fmt::format("trace bool robust_split after_faces elapsed_ms={} changed={}",
                                 format_ms(elapsed_ms(clock)), bool_text(changed)));
  }

  split_pinched_vertices(shell);
  // Extracts from a copy, because the repairs below still need the shell if this attempt fails.
  auto first = topology::extract_shell(topology::CompressedShell(shell));
  if (first) return topology::Shell{std::move(*first)};
  // Reached only when the first extraction fails, so a shell that extracts at once is never
  // altered by these repairs.
  repair_pinched_loops(shell, tol);
  separate_touching_loops(shell);
  cancel::check_cancelled();
  if (auto second = topology::extract_shell(std::move(shell))) return topology::Shell{std::move(*second)};
  if (auto third = topology::extract_shell(std::move(fallback))) return topology::Shell{std::move(*third)};
  // Reports the first error, which concerns the healed shell before the repairs, rather than that
  // of a later attempt.
  return failure(first.error());
}

}  // namespace lv::healing
