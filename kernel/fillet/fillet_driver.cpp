#include "kernel/fillet/fillet_driver.hpp"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/fillet_selection.hpp"
#include "kernel/fillet/single_edge_fillet.hpp"
#include "kernel/fillet/wire_fillet.hpp"
#include "kernel/geometry/presearch_cache.hpp"

namespace lv::fillet {

namespace {

// The kinds a wire fillet may fail with and still be tried edge by edge:
// DiscontinuousWire through GeometryFailed.
constexpr std::size_t kFirstFallbackKind = 1;
constexpr std::size_t kLastFallbackKind = 5;

void driver_debug(const std::string& line) {
  if (fillet_debug_on()) write_fillet_debug_line(line);
}

// The options with a per-edge radius list narrowed to the radius at `position`.
FilletOptions single_edge_options(const FilletOptions& options, std::size_t position) {
  FilletOptions out = options;
  if (const auto* per_edge = std::get_if<radius::PerEdge>(&options.radius)) {
    out.radius = radius::Constant{per_edge->radii.at(position)};
  }
  return out;
}

// The entries of edge_face_map for the given edges only (edges no face holds
// have none): a chain needs the faces of a few edges, not of the shell's all.
// They are read from the run's index, brought up to the shell first.
EdgeFaceMap edge_faces_of(const FilletShell& shell, const std::vector<EdgeId>& ids, EdgeFaceIndex& index) {
  index.refresh(shell);
  EdgeFaceMap map;
  for (const EdgeId id : ids) {
    if (map.contains(id)) continue;
    std::vector<std::size_t> faces;
    index.for_each_face(id, [&](std::size_t f) { faces.push_back(f); });
    if (faces.empty()) continue;
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    map.emplace(id, std::move(faces));
  }
  return map;
}

struct ChainRun {
  const FilletShell& shell;
  const std::unordered_map<EdgeId, FilletCurve>& snapshots;

