#include "kernel/boolean/result_shells.hpp"

#include <algorithm>
#include <unordered_map>

#include "kernel/topology/shell_check.hpp"

namespace lv::boolean {

std::vector<topology::Face> gather_boolean_faces(const topology::Solid& solid) {
  std::vector<topology::Face> out;
  for (const topology::Shell& shell : solid.boundaries) out.insert(out.end(), shell.faces.begin(), shell.faces.end());
  return out;
}

namespace {

// The faces' connected groups, by index: faces that use one edge (by curve
// cell) are neighbours. Groups come in the order of their first face, each
// in list order.
std::vector<std::vector<std::size_t>> connected_faces(const std::vector<topology::Face>& faces) {
  std::unordered_map<const void*, std::vector<std::size_t>> edge_faces;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const topology::Wire& wire : faces[f].boundaries) {
      for (const topology::Edge& e : wire.edges) edge_faces[e.curve_cell.address()].push_back(f);
    }
  }
  std::vector<std::vector<std::size_t>> neighbours(faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const topology::Wire& wire : faces[f].boundaries) {
      for (const topology::Edge& e : wire.edges) {
        for (const std::size_t w : edge_faces.at(e.curve_cell.address())) {
          if (w != f) neighbours[f].push_back(w);
        }
      }
    }
  }
  std::vector<bool> seen(faces.size(), false);
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t start = 0; start < faces.size(); ++start) {
    if (seen[start]) continue;
    std::vector<std::size_t> group{start};
    seen[start] = true;
    for (std::size_t k = 0; k < group.size(); ++k) {
      for (const std::size_t w : neighbours[group[k]]) {
        if (seen[w]) continue;
        seen[w] = true;
        group.push_back(w);
      }
    }
    std::sort(group.begin(), group.end());
    out.push_back(std::move(group));
  }
  return out;
}

}  // namespace

std::expected<topology::Solid, BooleanError> finish_boolean_result(std::string_view operation,
                                                                   std::vector<topology::Face> faces) {
  const auto fail = [&](topology::TopologyError e) {
    return std::unexpected(BooleanError(OutputShellTopology{e, std::string(operation)}));
  };
  for (const topology::Face& f : faces) {
    for (const topology::Wire& w : f.boundaries) {
      if (w.edges.empty()) return fail(topology::TopologyError::EmptyWire);
    }
  }
  topology::Solid solid;
  for (const std::vector<std::size_t>& group : connected_faces(faces)) {
    topology::Shell shell;
    shell.faces.reserve(group.size());
    for (const std::size_t f : group) shell.faces.push_back(std::move(faces[f]));
    solid.boundaries.push_back(std::move(shell));
  }
  for (const topology::Shell& shell : solid.boundaries) {
    if (const auto checked = topology::shell_check(shell.faces); !checked) return fail(checked.error());
  }
  return solid;
}

std::vector<GeometricWire> shell_boundary_wires(std::span<const BooleanFace> faces) {
  std::size_t edge_uses = 0;
  for (const BooleanFace& face : faces) {
    for (const GeometricWire& wire : face.boundaries) edge_uses += wire.edges.size();
  }
  std::vector<GeometricEdge> walked;
  walked.reserve(edge_uses);
  // Buckets for every use (nothing iterates the map).
  std::unordered_map<const void*, int> uses;
  uses.reserve(edge_uses);
  for (const BooleanFace& face : faces) {
    // The oriented wires are copies of their own: their edges move on.
    for (GeometricWire& wire : oriented_boundaries(face)) {
      for (GeometricEdge& e : wire.edges) {
        ++uses[e.identity()];
        walked.push_back(std::move(e));
      }
    }
  }
  std::vector<GeometricEdge> boundary;
  for (GeometricEdge& e : walked) {
    if (uses[e.identity()] == 1) boundary.push_back(std::move(e));
  }
  // The remaining boundary edges by their start vertex, in face and edge
  // order (a few per vertex: a short list each).
  std::unordered_map<const void*, std::vector<std::size_t>> by_start;
  for (std::size_t i = 0; i < boundary.size(); ++i) by_start[boundary[i].front().identity()].push_back(i);
  std::vector<bool> taken(boundary.size(), false);
  const auto take = [&](std::size_t i, GeometricWire& wire) {
    auto& queue = by_start[boundary[i].front().identity()];
    queue.erase(std::find(queue.begin(), queue.end(), i));
    taken[i] = true;
    wire.edges.push_back(boundary[i]);
  };
  std::vector<GeometricWire> out;
  for (std::size_t first = 0; first < boundary.size(); ++first) {
    if (taken[first]) continue;
    GeometricWire wire;
    take(first, wire);
    for (;;) {
      const auto it = by_start.find(wire.edges.back().back().identity());
      if (it == by_start.end() || it->second.empty()) break;
      take(it->second.front(), wire);
    }
    out.push_back(std::move(wire));
  }
  return out;
}

}  // namespace lv::boolean
