#pragma once
// The checks of boundary wires, written once over the edge record so that
// every shell form (the kernel's edges and the fillet engine's) runs the same
// code. An edge record E answers front() and back() with vertices that
// answer same(other) and identity(); a wire record W holds its edges in a
// sequence `edges`. Vertices are compared by identity, never by position.

#include <cstddef>
#include <expected>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "kernel/topology/topology_error.hpp"

namespace lv::topology {

// Every edge's back is the next edge's front.
template <class Edges>
[[nodiscard]] bool wire_is_continuous(const Edges& edges) {
  for (std::size_t i = 1; i < edges.size(); ++i) {
    if (!edges[i - 1].back().same(edges[i].front())) return false;
  }
  return true;
}

// Continuous, and the last edge's back is the first edge's front; an empty
// wire is closed.
template <class Edges>
[[nodiscard]] bool wire_is_closed(const Edges& edges) {
  if (!wire_is_continuous(edges)) return false;
  if (edges.empty()) return true;
  return edges.back().back().same(edges.front().front());
}

// The front of each edge, the back too where it does not join the next edge,
// and the last back when the wire is not closed.
template <class Edges>
[[nodiscard]] auto wire_vertex_walk(const Edges& edges) {
  using V = std::remove_cvref_t<decltype(edges[0].front())>;
  std::vector<V> out;
  out.reserve(edges.size() + 1);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    out.push_back(edges[i].front());
    if (i + 1 < edges.size() && !edges[i].back().same(edges[i + 1].front())) out.push_back(edges[i].back());
  }
  if (!edges.empty() && !wire_is_closed(edges)) out.push_back(edges.back().back());
  return out;
}

// No vertex met twice on the vertex walk.
template <class Edges>
[[nodiscard]] bool wire_is_simple(const Edges& edges) {
  std::unordered_set<const void*> seen;
  for (const auto& v : wire_vertex_walk(edges)) {
    if (!seen.insert(v.identity()).second) return false;
  }
  return true;
}

// Whether no vertex of any wire occurs in the walk of an earlier wire of the
// list. A wire's walk here is the start vertex of each edge, then the last
// edge's end vertex when the wire is not closed; a vertex met twice within
// one wire does not count.
template <class W>
[[nodiscard]] bool wires_disjoint(std::span<const W> wires) {
  std::unordered_set<const void*> seen;
  std::vector<const void*> walk;
  for (const W& wire : wires) {
    const auto& edges = wire.edges;
    walk.clear();
    for (const auto& e : edges) walk.push_back(e.front().identity());
    const bool closed = edges.empty() || edges.front().front().same(edges.back().back());
    if (!closed) walk.push_back(edges.back().back().identity());
    for (const void* v : walk) {
      if (seen.contains(v)) return false;
    }
    seen.insert(walk.begin(), walk.end());
  }
  return true;
}

// The boundary checks of a face: per wire in order EmptyWire, NotClosedWire
// (a gap, or an open end), NotSimpleWire; then NotDisjointWires.
template <class W>
[[nodiscard]] std::expected<void, TopologyError> check_boundary_wires(std::span<const W> wires) {
  for (const W& wire : wires) {
    const auto& edges = wire.edges;
    if (edges.empty()) return std::unexpected(TopologyError::EmptyWire);
    if (!wire_is_closed(edges)) return std::unexpected(TopologyError::NotClosedWire);
    if (!wire_is_simple(edges)) return std::unexpected(TopologyError::NotSimpleWire);
  }
  if (!wires_disjoint(wires)) return std::unexpected(TopologyError::NotDisjointWires);
  return {};
}

}  // namespace lv::topology