  // The current edge for the selected edge e: e itself while it is a live edge
  // of two faces not yet taken, else its match by curve.
  std::optional<EdgeId> resolve(EdgeId e, EdgeId current, const EdgeFaceMap& map, const EdgeSet& taken) const {
    const auto it = map.find(current);
    if (it != map.end() && it->second.size() == 2 && !taken.contains(current)) return current;
    const auto snapshot = snapshots.find(e);
    if (snapshot == snapshots.end()) return std::nullopt;
    const auto match = match_edge_by_curve(shell, snapshot->second, taken);
    if (!match) return std::nullopt;
    return match->identity();
  }
};

}  // namespace

std::unordered_map<EdgeId, std::size_t> edge_positions(std::span<const EdgeId> selection) {
  std::unordered_map<EdgeId, std::size_t> out;
  for (std::size_t i = 0; i < selection.size(); ++i) out.insert_or_assign(selection[i], i);
  return out;
}

std::expected<std::unordered_map<EdgeId, FilletCurve>, FilletError> edge_curve_snapshots(
    const FilletShell& shell, std::span<const EdgeId> selection) {
  std::unordered_map<EdgeId, FilletCurve> out;
  for (const EdgeId id : selection) {
    if (out.contains(id)) continue;
    std::optional<FilletEdge> found;
    for (const FilletFace& face : shell.faces) {
      if ((found = find_edge_in_boundary(face, id))) break;
    }
    if (!found) return std::unexpected(EdgeNotFound{});
    out.emplace(id, found->oriented_curve());
  }
  return out;
}

std::optional<FilletEdge> match_edge_by_curve(const FilletShell& shell, const FilletCurve& snapshot,
                                              const EdgeSet& excluded) {
  std::vector<EdgeWalk> walks;
  for (const FilletFace& face : shell.faces) {
    for (EdgeWalk& w : face_boundary_walks(face)) walks.push_back(w);
  }
  for (std::size_t k = 0; k < walks.size(); ++k) {
    auto first = first_edge_near_curve_in_fillet(walks[k], excluded, snapshot, kEdgeOnCurveTolerance2);
    if (!first) continue;
    return longest_edge_near_curve_in_fillet(std::span(walks).subspan(k), excluded, snapshot, kEdgeOnCurveTolerance2,
                                             std::move(*first));
  }
  return std::nullopt;
}

std::expected<void, FilletError> fillet_edges(FilletShell& shell, std::span<const EdgeId> selection,
                                              const FilletOptions& options) {
  if (auto checked = check_fillet_selection(shell, selection, options); !checked) return checked;
  const std::vector<EdgeRun> runs = group_edge_runs(shell, selection);
  const std::vector<EdgeRun> chains = join_runs_across_seams(shell, runs, selection);
  const auto positions = edge_positions(selection);
  const auto snapshots = edge_curve_snapshots(shell, selection);
  if (!snapshots) return std::unexpected(snapshots.error());
  // The selected edges' curve cells stay alive for the call, so that no freed
  // cell's address comes back as another edge's identity.
  std::vector<FilletEdge> held;
  for (const EdgeId id : selection) {
    for (const FilletFace& face : shell.faces) {
      if (auto e = find_edge_in_boundary(face, id)) {
        held.push_back(std::move(*e));
        break;
      }
    }
  }
  const ChainRun run{shell, *snapshots};
  // One presearch grid per surface for the whole call: the chains and edges
  // of a selection roll their balls on the same faces again and again.
  const geometry::PresearchCacheScope presearch_cache;
  // The wires' boxes the chains' and edges' checks read, one hole's rim
  // after another on the same face.
  WireBoxes wire_boxes;
  // The faces holding each edge, for the chains' lookups and rewrites.
  EdgeFaceIndex edge_faces;

  for (const EdgeRun& chain : chains) {
    cancel::check_cancelled();
    const std::string chain_text = edge_ids_text(chain.edges);
    EdgeFaceMap map = edge_faces_of(shell, chain.edges, edge_faces);

    EdgeSet used;
    std::vector<std::pair<EdgeId, EdgeId>> pairs;
    for (const EdgeId e : chain.edges) {
      cancel::check_cancelled();
      const auto current = run.resolve(e, e, map, used);
      if (!current) {
        driver_debug(fmt::format("debug fillet chain {}: unresolved edge {}, skipping.", chain_text, edge_id_text(e)));
        continue;
      }
      used.insert(*current);
      pairs.emplace_back(e, *current);
    }
    if (pairs.empty()) continue;

    const EdgeId seed = pairs.front().second;
    // A seed matched by its curve is not among the chain's edges.
    if (!map.contains(seed)) map.merge(edge_faces_of(shell, {seed}, edge_faces));
    const auto seed_faces = map.find(seed);
    if (seed_faces == map.end()) {
      driver_debug(fmt::format("debug fillet chain {}: missing seed edge {}, skipping.", chain_text, edge_id_text(seed)));
      continue;
    }
    if (seed_faces->second.size() != 2) {
      driver_debug(fmt::format("debug fillet chain {}: skipped non-manifold seed edge {} ({} faces).", chain_text,
                        edge_id_text(seed), seed_faces->second.size()));
      continue;
    }
    const auto& faces = seed_faces->second;
    const std::size_t base = (chain.face == faces[0] || chain.face == faces[1]) ? chain.face : faces[0];

    // The face of the chain's k-th edge (one face for a run along one face).
    const auto face_of = [&](std::size_t k) { return chain.faces.empty() ? chain.face : chain.faces.at(k); };

    if (chain.edges.size() == 1) {
      auto done = fillet_single_edge(shell, seed, base, single_edge_options(options, positions.at(chain.edges[0])),
                                     &wire_boxes);
      if (done || std::holds_alternative<GeometryFailed>(done.error())) continue;
      return done;
    }

    EdgeSet current_set;
    std::unordered_map<EdgeId, EdgeId> selected_of;
    for (const auto& [selected, current] : pairs) {
      current_set.insert(current);
      selected_of.insert_or_assign(current, selected);
    }
    std::optional<FilletWire> wire;
    if (chain.faces.empty()) {
      wire = selected_wire_edges(shell.faces[base], current_set, pairs.size());
    } else if (pairs.size() == chain.edges.size()) {
      // Across seams: each edge as its own face walks it, in chain order.
      wire.emplace();
      for (std::size_t k = 0; k < pairs.size() && wire; ++k) {
        auto walked = find_edge_in_boundary(shell.faces.at(chain.faces[k]), pairs[k].second);
        if (walked) {
          wire->edges.push_back(std::move(*walked));
        } else {
          wire.reset();
        }
      }
    }
    if (!wire) {
      driver_debug(fmt::format("debug fillet chain {}: failed to construct wire, skipping.", chain_text));
      if (chain.faces.empty()) continue;
    }
    if (wire) {
      FilletOptions wire_options = options;
      if (const auto* per_edge = std::get_if<radius::PerEdge>(&options.radius)) {
        auto radii = wire_edge_radii(*wire, selected_of, positions, per_edge->radii);
        if (!radii) return std::unexpected(radii.error());
        wire_options.radius = radius::PerEdge{std::move(*radii)};
      }
      auto whole = chain.faces.empty()
                       ? fillet_wire(shell, *wire, wire_options, &wire_boxes, &edge_faces)
                       : fillet_wire_across_seams(shell, *wire, chain.faces, wire_options, &wire_boxes, &edge_faces);
      if (whole) continue;
      const std::size_t kind = whole.error().index();
      if (kind < kFirstFallbackKind || kind > kLastFallbackKind) return whole;
      driver_debug(fmt::format("debug fillet chain {}: wire fillet failed ({}), falling back per edge.", chain_text,
                               to_string(whole.error())));
    }

    // Edge by edge, from the shell as the wire fillet left it: as it was
    // before the chain, since a failed wire fillet changes nothing.
    const std::vector<FilletFace> backup = shell.faces;
    EdgeSet done;
    for (std::size_t k = 0; k < chain.edges.size(); ++k) {
      const EdgeId e = chain.edges[k];
      cancel::check_cancelled();
      EdgeId current = e;
      for (const auto& [selected, c] : pairs) {
        if (selected == e) {
          current = c;
          break;
        }
      }
      const auto target = run.resolve(e, current, edge_face_map(shell), done);
      if (!target) {
        shell.faces = backup;
        break;
      }
      done.insert(*target);
      auto one = fillet_single_edge(shell, *target, face_of(k), single_edge_options(options, positions.at(e)),
                                    &wire_boxes);
      if (one) continue;
      if (!std::holds_alternative<GeometryFailed>(one.error())) return one;
      shell.faces = backup;
      break;
    }
  }
  return {};
}

}  // namespace lv::fillet
