/*
 * Answers adjacency questions about a shell by comparing edge and vertex identities, and measures
 * how far a curve lies from a surface. The map from edges to faces is built in one pass and then
 * handed to the vertex query. The functions that take a walk by reference advance the caller's
 * walk, so a later call sees only what is left. The index at the end answers the map's question
 * across repeated changes: a refresh gives each newly read face a fresh generation number, which
 * turns its older table entries stale without searching for them.
 */
#include "kernel/fillet/boundary_queries.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

namespace {

// Samples of the drift measure, and its Newton cap.
constexpr std::size_t kDriftSegments = 16;
constexpr std::size_t kDriftNewtonCap = 50;

// Takes the walk by value, so the caller's own walk is not advanced.
std::vector<FilletEdge> walk_edges(EdgeWalk walk) {
  std::vector<FilletEdge> out;
  while (auto e = walk.next()) out.push_back(std::move(*e));
  return out;
}

}  // namespace

EdgeFaceMap edge_face_map(const FilletShell& shell) {
  EdgeFaceMap map;
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    // Walking backwards visits the same edges; only the set of faces matters.
    for (const FilletWire& wire : shell.faces[f].boundaries) {
      for (const FilletEdge& e : wire.edges) {
        auto& list = map[e.identity()];
        // Faces come in ascending order, so a repeat within one face can only be the last item: a
        // seam met twice in face 3 adds a single 3.
        if (list.empty() || list.back() != f) list.push_back(f);
      }
    }
  }
  return map;
}

std::optional<FilletEdge> find_edge_in_boundary(const FilletFace& face, EdgeId id) {
  // The walks' order without their copies: a reversed face meets a wire's
  // edges from the back, inverted.
  for (const FilletWire& wire : face.boundaries) {
    if (face.orientation) {
      for (const FilletEdge& e : wire.edges) {
        if (e.identity() == id) return e;
      }
    } else {
      // Only the edges within a wire are reversed; the wires themselves are still searched in
      // stored order.
      for (auto it = wire.edges.rbegin(); it != wire.edges.rend(); ++it) {
        if (it->identity() == id) return it->inverse();
      }
    }
  }
  return std::nullopt;
}

std::optional<AdjacentEdges> adjacent_edges_in_face(const FilletFace& face, EdgeId id) {
  for (EdgeWalk& walk : face_boundary_walks(face)) {
    const std::vector<FilletEdge> edges = walk_edges(walk);
    const std::size_t n = edges.size();
    for (std::size_t k = 0; k < n; ++k) {
      if (edges[k].identity() != id) continue;
      // Adding n before subtracting keeps the unsigned index from wrapping: with n = 4 and k = 0,
      // previous is 3 and next is 1.
      return AdjacentEdges{edges[(k + n - 1) % n], edges[(k + 1) % n]};
    }
  }
  return std::nullopt;
}

bool boundary_contains_edge(EdgeWalk& walk, EdgeId id) {
  while (auto e = walk.next()) {
    // The matching edge has been consumed by now, so a further call on this walk starts after it.
    if (e->identity() == id) return true;
  }
  return false;
}

// Orientation changes the order and sense of the edges but not their identity, so the stored wires
// are read without a walk.
bool face_contains_edge(const FilletFace& face, EdgeId id) {
  for (const FilletWire& wire : face.boundaries) {
    for (const FilletEdge& e : wire.edges) {
      if (e.identity() == id) return true;
    }
  }
  return false;
}

std::optional<FilletEdge> first_selected_edge_in_boundary(EdgeWalk& walk, const EdgeSet& selected) {
  while (auto e = walk.next()) {
    if (selected.contains(e->identity())) return e;
  }
  return std::nullopt;
}

std::optional<std::size_t> end_face_at_vertex(std::span<const FilletFace> faces, std::size_t f0, std::size_t f1,
                                              const topology::Vertex& v, const EdgeFaceMap& map) {
  if (f0 >= faces.size() || f1 >= faces.size()) {
    throw core::KernelFault("end_face_at_vertex: face index outside the shell");
  }
  // The order matters when both faces could answer: a face found from f0 wins, and f1 is tried
  // only if f0 gives none.
  for (const std::size_t f : {f0, f1}) {
    for (EdgeWalk& walk : face_boundary_walks(faces[f])) {
      if (const auto found = other_face_at_vertex_in_fillet(walk, map, v, f0, f1)) return found;
    }
  }
  return std::nullopt;
}

std::expected<double, FilletError> chain_edge_radius(const FilletEdge& edge, const RadiusLookup& lookup) {
  // Goes through the selected edge because the radii are listed by selection position, which the
  // current edge's own identity need not have.
  const auto key = lookup.selected_of.find(edge.identity());
  if (key == lookup.selected_of.end()) return std::unexpected(EdgeNotFound{});
  const auto position = lookup.positions.find(key->second);
  if (position == lookup.positions.end()) {
    throw core::KernelFault("chain_edge_radius: a selected edge has no position");
  }
  if (position->second >= lookup.radii.size()) {
    throw core::KernelFault("chain_edge_radius: a position lies beyond the radius list");
  }
  return lookup.radii[position->second];
}

