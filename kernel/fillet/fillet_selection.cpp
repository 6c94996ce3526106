#include "kernel/fillet/fillet_selection.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <limits>
#include <optional>

#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/chain_records.hpp"
#include "kernel/fillet/edge_services.hpp"
#include "kernel/fillet/fillet_chain.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;

// Vertices where this many distinct selected edges meet need a vertex blend.
constexpr std::size_t kVertexBlendValence = 3;
// Samples of the variable radius (k / 32) and of the bend (33 points).
constexpr std::size_t kRadiusSamples = 32;
constexpr std::size_t kBendSegments = 32;
// Chords of the edge length.
constexpr std::size_t kSelectionLengthSegments = 16;
// A point triple is straight when |a x b| <= this times |a| |b|.
constexpr double kStraightTriple = 1e-14;

// min and max that pass over a NaN operand.
double nan_min(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
double nan_max(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The radius of the tightest bend of the curve: the smallest circle through
// three consecutive samples; +inf for a straight curve.
double tightest_bend(const FilletCurve& curve) {
  const auto [t0, t1] = fillet_curve_range(curve);
  std::vector<Point3> p;
  p.reserve(kBendSegments + 1);
  for (std::size_t k = 0; k <= kBendSegments; ++k) {
    p.push_back(fillet_curve_subs(curve, t0 + static_cast<double>(k) * (t1 - t0) / static_cast<double>(kBendSegments)));
  }
  double r_min = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k + 2 < p.size(); ++k) {
    const Vector3 a = p[k + 1] - p[k];
    const Vector3 b = p[k + 2] - p[k + 1];
    const Vector3 c = p[k + 2] - p[k];
    const double cross = core::magnitude(core::cross(a, b));
    const double la = core::magnitude(a);
    const double lb = core::magnitude(b);
    const double r = cross > kStraightTriple * la * lb ? la * lb * core::magnitude(c) / (2.0 * cross)
                                                       : std::numeric_limits<double>::infinity();
    if (!std::isnan(r) && r < r_min) r_min = r;
  }
  return r_min;
}

// An entry's edge as the first face holding it sees it, with its unit end
// tangents (pointing into the edge).
struct EntryEdge {
  FilletEdge edge;
  Vector3 front_tangent;
  Vector3 back_tangent;
};

// Whether V, an end of entry i with tangent t, runs on smoothly into another
// entry j (j = i never counts); the entry continued, or none.
std::optional<std::size_t> continued_by(const std::vector<EntryEdge>& entries, std::size_t i, const topology::Vertex& v,
                                        Vector3 t) {
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (j == i) continue;
    const EntryEdge& e = entries[j];
    if (e.edge.front().same(v) && core::dot(t, e.front_tangent) < kSmoothContinuationDot) return j;
    if (e.edge.back().same(v) && core::dot(t, e.back_tangent) < kSmoothContinuationDot) return j;
  }
  return std::nullopt;
}

// The smooth chains of the selection: the entries joined through their
// continued ends, each chain's distinct edges counted once and in selection
// order (so that every entry of a chain gets the same figures), with the
// number of chain ends that are not continued, the length and the tightest
// bend of the whole chain. A closed chain (a hole's rim of four quarter
// circles) has no free end. Per entry, its chain.
struct SmoothChain {
  std::size_t free_ends = 0;
  double length = 0.0;
  double tightest = std::numeric_limits<double>::infinity();
};

