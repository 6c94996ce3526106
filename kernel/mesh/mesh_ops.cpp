#include "kernel/mesh/mesh_ops.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "kernel/core/fault.hpp"

namespace lv::mesh {
namespace {

using lv::core::Point3;
using lv::core::Vector3;

[[noreturn, gnu::cold, gnu::noinline]] void throw_normal_beyond_normals() {
  throw lv::core::KernelFault("mesh corner names a normal beyond the normals list");
}

// Inline, with the fault out of line: every face of every mesh made reads
// its corners' normals here.
inline const Vector3& corner_normal(const IndexedMesh& mesh, std::uint32_t index) {
  if (index >= mesh.normals.size()) throw_normal_beyond_normals();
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

// face_alignment of a triangle, written out: the same sums in the same
// order, so the same bits, and the same faults in the same order (every
// position first, then the normals).
double triangle_alignment(const IndexedMesh& mesh, const MeshTriangle& t) {
  const Point3& a = corner_position(mesh, t[0]);
  const Point3& b = corner_position(mesh, t[1]);
  const Point3& c = corner_position(mesh, t[2]);
  Vector3 g{};
  g += lv::core::to_vector(a);
  g += lv::core::to_vector(b);
  g += lv::core::to_vector(c);
  const Point3 centre = lv::core::to_point(g / static_cast<double>(t.size()));
  const Vector3 ca = a - centre;
  const Vector3 cb = b - centre;
  const Vector3 cc = c - centre;
  Vector3 n{}, m{};
  n += lv::core::cross(ca, cb);
  if (t[0].nor) m += corner_normal(mesh, *t[0].nor);
  n += lv::core::cross(cb, cc);
  if (t[1].nor) m += corner_normal(mesh, *t[1].nor);
  n += lv::core::cross(cc, ca);
  if (t[2].nor) m += corner_normal(mesh, *t[2].nor);
  return lv::core::dot(n, m);
}

}  // namespace

double orientation_alignment(const IndexedMesh& mesh) {
  double total = 0.0;
  auto add = [&](std::span<const StandardVertex> corners) {
    const double term = face_alignment(mesh, corners);
    if (std::isfinite(term)) total += term;
  };
  // Most faces are triangles: their terms are written out.
  for (const auto& f : mesh.triangles) {
    const double term = triangle_alignment(mesh, f);
    if (std::isfinite(term)) total += term;
  }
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
