/*
 * Turns the indices of a shell into edges, vertices and points, and throws a KernelFault for an
 * index past its list. The use and distance helpers go through the two checked lookups, while the
 * whole-shell check only reports, so it can be asked first without a throw.
 */
#include "kernel/healing/shell_uses.hpp"

#include <fmt/format.h>

#include "kernel/core/fault.hpp"

namespace lv::healing {

// The reference points into the caller's list, so appending to that list can leave it dangling.
const CompressedEdge& edge_at(std::span<const CompressedEdge> edges, std::uint64_t index) {
  if (index >= edges.size()) {
    throw core::KernelFault(fmt::format("healing: edge {} of {} does not exist", index, edges.size()));
  }
  return edges[index];
}

core::Point3 vertex_point(std::span<const core::Point3> vertices, std::uint64_t index) {
  if (index >= vertices.size()) {
    throw core::KernelFault(fmt::format("healing: vertex {} of {} does not exist", index, vertices.size()));
  }
  return vertices[index];
}

// For an edge with vertices {3, 7} a forward use starts at 3 and a reversed one at 7; the vertex
// index itself is not checked here.
std::uint64_t start_vertex(std::span<const CompressedEdge> edges, CompressedEdgeIndex use) {
  const CompressedEdge& e = edge_at(edges, use.index);
  return use.orientation ? e.vertices[0] : e.vertices[1];
}

std::uint64_t end_vertex(std::span<const CompressedEdge> edges, CompressedEdgeIndex use) {
  const CompressedEdge& e = edge_at(edges, use.index);
  return use.orientation ? e.vertices[1] : e.vertices[0];
}

double vertex_distance2(std::span<const core::Point3> vertices, std::uint64_t a, std::uint64_t b) {
  return core::distance2(vertex_point(vertices, a), vertex_point(vertices, b));
}

bool shell_indices_valid(const CompressedShell& shell) noexcept {
  const std::size_t nv = shell.vertices.size();
  for (const CompressedEdge& e : shell.edges) {
    if (e.vertices[0] >= nv || e.vertices[1] >= nv) return false;
  }
  const std::size_t ne = shell.edges.size();
  for (const CompressedFace& f : shell.faces) {
    for (const Loop& loop : f.boundaries) {
      for (const CompressedEdgeIndex& use : loop) {
        if (use.index >= ne) return false;
      }
    }
  }
  return true;
}

}  // namespace lv::healing
