#include "kernel/meshing/face_pipeline.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <variant>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/cdt.hpp"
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

// The points of one wire in traversal order, each shared end point once.
std::vector<core::Point3> wire_points(const std::vector<MeshedEdge>& wire) {
  std::vector<core::Point3> points;
  for (const auto& edge : wire) {
    if (!edge.polyline) continue;
    std::vector<core::Point3> edge_points = edge.polyline->copy_points();
    if (!edge.orientation) std::reverse(edge_points.begin(), edge_points.end());
    if (!points.empty() && !edge_points.empty()) points.pop_back();
    points.insert(points.end(), edge_points.begin(), edge_points.end());
  }
  return points;
}

// (u, v) of the point's foot on the plane o + u (p - o) + v (q - o).
std::optional<core::Point2> plane_parameters(const geometry::Plane& plane, const core::Point3& x) {
  const core::Vector3 a = plane.p - plane.o;
  const core::Vector3 b = plane.q - plane.o;
  const core::Vector3 w = x - plane.o;
  const double aa = core::dot(a, a);
  const double ab = core::dot(a, b);
  const double bb = core::dot(b, b);
  const double det = aa * bb - ab * ab;
  if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return std::nullopt;
  const double aw = core::dot(a, w);
  const double bw = core::dot(b, w);
  return core::Point2{(aw * bb - bw * ab) / det, (bw * aa - aw * ab) / det};
}

MeshedShell run_pass(std::span<const topology::Face> faces, const TessellationParams& params) {
  if (!(params.chord_tolerance >= kMinChordTolerance)) {
    throw core::KernelFault("tolerance must be no less than 0.000001");
  }
  const EdgeTable table = build_edge_table(faces);
  std::vector<MeshedEdge> meshed_edges;
  meshed_edges.reserve(table.edges.size());
  for (const auto& edge : table.edges) {
    cancel::check_cancelled();
    auto points = divide_edge_curve(edge.curve(), params.angle_limit, params.chord_tolerance);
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
    std::optional<FaceMesh> mesh;
    const geometry::Surface surface = face.surface();
    if (const auto* plane = std::get_if<geometry::Plane>(&surface); plane && !meshed.wires.empty()) {
      mesh = triangulate_planar_face(*plane, meshed.wires);
    }
    meshed.mesh = std::make_shared<FaceMeshSlot>(std::move(mesh));
    shell.faces.push_back(std::move(meshed));
  }
  return shell;
}

}  // namespace

std::optional<FaceMesh> triangulate_planar_face(const geometry::Plane& plane,
                                                const std::vector<std::vector<MeshedEdge>>& wires) {
  std::vector<BoundaryLoop> loops;
  for (const auto& wire : wires) {
    std::vector<BoundaryPoint> points;
    for (const auto& x : wire_points(wire)) {
      const auto uv = plane_parameters(plane, x);
      if (!uv) return std::nullopt;
      points.push_back({uv->x, uv->y, x.x, x.y, x.z});
    }
    auto loop = close_boundary_polyline(std::move(points));
    if (!loop || loop->size() < 4) return std::nullopt;
    loop->pop_back();  // the repeated first point
    loops.push_back(std::move(*loop));
  }
  orient_boundary_loops(loops);

  ConstrainedTriangulation cdt;
  // Position of every triangulation vertex that is a boundary point.
  std::map<CdtVertex, core::Point3> boundary_points;
  std::vector<std::vector<CdtVertex>> loop_vertices;
  for (const auto& loop : loops) {
    std::vector<CdtVertex> handles;
    for (const auto& p : loop) {
      const auto handle = cdt.insert(p.u, p.v);
      if (!handle) return std::nullopt;
      boundary_points.emplace(*handle, core::Point3{p.x, p.y, p.z});
      handles.push_back(*handle);
    }
    loop_vertices.push_back(std::move(handles));
  }
  for (const auto& handles : loop_vertices) {
    for (std::size_t i = 0; i < handles.size(); ++i) {
      const CdtVertex a = handles[i];
      const CdtVertex b = handles[(i + 1) % handles.size()];
      if (a == b) continue;
      if (!cdt.can_add_constraint(a, b)) return std::nullopt;
      (void)cdt.add_constraint(a, b);
    }
  }

  const BoundaryLoops domain(std::move(loops));
  const geometry::Surface surface = plane;
  const core::Vector3 normal = geometry::surface_normal(surface, 0.0, 0.0);
  FaceMesh mesh;
  mesh.normals.push_back(normal);
  std::map<CdtVertex, std::uint32_t> corner_of;
  const auto corner = [&](CdtVertex v) {
    if (const auto it = corner_of.find(v); it != corner_of.end()) return it->second;
    const CdtPoint uv = cdt.position(v);
    const auto b = boundary_points.find(v);
    const core::Point3 x = b != boundary_points.end() ? b->second : geometry::surface_subs(surface, uv.u, uv.v);
    const auto index = static_cast<std::uint32_t>(mesh.positions.size());
    mesh.positions.push_back(x);
    mesh.uvs.push_back({uv.u, uv.v});
    corner_of.emplace(v, index);
    return index;
  };
  for (const auto& f : cdt.inner_faces()) {
    const CdtPoint a = cdt.position(f.vertices[0]);
    const CdtPoint b = cdt.position(f.vertices[1]);
    const CdtPoint c = cdt.position(f.vertices[2]);
    if (!loops_contain_point(domain, (a.u + b.u + c.u) / 3.0, (a.v + b.v + c.v) / 3.0)) continue;
    mesh::MeshTriangle tri;
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t i = corner(f.vertices[k]);
      tri[k] = mesh::StandardVertex{i, i, 0};
    }
    mesh.triangles.push_back(tri);
  }
  if (mesh.triangles.empty()) return std::nullopt;
  return mesh;
}

MeshedShell tessellate_faces(std::span<const topology::Face> faces, const TessellationParams& params) {
  return run_pass(faces, params);
}

MeshedShell tessellate_faces_fallback(std::span<const topology::Face> faces, const TessellationParams& params) {
  return run_pass(faces, params);
}

TessellationPasses default_passes() { return {tessellate_faces, tessellate_faces_fallback}; }

}  // namespace lv::meshing