std::vector<SmoothChain> smooth_chains(const std::vector<EntryEdge>& entries, std::span<const EdgeId> selection,
                                       const std::vector<double>& lengths, const std::vector<double>& bends) {
  const std::size_t n = entries.size();
  std::vector<std::array<std::optional<std::size_t>, 2>> next(n);
  // Joined entries, and the entries of one edge, share a root.
  std::vector<std::size_t> root(n);
  for (std::size_t i = 0; i < n; ++i) root[i] = i;
  const auto find = [&root](std::size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  const auto join = [&](std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    if (ra != rb) root[std::max(ra, rb)] = std::min(ra, rb);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const EntryEdge& e = entries[i];
    next[i] = {continued_by(entries, i, e.edge.front(), e.front_tangent),
               continued_by(entries, i, e.edge.back(), e.back_tangent)};
    for (const auto& j : next[i]) {
      if (j) join(i, *j);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (selection[j] == selection[i]) join(i, j);
    }
  }
  std::vector<std::size_t> chain_of(n);
  for (std::size_t i = 0; i < n; ++i) chain_of[i] = find(i);
  std::vector<SmoothChain> sums(n);
  std::vector<std::vector<EdgeId>> counted(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<EdgeId>& seen = counted[chain_of[i]];
    // A repeated entry is its edge again: its length and ends count once.
    if (std::find(seen.begin(), seen.end(), selection[i]) != seen.end()) continue;
    seen.push_back(selection[i]);
    SmoothChain& c = sums[chain_of[i]];
    c.length += lengths[i];
    c.tightest = nan_min(c.tightest, bends[i]);
    c.free_ends += (next[i][0] ? 0 : 1) + (next[i][1] ? 0 : 1);
  }
  std::vector<SmoothChain> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(sums[chain_of[i]]);
  return out;
}

// The edge-length rule, applied to the smooth chain of selected edges each
// entry belongs to: a blend runs on through the tangent joins of its chain,
// so the length its ends and bends need is the chain's. (Measured edge by
// edge, a hole's rim of four quarter circles refused a chamfer the whole
// rim takes.)
std::expected<void, FilletError> check_lengths(const FilletShell& shell, std::span<const EdgeId> selection,
                                               const FilletOptions& options, double variable_max) {
  std::vector<EntryEdge> entries;
  entries.reserve(selection.size());
  for (const EdgeId id : selection) {
    std::optional<FilletEdge> found;
    for (const FilletFace& face : shell.faces) {
      if ((found = find_edge_in_boundary(face, id))) break;
    }
    // Check 1 has made sure every entry is there.
    if (!found) return std::unexpected(EdgeNotFound{});
    entries.push_back({*found, edge_end_tangent_in_fillet(found->curve_cell, found->orientation, true),
                       edge_end_tangent_in_fillet(found->curve_cell, found->orientation, false)});
  }
  std::vector<double> lengths;
  std::vector<double> bends;
  lengths.reserve(entries.size());
  bends.reserve(entries.size());
  for (const EntryEdge& e : entries) {
    lengths.push_back(fillet_curve_polyline_length(e.edge.curve_cell, kSelectionLengthSegments));
    bends.push_back(tightest_bend(e.edge.curve()));
  }

  const std::vector<SmoothChain> chains = smooth_chains(entries, selection, lengths, bends);

  std::optional<EdgeTooShort> worst;
  double worst_ratio = 0.0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    double r = 0.0;
    if (const auto* c = std::get_if<radius::Constant>(&options.radius)) {
      r = c->value;
    } else if (std::holds_alternative<radius::Variable>(options.radius)) {
      r = variable_max;
    } else {
      r = std::get<radius::PerEdge>(options.radius).radii.at(i);
    }
    const SmoothChain& chain = chains[i];
    const std::size_t free_ends = chain.free_ends;
    const double r_min = chain.tightest;
    const std::size_t k = (r_min <= r || std::isnan(r_min) || std::isnan(r)) ? 2 : free_ends;
    if (k == 0) continue;
    const double length = chain.length;
    // Passes also when either side is not a number.
    if (!(static_cast<double>(k) * r > length)) continue;
    const double a = free_ends > 0 ? nan_min(r_min, length / static_cast<double>(free_ends)) : r_min;
    const double allowed = nan_max(a, length / 2.0);
    const double ratio = allowed / r;
    if (!worst || ratio < worst_ratio) {
      worst = EdgeTooShort{i, length, allowed};
      worst_ratio = ratio;
    }
  }
  if (worst) return std::unexpected(*worst);
  return {};
}

}  // namespace

std::expected<void, FilletError> check_fillet_selection(const FilletShell& shell, std::span<const EdgeId> selection,
                                                        const FilletOptions& options) {
  const EdgeFaceMap map = edge_face_map(shell);
  for (const EdgeId id : selection) {
    const auto it = map.find(id);
    if (it == map.end()) return std::unexpected(EdgeNotFound{});
    if (it->second.size() != 2) return std::unexpected(NonManifoldEdge{it->second.size()});
  }

  const EdgeSet selected(selection.begin(), selection.end());
  EdgeSet counted;
  VertexCounts counts;
  for (const FilletFace& face : shell.faces) {
    for (EdgeWalk& walk : face_boundary_walks(face)) count_selected_edges_at_vertices(walk, selected, counted, counts);
  }
  for (const auto& [vertex, count] : counts) {
    if (count >= kVertexBlendValence) return std::unexpected(VertexBlendUnsupported{});
  }

  double variable_max = -std::numeric_limits<double>::infinity();
  if (const auto* per_edge = std::get_if<radius::PerEdge>(&options.radius)) {
    if (per_edge->radii.size() != selection.size()) {
      return std::unexpected(RadiusCountMismatch{per_edge->radii.size(), selection.size()});
    }
  } else if (const auto* variable = std::get_if<radius::Variable>(&options.radius)) {
    for (std::size_t k = 0; k <= kRadiusSamples; ++k) {
      const double r = variable->law(static_cast<double>(k) / static_cast<double>(kRadiusSamples));
      if (!std::isnan(r) && r > variable_max) variable_max = r;
    }
  }
  return check_lengths(shell, selection, options, variable_max);
}

