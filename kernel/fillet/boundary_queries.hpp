#pragma once
// The engine's vocabulary for looking around in its shell: which faces hold
// an edge, the oriented record of an edge in a face's boundary and its
// neighbours there, the face across an edge end, how many selected edges
// meet at each vertex, per-edge radii of a chain, and how far a curve strays
// from a surface. Every walk is a face's boundary as seen from the face;
// edges are compared by their curve cell, vertices by their point cell.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/fillet/edge_services.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

// Every edge of the shell to the faces whose boundaries hold it: faces in
// order, each face's boundary as seen from it, a face listed once per edge.
[[nodiscard]] EdgeFaceMap edge_face_map(const FilletShell& shell);

// The first edge of the face's boundary walks with that identity, as the
// walk gives it (inverted in a reversed face), or none.
[[nodiscard]] std::optional<FilletEdge> find_edge_in_boundary(const FilletFace& face, EdgeId id);

// The edges before and after the edge along its wire, the wire taken
// cyclically and as seen from the face: the first wire that holds the edge
// answers. In a wire of one edge both are the edge itself; in a wire of two
// both are the other edge.
struct AdjacentEdges {
  FilletEdge previous;
  FilletEdge next;
};
[[nodiscard]] std::optional<AdjacentEdges> adjacent_edges_in_face(const FilletFace& face, EdgeId id);

// Whether some edge of the (remaining) walk has the identity.
[[nodiscard]] bool boundary_contains_edge(EdgeWalk& walk, EdgeId id);

// Whether some wire of the face, as seen from the face, holds the edge.
[[nodiscard]] bool face_contains_edge(const FilletFace& face, EdgeId id);

// The first edge of the walk whose identity is selected, as walked.
[[nodiscard]] std::optional<FilletEdge> first_selected_edge_in_boundary(EdgeWalk& walk, const EdgeSet& selected);

// The face across an end of an edge between faces f0 and f1: the walks of f0,
// then of f1; for each edge touching v, the first face of its map entry that
// is neither f0 nor f1. A face index outside the list is an internal fault.
[[nodiscard]] std::optional<std::size_t> end_face_at_vertex(std::span<const FilletFace> faces, std::size_t f0,
                                                          std::size_t f1, const topology::Vertex& v,
                                                          const EdgeFaceMap& map);

// Per-edge radii of a chain: the current edge to the selected edge it stands
// for, the selected edge to its position in the selection, and the radii by
// position.
struct RadiusLookup {
  const std::unordered_map<EdgeId, EdgeId>& selected_of;
  const std::unordered_map<EdgeId, std::size_t>& positions;
  std::span<const double> radii;
};

// The radius of the chain edge: EdgeNotFound when the first map does not know
// it; a key missing from the second map or a position beyond the radii is an
// internal fault.
[[nodiscard]] std::expected<double, FilletError> chain_edge_radius(const FilletEdge& edge,
                                                                  const RadiusLookup& lookup);

// Vertex identity to the number of selected edges that end there.
using VertexCounts = std::unordered_map<const void*, std::size_t>;

// Counts, for every selected edge of the walk not yet counted, one at each of
// its two vertices, and marks it counted: called for every walk of every
// face, each selected edge counts once at both ends.
void count_selected_edges_at_vertices(EdgeWalk& walk, const EdgeSet& selected, EdgeSet& counted,
                                      VertexCounts& counts);

// Which faces of a shell hold each edge, kept for a run of blends that each
// rewrite a few faces of the same shell (a plate's hole rims, one after
// another). refresh() brings it up to the shell: a face is read again only
// where its surface cell is not the one it was read with, since the engine
// makes every face whose wires change anew, over a new surface cell. The
// index holds the cells it read, so that no later face is mistaken for one
// of them at the same address; an entry counts only while its face is still
// the one it was read from. The entries lie in one open table (no
// allocation per edge); what it answers never depends on their places.
class EdgeFaceIndex {
 public:
  void refresh(const FilletShell& shell);

  // Calls `visit` with the index of every face holding the edge, as of the
  // last refresh, in no particular order: a face whose wires hold the edge
  // twice (a seam) may come twice.
  template <class Visit>
  void for_each_face(EdgeId id, Visit&& visit) const {
    if (table_.empty()) return;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = place(id) & mask; table_[i].id != nullptr; i = (i + 1) & mask) {
      if (table_[i].id == id && live(table_[i])) visit(static_cast<std::size_t>(table_[i].face));
    }
  }

 private:
  struct Slot {
    std::optional<topology::SharedCell<NurbsSurface>> cell;
    std::uint32_t generation = 0;
  };
  struct Entry {
    EdgeId id = nullptr;
    std::uint32_t face = 0;
    std::uint32_t generation = 0;
  };
  [[nodiscard]] bool live(const Entry& e) const {
    return e.face < slots_.size() && slots_[e.face].generation == e.generation;
  }
  [[nodiscard]] static std::size_t place(EdgeId id) {
    // The addresses' low bits are alike (cells are aligned): all bits mixed.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(id);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
  void insert(EdgeId id, std::uint32_t face, std::uint32_t generation);
  // A new table of the live entries with room for `more`.
  void grow(std::size_t more);

  std::vector<Slot> slots_;
  // The faces read again by a refresh (kept for its storage).
  std::vector<std::size_t> changed_;
  // Open addressing with linear probing; a stale entry's place is taken by
  // a new entry met on its way, so that no probe chain is ever broken.
  std::vector<Entry> table_;
  std::size_t used_ = 0;
  std::uint32_t generations_ = 0;
};

// The largest distance of 17 evenly spaced curve points from the surface
// (each point's presearch over the surface's domain, then at most 50 Newton
// steps; a point that finds no foot is passed over). 0 when none projects.
[[nodiscard]] double curve_surface_drift(const FilletCurve& curve, const NurbsSurface& surface);

}  // namespace lv::fillet
