/*
 * Rounds a chain of edges on a shell by turning a wire and its options into a chain record with
 * one shared face, one adjacent face and a radius law over its edges, then handing that to
 * fillet_chain. Both public entries end in one helper: fillet_wire lets it search for a single
 * shared face, while fillet_wire_across_seams supplies a face per edge. The remaining functions
 * prepare its input, picking the chain's edges out of a face's boundary and looking up a radius
 * for each edge. Failures come back as FilletError values, except for broken call preconditions,
 * which throw KernelFault.
 */
#include "kernel/fillet/wire_fillet.hpp"

#include <cmath>
#include <utility>

#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/chain_records.hpp"
#include "kernel/fillet/fillet_chain.hpp"
#include "kernel/fillet/radius_law.hpp"
#include "kernel/topology/wire_checks.hpp"

namespace lv::fillet {

namespace {

// A closed chain's variable radius must agree at 0 and 1 within this.
constexpr double kPeriodicRadius = 1e-12;

// The first face holding the consecutive pair (first, second) of chain edges
// in some wire, the wire taken cyclically and as seen from the face.
std::optional<std::size_t> shared_face_of(const FilletShell& shell, EdgeId first, EdgeId second) {
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    for (EdgeWalk& walk : face_boundary_walks(shell.faces[f])) {
      std::vector<EdgeId> ids;
      while (auto e = walk.next()) ids.push_back(e->identity());
      for (std::size_t k = 0; k < ids.size(); ++k) {
        // The modulo pairs the last edge with the first: in a walk a, b, c the pair (c, a) matches
        // at k = 2. Order counts, so (a, c) does not match there.
        if (ids[k] == first && ids[(k + 1) % ids.size()] == second) return f;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

// Tells whether some junction's cosine lies above the loose bound but not above the strict one,
// the only case in which a second attempt with the loose bound is made.
bool nearly_tangent_junction(const FilletWire& wire, bool closed) {
  const auto& e = wire.edges;
  const std::size_t n = e.size();
  const auto nearly = [](double c) { return c > kLooseTangentCosine && c <= kTangentCosine; };
  if (closed) {
    for (std::size_t i = 0; i < n; ++i) {
      // Pairs each edge with its predecessor, so with four edges i = 0 tests e[3] against e[0],
      // the junction that closes the loop.
      if (nearly(junction_cosine(e[(i + n - 1) % n], e[i]))) return true;
    }
  } else {
    // Written as i + 1 < n because n - 1 would wrap around for an empty wire.
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (nearly(junction_cosine(e[i], e[i + 1]))) return true;
    }
  }
  return false;
}

namespace {

// The chain of the wire along the given shared faces (one per edge), or
// along the first face holding its first two edges when none are given.
std::expected<void, FilletError> fillet_wire_along(FilletShell& shell, const FilletWire& wire,
                                                   std::span<const std::size_t> shared_faces,
                                                   const FilletOptions& options, WireBoxes* boxes,
                                                   EdgeFaceIndex* faces) {
  const auto& edges = wire.edges;
  const bool continuous = topology::wire_is_continuous(edges);
  const bool closed = continuous && topology::wire_is_closed(edges);
  // On a closed chain parameters 0 and 1 are the same place, so a law giving 2.0 and 2.5 there is
  // rejected.
  if (const auto* variable = std::get_if<radius::Variable>(&options.radius); variable && (edges.empty() || closed)) {
    const double difference = std::abs(variable->law(0.0) - variable->law(1.0));
    // The negated comparison also rejects a NaN difference.
    if (!(difference <= kPeriodicRadius)) return std::unexpected(VariableRadiusNotPeriodic{});
  }
  if (!continuous) return std::unexpected(DiscontinuousWire{});
  // The face search below reads edges[0] and edges[1], so this must come first.
  if (edges.size() < 2) throw core::KernelFault("fillet_wire: a chain of fewer than two edges");

  std::vector<std::size_t> shared(shared_faces.begin(), shared_faces.end());
  std::vector<std::size_t> adjacent;
  if (shared.empty()) {
    const auto face = shared_face_of(shell, edges[0].identity(), edges[1].identity());
    if (!face) return std::unexpected(SharedFaceNotFound{});
    auto found = adjacent_face_indices(shell.faces, *face, wire);
    if (!found) return std::unexpected(AdjacentFacesNotFound{});
    // One face serves the whole chain: three edges on face 4 give {4, 4, 4}.
    shared.assign(edges.size(), *face);
    adjacent = std::move(*found);
  } else {
    if (shared.size() != edges.size()) throw core::KernelFault("fillet_wire: not one shared face per chain edge");
    for (std::size_t k = 0; k < edges.size(); ++k) {
      // Caller's indices are range-checked before they are used to look up the neighbour across
      // the edge.
      if (shared[k] >= shell.faces.size()) return std::unexpected(SharedFaceNotFound{});
      const auto found = adjacent_face_index(shell.faces, shared[k], edges[k]);
      if (!found) return std::unexpected(AdjacentFacesNotFound{});
      adjacent.push_back(*found);
    }
  }

  RadiusFunction radius;
  std::vector<double> per_edge_radii;
  if (const auto* c = std::get_if<radius::Constant>(&options.radius)) {
    radius = ConstantRadiusLaw{c->value};
  } else if (const auto* v = std::get_if<radius::Variable>(&options.radius)) {
    radius = v->law;
  } else {
    per_edge_radii = std::get<radius::PerEdge>(options.radius).radii;
    // The law needs exactly one radius per edge, in chain order.
    if (per_edge_radii.size() != edges.size()) {
      return std::unexpected(RadiusCountMismatch{per_edge_radii.size(), edges.size()});
    }
    const auto parameters = chain_parameters(wire);
    if (!parameters) return std::unexpected(FilletSurfaceFailed{});
    radius = PerEdgeRadiusLaw{chain_edge_ends(*parameters), per_edge_radii};
  }

  const bool retry = nearly_tangent_junction(wire, closed);
  // Both attempts below share this chain, so it is built once; the two face lists are moved into
  // it and must not be read afterwards.
  const FilletChain chain{wire, std::move(adjacent), radius, options, std::move(shared), options.sections};
  // A failed attempt leaves the shell as it was.
  auto first = fillet_chain(shell, chain, closed, kTangentCosine, boxes, faces);
  if (first) return {};
  if (retry) {
    if (auto second = fillet_chain(shell, chain, closed, kLooseTangentCosine, boxes, faces)) return {};
  }
  // When the retry fails too, its error is dropped and the strict attempt's is reported.
  return first;
}

}  // namespace

std::expected<void, FilletError> fillet_wire(FilletShell& shell, const FilletWire& wire,
                                             const FilletOptions& options, WireBoxes* boxes, EdgeFaceIndex* faces) {
  return fillet_wire_along(shell, wire, {}, options, boxes, faces);
}

std::expected<void, FilletError> fillet_wire_across_seams(FilletShell& shell, const FilletWire& wire,
                                                          std::span<const std::size_t> shared_faces,
                                                          const FilletOptions& options, WireBoxes* boxes,
                                                          EdgeFaceIndex* faces) {
  // A wrong count is returned as an error here, before the helper's own size test would throw.
  if (shared_faces.size() != wire.edges.size()) return std::unexpected(SharedFaceNotFound{});
  return fillet_wire_along(shell, wire, shared_faces, options, boxes, faces);
}

// Returns the first boundary walk holding exactly count of the selected edges, in walk order. A
// selection split between two wires therefore gives nothing, and whether the edges join up is not
// tested here.
std::optional<FilletWire> selected_wire_edges(const FilletFace& face, const EdgeSet& edges, std::size_t count) {
  for (EdgeWalk& walk : face_boundary_walks(face)) {
    FilletWire out;
    while (auto e = walk.next()) {
      if (edges.contains(e->identity())) out.edges.push_back(std::move(*e));
    }
    if (out.edges.size() == count) return out;
  }
  return std::nullopt;
}

// Gives one radius per wire edge in wire order, the layout radius::PerEdge needs; the first edge
// whose lookup fails ends the whole call with that error.
std::expected<std::vector<double>, FilletError> wire_edge_radii(const FilletWire& wire,
                                                               const std::unordered_map<EdgeId, EdgeId>& selected_of,
                                                               const std::unordered_map<EdgeId, std::size_t>& positions,
                                                               std::span<const double> radii) {
  const RadiusLookup lookup{selected_of, positions, radii};
  std::vector<double> out;
  out.reserve(wire.edges.size());
  for (const FilletEdge& e : wire.edges) {
    auto r = chain_edge_radius(e, lookup);
    if (!r) return std::unexpected(r.error());
    out.push_back(*r);
  }
  return out;
}

}  // namespace lv::fillet