std::vector<EdgeRun> group_edge_runs(const FilletShell& shell, std::span<const EdgeId> selection) {
  const EdgeSet selected(selection.begin(), selection.end());
  std::vector<EdgeRun> candidates;
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    for (EdgeWalk& walk : face_boundary_walks(shell.faces[f])) {
      std::vector<FilletEdge> edges;
      while (auto e = walk.next()) edges.push_back(std::move(*e));
      const std::size_t m = edges.size();
      if (m == 0) continue;
      EdgeRun stretch{{}, f, {}};
      const auto visit = [&](std::size_t k) {
        if (selected.contains(edges[k].identity())) {
          stretch.edges.push_back(edges[k].identity());
        } else if (!stretch.edges.empty()) {
          candidates.push_back(std::exchange(stretch, EdgeRun{{}, f, {}}));
        }
      };
      const bool closed = edges.front().front().same(edges.back().back());
      if (m == 1 || !closed) {
        for (std::size_t k = 0; k < m; ++k) visit(k);
      } else {
        std::optional<std::size_t> first_unselected;
        for (std::size_t k = 0; k < m && !first_unselected; ++k) {
          if (!selected.contains(edges[k].identity())) first_unselected = k;
        }
        if (!first_unselected) {
          for (std::size_t k = 0; k < m; ++k) visit(k);
        } else {
          for (std::size_t k = 1; k <= m; ++k) visit((*first_unselected + k) % m);
        }
      }
      if (!stretch.edges.empty()) candidates.push_back(std::move(stretch));
    }
  }
  const auto longer_first = [](const EdgeRun& a, const EdgeRun& b) {
    if (a.edges.size() != b.edges.size()) return a.edges.size() > b.edges.size();
    return a.face < b.face;
  };
  std::stable_sort(candidates.begin(), candidates.end(), longer_first);

  EdgeSet claimed;
  std::vector<EdgeRun> chains;
  for (const EdgeRun& candidate : candidates) {
    EdgeRun stretch{{}, candidate.face, {}};
    for (const EdgeId e : candidate.edges) {
      if (!claimed.contains(e)) {
        stretch.edges.push_back(e);
      } else if (!stretch.edges.empty()) {
        chains.push_back(std::exchange(stretch, EdgeRun{{}, candidate.face, {}}));
      }
    }
    if (!stretch.edges.empty()) chains.push_back(std::move(stretch));
    claimed.insert(candidate.edges.begin(), candidate.edges.end());
  }
  std::stable_sort(chains.begin(), chains.end(), longer_first);
  return chains;
}

namespace {

// One edge of a run as its face walks it, with that face and the edge's
// other face.
struct WalkedEdge {
  FilletEdge edge;
  std::size_t near = 0;
  std::size_t far = 0;
};

// The run's edges as walked (their far faces still unset), or none when an
// edge is not on the run's face.
std::optional<std::vector<WalkedEdge>> walked_run(const FilletShell& shell, const EdgeRun& run) {
  std::vector<WalkedEdge> out;
  for (std::size_t k = 0; k < run.edges.size(); ++k) {
    const std::size_t f = run.faces.empty() ? run.face : run.faces.at(k);
    auto e = find_edge_in_boundary(shell.faces.at(f), run.edges[k]);
    if (!e) return std::nullopt;
    out.push_back(WalkedEdge{std::move(*e), f, f});
  }
  return out;
}

// Sets the far faces of the run's edges; false when an edge is not an edge
// of its face and one other.
bool set_far_faces(std::vector<WalkedEdge>& run, const EdgeFaceMap& faces_of) {
  for (WalkedEdge& w : run) {
    const auto it = faces_of.find(w.edge.identity());
    if (it == faces_of.end() || it->second.size() != 2 || (it->second[0] != w.near && it->second[1] != w.near)) {
      return false;
    }
    w.far = it->second[0] == w.near ? it->second[1] : it->second[0];
  }
  return true;
}

// The run from its other side: reversed, each edge inverted along its
// other face.
std::vector<WalkedEdge> mirrored(const std::vector<WalkedEdge>& run) {
  std::vector<WalkedEdge> out;
  for (auto it = run.rbegin(); it != run.rend(); ++it) out.push_back(WalkedEdge{it->edge.inverse(), it->far, it->near});
  return out;
}

}  // namespace