void count_selected_edges_at_vertices(EdgeWalk& walk, const EdgeSet& selected, EdgeSet& counted,
                                      VertexCounts& counts) {
  while (auto e = walk.next()) {
    // The selection test comes first, so only selected edges enter the counted set. An edge shared
    // by two faces is met twice, and the second insertion fails and skips it.
    if (!selected.contains(e->identity()) || !counted.insert(e->identity()).second) continue;
    ++counts[e->front().identity()];
    // A closed edge has the same vertex at front and back, so it adds two there.
    ++counts[e->back().identity()];
  }
}

double curve_surface_drift(const FilletCurve& curve, const NurbsSurface& surface) {
  const auto [t0, t1] = fillet_curve_range(curve);
  const auto box = geometry::bspline_surface_parameter_range(surface);
  double drift = 0.0;
  for (std::size_t i = 0; i <= kDriftSegments; ++i) {
    // Both ends are included: over a range 0 to 4 the step is 0.25, from i = 0 at 0 to i = 16 at
    // 4.
    const double t = t0 + static_cast<double>(i) * (t1 - t0) / static_cast<double>(kDriftSegments);
    const core::Point3 x = fillet_curve_subs(curve, t);
    const auto start = geometry::nurbs_surface_presearch(surface, x, box);
    const auto foot = geometry::nurbs_surface_foot_point_newton(surface, x, start, kDriftNewtonCap);
    if (!foot) continue;
    const double d = core::distance(x, geometry::nurbs_surface_subs(surface, foot->u, foot->v));
    // A NaN distance leaves the drift as it is.
    if (d > drift) drift = d;
  }
  return drift;
}

void EdgeFaceIndex::refresh(const FilletShell& shell) {
  // Slots past the shell's end are dropped; their entries no longer count.
  slots_.resize(shell.faces.size());
  std::vector<std::size_t>& changed = changed_;
  changed.clear();
  std::size_t entries = 0;
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    const FilletFace& face = shell.faces[f];
    Slot& slot = slots_[f];
    if (slot.cell && slot.cell->same_cell(face.surface_cell)) continue;
    slot.cell = face.surface_cell;
    // Entries written under the slot's former number stop being live here. Numbers start at 1, so
    // a slot added by the resize, still at 0, matches no entry left from a dropped face. This must
    // precede the growth below, which keeps only live entries.
    slot.generation = ++generations_;
    changed.push_back(f);
    // Counts every edge use, a seam twice, since each use gets its own entry.
    for (const FilletWire& wire : face.boundaries) entries += wire.edges.size();
  }
  // Room for the new entries at once (the old ones of the faces read again
  // are stale by now and stay behind at a growth).
  if (2 * (used_ + entries) > table_.size()) grow(entries);
  for (const std::size_t f : changed) {
    const std::uint32_t generation = slots_[f].generation;
    for (const FilletWire& wire : shell.faces[f].boundaries) {
      for (const FilletEdge& e : wire.edges) insert(e.identity(), static_cast<std::uint32_t>(f), generation);
    }
  }
}

void EdgeFaceIndex::insert(EdgeId id, std::uint32_t face, std::uint32_t generation) {
  // Keeps at least half of the places free, so that a probe, here or in a lookup, ends at an empty
  // one.
  if (2 * (used_ + 1) > table_.size()) grow(1);
  // The size is a power of two, so the mask does the work of a modulo.
  const std::size_t mask = table_.size() - 1;
  std::size_t i = place(id) & mask;
  // The first place on the way that is free or holds a stale entry.
  while (table_[i].id != nullptr && live(table_[i])) i = (i + 1) & mask;
  // Stale entries are part of the used count, so taking over one of their places leaves it
  // unchanged.
  if (table_[i].id == nullptr) ++used_;
  table_[i] = Entry{id, face, generation};
}

void EdgeFaceIndex::grow(std::size_t more) {
  std::vector<Entry> kept;
  // The used count includes stale entries, so it is an upper bound for the live ones.
  kept.reserve(used_);
  for (const Entry& e : table_) {
    if (e.id != nullptr && live(e)) kept.push_back(e);
  }
  // Doubling from 64 keeps the size a power of two, at least four times the expected entries: 10
  // kept and 30 more need 160, giving 256. If many entries were stale, the new table may be no
  // larger than the old.
  std::size_t size = 64;
  while (size < 4 * (kept.size() + more)) size *= 2;
  table_.assign(size, Entry{});
  used_ = kept.size();
  const std::size_t mask = size - 1;
  // Every entry must be placed anew, as its position depends on the mask. The table holds no stale
  // entries yet, so only an empty place is looked for.
  for (const Entry& e : kept) {
    std::size_t i = place(e.id) & mask;
    while (table_[i].id != nullptr) i = (i + 1) & mask;
    table_[i] = e;
  }
}

}  // namespace lv::fillet
