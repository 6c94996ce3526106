/*
 * Builds edges and faces and answers questions about wires. An edge whose two ends are the same
 * vertex is refused on each path here: try_new returns the error, while make throws. Face::try_new
 * checks the wires before it moves them into the face, and over_cell has none to check. The wire
 * queries mostly hand their edge list to helper functions that take the edges directly.
 */
#include "kernel/topology/elements.hpp"

#include <string>

#include "kernel/core/fault.hpp"

namespace lv::topology {

std::expected<Edge, TopologyError> Edge::try_new(const Vertex& front, const Vertex& back, geometry::Curve curve) {
  if (front.same(back)) return std::unexpected(TopologyError::SameVertex);
  return Edge(front, back, std::move(curve));
}

void same_vertex_fault() {
  throw core::KernelFault(std::string("Edge::new: front and back vertices must differ: ") +
                          std::string(debug_name(TopologyError::SameVertex)));
}

Edge Edge::make(const Vertex& front, const Vertex& back, geometry::Curve curve) {
  if (front.same(back)) same_vertex_fault();
  return Edge(front, back, std::move(curve));
}

Edge Edge::make(const Vertex& front, const Vertex& back, SharedCell<geometry::Curve> cell) {
  if (front.same(back)) same_vertex_fault();
  return Edge(front, back, std::move(cell));
}

Face Face::over_cell(SharedCell<geometry::Surface> cell, bool orientation) { return Face(std::move(cell), orientation); }

// An empty wire has no ends, and front() on an empty vector would be undefined.
std::optional<Vertex> Wire::front_vertex() const {
  if (edges.empty()) return std::nullopt;
  return edges.front().front();
}

std::optional<Vertex> Wire::back_vertex() const {
  if (edges.empty()) return std::nullopt;
  return edges.back().back();
}

bool Wire::is_continuous() const { return wire_is_continuous(edges); }

bool Wire::is_closed() const { return wire_is_closed(edges); }

std::vector<Vertex> Wire::vertex_walk() const { return wire_vertex_walk(edges); }

bool Wire::is_simple() const { return wire_is_simple(edges); }

Wire Wire::inverse() const {
  Wire out;
  // Both the order and each edge are turned: a to b, b to c becomes c to b, b to a, so the ends
  // still meet.
  for (auto it = edges.rbegin(); it != edges.rend(); ++it) out.edges.push_back(it->inverse());
  return out;
}

std::expected<void, TopologyError> Face::check_wires(const std::vector<Wire>& boundaries) {
  return check_boundary_wires(std::span<const Wire>(boundaries));
}

bool disjoint_wires(std::span<const Wire> wires) { return wires_disjoint(wires); }

std::expected<Face, TopologyError> Face::try_new(std::vector<Wire> boundaries, geometry::Surface surface,
                                                 bool orientation) {
  if (auto checked = check_wires(boundaries); !checked) return std::unexpected(checked.error());
  return Face(std::move(boundaries), std::move(surface), orientation);
}

// The wires keep their places in the list; a false flag reverses each one, while a true flag gives
// a plain copy.
std::vector<Wire> Face::oriented_boundaries() const {
  if (orientation) return boundaries;
  std::vector<Wire> out;
  out.reserve(boundaries.size());
  for (const Wire& w : boundaries) out.push_back(w.inverse());
  return out;
}

}  // namespace lv::topology