std::vector<EdgeRun> join_runs_across_seams(const FilletShell& shell, std::span<const EdgeRun> runs,
                                            std::span<const EdgeId> selection) {
  const auto open_run = [](const std::vector<WalkedEdge>& r) {
    return !r.empty() && !r.front().edge.front().same(r.back().edge.back());
  };
  std::vector<std::optional<std::vector<WalkedEdge>>> walked;
  walked.reserve(runs.size());
  std::size_t open_runs = 0;
  for (const EdgeRun& run : runs) {
    walked.push_back(walked_run(shell, run));
    if (walked.back() && open_run(*walked.back())) ++open_runs;
  }
  // Nothing to join without two open runs (hole rims and whole outlines are
  // closed runs).
  if (open_runs < 2) return std::vector<EdgeRun>(runs.begin(), runs.end());
  const EdgeFaceMap faces_of = edge_face_map(shell);
  for (auto& piece : walked) {
    if (piece && !set_far_faces(*piece, faces_of)) piece.reset();
  }
  // Selected edge ends per vertex, each distinct edge once.
  std::unordered_map<const void*, std::size_t> ends;
  {
    const EdgeSet distinct(selection.begin(), selection.end());
    for (const auto& piece : walked) {
      if (!piece) continue;
      for (const WalkedEdge& w : *piece) {
        if (!distinct.contains(w.edge.identity())) continue;
        ++ends[w.edge.vertices[0].identity()];
        ++ends[w.edge.vertices[1].identity()];
      }
    }
  }
  // The open runs by the vertices at their two ends, in run order.
  std::unordered_map<const void*, std::vector<std::size_t>> runs_at;
  for (std::size_t j = 0; j < runs.size(); ++j) {
    if (!walked[j] || !open_run(*walked[j])) continue;
    runs_at[walked[j]->front().edge.front().identity()].push_back(j);
    runs_at[walked[j]->back().edge.back().identity()].push_back(j);
  }
  std::vector<bool> used(runs.size(), false);
  // The unused run that continues `tail` at `v` (starting there when
  // `forward`, else ending there), as it is or from its other side. Edges
  // that share a face are left to the runs along that face.
  const auto continuation = [&](const WalkedEdge& tail_walked, const topology::Vertex& v,
                                bool forward) -> std::optional<std::pair<std::size_t, std::vector<WalkedEdge>>> {
    const FilletEdge& tail = tail_walked.edge;
    if (ends[v.identity()] != 2) return std::nullopt;
    const auto at = runs_at.find(v.identity());
    if (at == runs_at.end()) return std::nullopt;
    for (const std::size_t j : at->second) {
      if (used[j]) continue;
      for (const bool mirror : {false, true}) {
        std::vector<WalkedEdge> candidate = mirror ? mirrored(*walked[j]) : *walked[j];
        const WalkedEdge& meeting_walked = forward ? candidate.front() : candidate.back();
        const FilletEdge& meeting = meeting_walked.edge;
        const bool meets = forward ? meeting.front().same(v) : meeting.back().same(v);
        if (!meets) continue;
        const bool share_face = meeting_walked.near == tail_walked.near || meeting_walked.near == tail_walked.far ||
                                meeting_walked.far == tail_walked.near || meeting_walked.far == tail_walked.far;
        if (share_face) continue;
        const double cosine = forward ? junction_cosine(tail, meeting) : junction_cosine(meeting, tail);
        if (cosine > kTangentCosine) return std::pair{j, std::move(candidate)};
      }
    }
    return std::nullopt;
  };

  std::vector<EdgeRun> out;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (used[i]) continue;
    used[i] = true;
    if (!walked[i] || !open_run(*walked[i])) {
      out.push_back(runs[i]);
      continue;
    }
    std::deque<WalkedEdge> chain(walked[i]->begin(), walked[i]->end());
    std::size_t pieces = 1;
    while (!chain.front().edge.front().same(chain.back().edge.back())) {
      const WalkedEdge tail = chain.back();
      auto next = continuation(tail, tail.edge.back(), true);
      if (!next) break;
      used[next->first] = true;
      chain.insert(chain.end(), next->second.begin(), next->second.end());
      ++pieces;
    }
    while (!chain.front().edge.front().same(chain.back().edge.back())) {
      const WalkedEdge head = chain.front();
      auto before = continuation(head, head.edge.front(), false);
      if (!before) break;
      used[before->first] = true;
      chain.insert(chain.begin(), before->second.begin(), before->second.end());
      ++pieces;
    }
    if (pieces == 1) {
      out.push_back(runs[i]);
      continue;
    }
    EdgeRun joined{{}, chain.front().near, {}};
    for (const WalkedEdge& w : chain) {
      joined.edges.push_back(w.edge.identity());
      joined.faces.push_back(w.near);
    }
    out.push_back(std::move(joined));
  }
  return out;
}

}  // namespace lv::fillet
