#include "kernel/mesh/mesh_ops.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "kernel/core/fault.hpp"

namespace lv::mesh {
namespace {

using lv::core::Point3;
using lv::core::Vector3;

const Vector3& corner_normal(const IndexedMesh& mesh, std::uint32_t index) {
  if (index >= mesh.normals.size()) {
    throw lv::core::KernelFault("mesh corner names a normal beyond the normals list");
  }
  return mesh.normals[index];
}

// (area normal N) . (sum of the corners' normals M) of one face.
double face_alignment(const IndexedMesh& mesh, std::span<const StandardVertex> corners) {
  if (corners.empty()) return 0.0;
  Vector3 g{};
  for (const auto& c : corners) g += lv::core::to_vector(corner_position(mesh, c));
  g = g / static_cast<double>(corners.size());
  const Point3 centre = lv::core::to_point(g);
  Vector3 n{}, m{};
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const Point3& a = corner_position(mesh, corners[k]);
    const Point3& b = corner_position(mesh, corners[(k + 1) % corners.size()]);
    n += lv::core::cross(a - centre, b - centre);
    if (corners[k].nor) m += corner_normal(mesh, *corners[k].nor);
  }
  return lv::core::dot(n, m);
}

}  // namespace

double orientation_alignment(const IndexedMesh& mesh) {
  double total = 0.0;
  auto add = [&](std::span<const StandardVertex> corners) {
    const double term = face_alignment(mesh, corners);
    if (std::isfinite(term)) total += term;
  };
  for (const auto& f : mesh.triangles) add(f);
  for (const auto& f : mesh.quads) add(f);
  for (const auto& f : mesh.polygons) add(f);
  return total;
}

void align_mesh_orientation(IndexedMesh& mesh) {
  if (!(orientation_alignment(mesh) < 0.0)) return;
  for (auto& n : mesh.normals) n = -n;
  reverse_mesh_faces(mesh);
}

void reverse_mesh_faces(IndexedMesh& mesh) {
  for (auto& f : mesh.triangles) std::reverse(f.begin(), f.end());
  for (auto& f : mesh.quads) std::reverse(f.begin(), f.end());
  for (auto& f : mesh.polygons) std::reverse(f.begin(), f.end());
}

void append_face_mesh(IndexedMesh& result, const MeshSlot& slot, bool orientation) {
  std::optional<IndexedMesh> copy = slot.copy();
  if (!copy) return;
  if (!orientation) {
    for (auto& n : copy->normals) n = -n;
    reverse_mesh_faces(*copy);
  }
  append_indexed_mesh(result, std::move(*copy));
}

}  // namespace lv::mesh
