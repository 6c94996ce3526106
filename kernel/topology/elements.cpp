#include "kernel/topology/elements.hpp"

#include <string>
#include <unordered_set>

#include "kernel/core/fault.hpp"

namespace lv::topology {

std::expected<Edge, TopologyError> Edge::try_new(const Vertex& front, const Vertex& back, geometry::Curve curve) {
  if (front.same(back)) return std::unexpected(TopologyError::SameVertex);
  return Edge(front, back, std::move(curve));
}

Edge Edge::make(const Vertex& front, const Vertex& back, geometry::Curve curve) {
  if (front.same(back)) {
    throw core::KernelFault(std::string("Edge::new: front and back vertices must differ: ") +
                            std::string(debug_name(TopologyError::SameVertex)));
  }
  return Edge(front, back, std::move(curve));
}

std::optional<Vertex> Wire::front_vertex() const {
  if (edges.empty()) return std::nullopt;
  return edges.front().front();
}

std::optional<Vertex> Wire::back_vertex() const {
  if (edges.empty()) return std::nullopt;
  return edges.back().back();
}

bool Wire::is_continuous() const {
  for (std::size_t i = 1; i < edges.size(); ++i) {
    if (!edges[i - 1].back().same(edges[i].front())) return false;
  }
  return true;
}

bool Wire::is_closed() const {
  if (!is_continuous()) return false;
  if (edges.empty()) return true;
  return edges.back().back().same(edges.front().front());
}

std::vector<Vertex> Wire::vertex_walk() const {
  std::vector<Vertex> out;
  out.reserve(edges.size() + 1);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    out.push_back(edges[i].front());
    if (i + 1 < edges.size() && !edges[i].back().same(edges[i + 1].front())) out.push_back(edges[i].back());
  }
  if (!edges.empty() && !is_closed()) out.push_back(edges.back().back());
  return out;
}

bool Wire::is_simple() const {
  std::unordered_set<const void*> seen;
  for (const Vertex& v : vertex_walk()) {
    if (!seen.insert(v.identity()).second) return false;
  }
  return true;
}

Wire Wire::inverse() const {
  Wire out;
  for (auto it = edges.rbegin(); it != edges.rend(); ++it) out.edges.push_back(it->inverse());
  return out;
}

std::expected<void, TopologyError> Face::check_wires(const std::vector<Wire>& boundaries) {
  for (const Wire& wire : boundaries) {
    if (wire.edges.empty()) return std::unexpected(TopologyError::EmptyWire);
    if (!wire.is_continuous()) return std::unexpected(TopologyError::NotClosedWire);
    if (!wire.edges.back().back().same(wire.edges.front().front())) {
      return std::unexpected(TopologyError::NotClosedWire);
    }
    if (!wire.is_simple()) return std::unexpected(TopologyError::NotSimpleWire);
  }
  if (!disjoint_wires(boundaries)) return std::unexpected(TopologyError::NotDisjointWires);
  return {};
}

bool disjoint_wires(std::span<const Wire> wires) {
  std::unordered_set<const void*> seen;
  std::vector<const void*> walk;
  for (const Wire& wire : wires) {
    walk.clear();
    for (const Edge& e : wire.edges) walk.push_back(e.front().identity());
    const bool closed = wire.edges.empty() || wire.edges.front().front().same(wire.edges.back().back());
    if (!closed) walk.push_back(wire.edges.back().back().identity());
    for (const void* v : walk) {
      if (seen.contains(v)) return false;
    }
    seen.insert(walk.begin(), walk.end());
  }
  return true;
}

std::expected<Face, TopologyError> Face::try_new(std::vector<Wire> boundaries, geometry::Surface surface,
                                                 bool orientation) {
  if (auto checked = check_wires(boundaries); !checked) return std::unexpected(checked.error());
  return Face(std::move(boundaries), std::move(surface), orientation);
}

std::vector<Wire> Face::oriented_boundaries() const {
  if (orientation) return boundaries;
  std::vector<Wire> out;
  out.reserve(boundaries.size());
  for (const Wire& w : boundaries) out.push_back(w.inverse());
  return out;
}

}  // namespace lv::topology
