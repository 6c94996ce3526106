/*
 * Samples faces through the mesher and turns each mesh into a plain list of corner triangles held
 * beside a copy of its face. The three public builders differ in how they sample and whether they
 * measure stray; the shared helper does the conversion, matching faces to meshes by position.
 */
#include "kernel/boolean/face_triangles.hpp"

#include <algorithm>
#include <utility>

#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/meshing/mesh_stray.hpp"
#include "kernel/meshing/piece_summary.hpp"

namespace lv::boolean {

namespace {

std::vector<FaceTriangles> triangle_lists(std::span<const topology::Face> faces, const meshing::MeshedShell& sampled,
                                          double stray_tol = 0.0) {
  // Pairs by index, so a face past the end of the shorter list gets no record.
  const std::size_t n = std::min(faces.size(), sampled.faces.size());
  std::vector<FaceTriangles> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    FaceTriangles record{faces[i], {}};
    const meshing::MeshedFace& meshed = sampled.faces[i];
    if (meshed.mesh) {
      const bool flip = !faces[i].orientation;
      meshed.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
        // Without a mesh the record is still pushed below, so record i stays with face i.
        if (!m) return;
        const auto triangles = mesh::mesh_triangles(*m);
        record.triangles.reserve(triangles.size());
        for (const mesh::MeshTriangle& t : triangles) {
          Triangle tri{mesh::corner_position(*m, t[0]), mesh::corner_position(*m, t[1]),
                       mesh::corner_position(*m, t[2])};
          // Corners (a, b, c) become (a, c, b), which turns the triangle's normal round.
          if (flip) std::swap(tri[1], tri[2]);
          record.triangles.push_back(tri);
        }
        // A stray_tol of 0 skips the measurement and leaves the record's stray at 0.
        if (stray_tol > 0.0) record.stray = meshing::face_mesh_stray(faces[i].surface(), *m, stray_tol);
      });
    }
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

std::vector<FaceTriangles> face_triangle_lists(std::span<const topology::Face> faces, double tol) {
  return triangle_lists(faces, meshing::sample_faces(faces, tol));
}

std::vector<FaceTriangles> face_triangle_lists(std::span<const topology::Face> faces, double tol,
                                               double model_tolerance) {
  return triangle_lists(faces, meshing::sample_faces(faces, tol, model_tolerance));
}

std::vector<FaceTriangles> face_triangles(std::span<const topology::Shell> shells, double tol, bool measure_stray) {
  std::vector<FaceTriangles> out;
  for (const topology::Shell& shell : shells) {
    // Each shell is sampled by its own call, with tol doubling as the stray tolerance.
    auto records = triangle_lists(shell.faces, meshing::sample_faces(shell.faces, tol), measure_stray ? tol : 0.0);
    std::move(records.begin(), records.end(), std::back_inserter(out));
  }
  return out;
}

std::vector<Triangle> flatten_triangles(std::span<const FaceTriangles> faces) {
  std::vector<Triangle> out;
  // Face limits are lost here: after lists of 12 and 8 triangles, the third face's start at index
  // 20.
  for (const FaceTriangles& f : faces) out.insert(out.end(), f.triangles.begin(), f.triangles.end());
  return out;
}

}  // namespace lv::boolean
