#include "kernel/mesh/mesh_volume.hpp"

#include <cmath>
#include <utility>

namespace lv::mesh {
namespace {

using lv::core::Point3;
using lv::core::Vector3;

// Determinants at or below this magnitude mean the ray runs parallel to the
// triangle or the triangle is degenerate. Absolute on purpose: it scales with
// the triangle's area and the direction's length, as the callers expect.
constexpr double kParallelDeterminant = 1e-6;

}  // namespace

double mesh_volume(const IndexedMesh& mesh) {
  double sum = 0.0;
  for (const MeshTriangle& t : mesh_triangles(mesh)) {
    const Point3& p0 = corner_position(mesh, t[0]);
    const Point3& p1 = corner_position(mesh, t[1]);
    const Point3& p2 = corner_position(mesh, t[2]);
    const Vector3 n = lv::core::cross(p1 - p0, p2 - p0);
    sum += n.x * (p0.x + p1.x + p2.x);
  }
  return sum / 6.0;
}

MeshMassProperties face_mesh_integrals(const IndexedMesh& mesh, bool orientation) {
  return face_mesh_integrals(mesh, orientation, Point3::origin());
}

MeshMassProperties face_mesh_integrals(const IndexedMesh& mesh, bool orientation, const Point3& origin) {
  MeshMassProperties sums;
  for (const MeshTriangle& t : mesh_triangles(mesh)) {
    const Vector3 a = corner_position(mesh, t[0]) - origin;
    Vector3 b = corner_position(mesh, t[1]) - origin;
    Vector3 c = corner_position(mesh, t[2]) - origin;
    if (!orientation) std::swap(b, c);
    const double volume = lv::core::dot(a, lv::core::cross(b, c)) / 6.0;
    sums.volume += volume;
    sums.area += 0.5 * lv::core::magnitude(lv::core::cross(b - a, c - a));
    sums.moment += (a + b + c) * volume / 4.0;
  }
  return sums;
}

std::int64_t face_ray_crossings(const std::vector<Point3>& positions, const Point3& origin,
                                const Vector3& direction, std::int64_t count,
                                std::span<const StandardVertex> corners) {
  if (corners.size() < 3) return count;
  const Point3& p0 = corner_position(positions, corners[0]);
  for (std::size_t k = 0; k + 2 < corners.size(); ++k) {
    const Point3& p1 = corner_position(positions, corners[k + 1]);
    const Point3& p2 = corner_position(positions, corners[k + 2]);
    const Vector3 a = p1 - p0, b = p2 - p0;
    const Vector3 n = lv::core::cross(a, b);
    const double det = lv::core::dot(n, direction);
    if (std::fabs(det) <= kParallelDeterminant) continue;
    // Cramer's rule for origin + t*d = p0 + beta*a + gamma*b.
    const Vector3 s = origin - p0;
    const double beta = lv::core::dot(lv::core::cross(s, b), direction) / det;
    const double gamma = lv::core::dot(lv::core::cross(a, s), direction) / det;
    const double t = -lv::core::dot(n, s) / det;
    if (!(beta > 0.0 && gamma > 0.0 && beta + gamma < 1.0 && t > 0.0)) continue;
    const double facing = lv::core::dot(n / lv::core::magnitude(n), direction);
    if (facing > 0.0) {
      ++count;
    } else if (facing < 0.0) {
      --count;
    }
  }
  return count;
}

std::int64_t ray_crossing_count(const IndexedMesh& mesh, const Point3& origin,
                                const Vector3& direction) {
  std::int64_t count = 0;
  for (const auto& f : mesh.triangles) {
    count = face_ray_crossings(mesh.positions, origin, direction, count, f);
  }
  for (const auto& f : mesh.quads) {
    count = face_ray_crossings(mesh.positions, origin, direction, count, f);
  }
  for (const auto& f : mesh.polygons) {
    count = face_ray_crossings(mesh.positions, origin, direction, count, f);
  }
  return count;
}

}  // namespace lv::mesh
