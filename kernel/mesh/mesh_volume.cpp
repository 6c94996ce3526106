#include "kernel/mesh/mesh_volume.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace lv::mesh {
namespace {

using lv::core::Point3;
using lv::core::Vector3;

// Determinants at or below this magnitude mean the ray runs parallel to the
// triangle or the triangle is degenerate. Absolute on purpose: it scales with
// the triangle's area and the direction's length, as the callers expect.
constexpr double kParallelDeterminant = 1e-6;

// Share of the box's size and coordinates a ray box is grown by.
constexpr double kRayBoxMargin = 1e-9;

}  // namespace

RayBox ray_box(const IndexedMesh& mesh) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  RayBox box{{inf, inf, inf}, {-inf, -inf, -inf}, true};
  for (const Point3& p : mesh.positions) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return {};
    box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y), std::min(box.lo.z, p.z)};
    box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y), std::max(box.hi.z, p.z)};
  }
  const auto named = [&](const auto& faces) {
    for (const auto& f : faces) {
      for (const StandardVertex& v : f) {
        if (v.pos >= mesh.positions.size()) return false;
      }
    }
    return true;
  };
  if (!named(mesh.triangles) || !named(mesh.quads) || !named(mesh.polygons)) return {};
  if (mesh.positions.empty()) return box;
  const double size = std::max({box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z, std::fabs(box.lo.x),
                                std::fabs(box.lo.y), std::fabs(box.lo.z), std::fabs(box.hi.x), std::fabs(box.hi.y),
                                std::fabs(box.hi.z)});
  const double grow = kRayBoxMargin * size + std::numeric_limits<double>::min();
  box.lo = {box.lo.x - grow, box.lo.y - grow, box.lo.z - grow};
  box.hi = {box.hi.x + grow, box.hi.y + grow, box.hi.z + grow};
  return box;
}

bool ray_clear_of(const RayBox& box, const Point3& origin, const Vector3& direction) {
  if (!box.usable) return false;
  if (box.lo.x > box.hi.x) return true;  // no positions
  double t0 = 0.0;
  double t1 = std::numeric_limits<double>::infinity();
  const double o[3] = {origin.x, origin.y, origin.z};
  const double d[3] = {direction.x, direction.y, direction.z};
  const double lo[3] = {box.lo.x, box.lo.y, box.lo.z};
  const double hi[3] = {box.hi.x, box.hi.y, box.hi.z};
  for (int i = 0; i < 3; ++i) {
    // An axis the ray runs across asks only where the origin lies.
    if (d[i] == 0.0) {
      if (o[i] < lo[i] || o[i] > hi[i]) return true;
      continue;
    }
    const double a = (lo[i] - o[i]) / d[i];
    const double b = (hi[i] - o[i]) / d[i];
    t0 = std::max(t0, std::min(a, b));
    t1 = std::min(t1, std::max(a, b));
    if (t1 < t0) return true;
  }
  return false;
}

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
