#include "kernel/meshing/face_pipeline.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <variant>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/face_triangulation.hpp"
#include "kernel/meshing/tessellate.hpp"

namespace lv::meshing {
namespace {

// The distinct edges of the shell's wires, keyed by their shared curve cell
// (stable ids may repeat, 0 most of all), in first-occurrence order.
struct EdgeTable {
  std::map<const void*, std::size_t> index;
  std::vector<topology::Edge> edges;
};

EdgeTable build_edge_table(std::span<const topology::Face> faces) {
  EdgeTable table;
  for (const auto& face : faces) {
    for (const auto& wire : face.boundaries) {
      for (const auto& edge : wire.edges) {
        if (table.index.emplace(edge.identity(), table.edges.size()).second) table.edges.push_back(edge);
      }
    }
  }
  return table;
}

// The mesh of one face from its rebuilt wires (a whole-range grid for a face
// without boundary edges): none when the boundary cannot be carried into the
// parameter domain or when no triangle is left.
std::optional<FaceMesh> mesh_face(const geometry::Surface& surface, const std::vector<std::vector<MeshedEdge>>& wires,
                                  const TessellationParams& params, BoundarySearch search) {
  const bool has_edges = std::any_of(wires.begin(), wires.end(), [](const auto& w) { return !w.empty(); });
  if (!has_edges) return grid_face_mesh(surface, params);
  auto loops = project_wires(surface, wires, params, search);
  if (!loops) return std::nullopt;
  const BoundaryLoops domain(std::move(*loops));
  FaceMesh mesh = triangulate_domain(surface, domain, params);
  if (mesh.triangles.empty()) return std::nullopt;
  return mesh;
}

MeshedShell run_pass(std::span<const topology::Face> faces, const TessellationParams& params, BoundarySearch search) {
  if (!(params.chord_tolerance >= kMinChordTolerance)) {
    throw core::KernelFault("tolerance must be no less than 0.000001");
  }
  const EdgeTable table = build_edge_table(faces);
  std::vector<MeshedEdge> meshed_edges;
  meshed_edges.reserve(table.edges.size());
  for (const auto& edge : table.edges) {
    cancel::check_cancelled();
    auto points = divide_edge_curve(edge.curve(), params.angle_limit, params.chord_tolerance);
    // The polyline ends on the edge's own vertices (the curve's end points may
    // differ in the last bits), so every edge that meets at a vertex, in every
    // face, reaches the same point.
    if (points.size() >= 2) {
      points.front() = edge.vertices[0].point();
      points.back() = edge.vertices[1].point();
    }
    meshed_edges.push_back(MeshedEdge{edge.id, edge.vertices, true,
                                      std::make_shared<EdgePolyline>(std::move(points))});
  }

  MeshedShell shell;
  shell.faces.reserve(faces.size());
  for (const auto& face : faces) {
    cancel::check_cancelled();
    MeshedFace meshed;
    meshed.orientation = face.orientation;
    for (const auto& wire : face.boundaries) {
      std::vector<MeshedEdge> rebuilt;
      rebuilt.reserve(wire.edges.size());
      for (const auto& edge : wire.edges) {
        MeshedEdge use = meshed_edges.at(table.index.at(edge.identity()));
        use.orientation = edge.orientation;
        rebuilt.push_back(std::move(use));
      }
      meshed.wires.push_back(std::move(rebuilt));
    }
    meshed.mesh = std::make_shared<FaceMeshSlot>(mesh_face(face.surface(), meshed.wires, params, search));
    shell.faces.push_back(std::move(meshed));
  }
  return shell;
}

}  // namespace

MeshedShell tessellate_faces(std::span<const topology::Face> faces, const TessellationParams& params) {
  return run_pass(faces, params, BoundarySearch::Hinted);
}

MeshedShell tessellate_faces_fallback(std::span<const topology::Face> faces, const TessellationParams& params) {
  return run_pass(faces, params, BoundarySearch::Unhinted);
}

TessellationPasses default_passes() { return {tessellate_faces, tessellate_faces_fallback}; }

}  // namespace lv::meshing
