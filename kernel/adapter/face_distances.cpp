#include "kernel/adapter/face_distances.hpp"

#include <cmath>
#include <limits>
#include <mutex>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/meshing/piece_summary.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

// The process-wide cache of face triangles: the last bodies asked about,
// oldest first, found by the identity of the body object. Holding the handle
// keeps a cached body alive, so its identity cannot be reused meanwhile.
struct TriangleCache {
  struct Entry {
    api::BodyHandle body;
    std::shared_ptr<const FaceTriangles> triangles;
  };
  std::mutex mutex;
  std::vector<Entry> entries;
  // Set when an operation failed while holding the lock: the cache is then
  // neither read nor filled, and every call tessellates.
  bool broken = false;
};

TriangleCache& cache() {
  static TriangleCache instance;
  return instance;
}

std::shared_ptr<const FaceTriangles> cached(const api::BodyHandle& body) {
  TriangleCache& c = cache();
  const std::lock_guard lock(c.mutex);
  if (c.broken) return nullptr;
  for (const TriangleCache::Entry& e : c.entries) {
    if (e.body.same_body(body)) return e.triangles;
  }
  return nullptr;
}

void remember(const api::BodyHandle& body, const std::shared_ptr<const FaceTriangles>& triangles) {
  TriangleCache& c = cache();
  const std::lock_guard lock(c.mutex);
  if (c.broken) return;
  try {
    c.entries.push_back({body, triangles});
    while (c.entries.size() > kTriangleCacheBodies) c.entries.erase(c.entries.begin());
  } catch (...) {
    c.broken = true;
    throw;
  }
}

FaceTriangles tessellated(const topology::Solid& solid) {
  const auto box = shells_bounding_box(solid.boundaries);
  const double tolerance = box && !box->is_empty()
                               ? kDistanceTessellationFactor * std::max(core::distance(box->min, box->max), 1.0)
                               : kDistanceTessellationFactor;
  FaceTriangles out;
  for (const topology::Shell& shell : solid.boundaries) {
    const meshing::MeshedShell sampled = meshing::sample_faces(shell.faces, tolerance);
    for (std::size_t i = 0; i < shell.faces.size(); ++i) {
      std::vector<Triangle3> triangles;
      if (i < sampled.faces.size() && sampled.faces[i].mesh) {
        sampled.faces[i].mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
          if (!m) return;
          // Corners keep the mesh's order: a reversed face's triangles are
          // not turned (only distances are asked of them).
          for (const mesh::MeshTriangle& t : mesh::mesh_triangles(*m)) {
            triangles.push_back({mesh::corner_position(*m, t[0]), mesh::corner_position(*m, t[1]),
                                 mesh::corner_position(*m, t[2])});
          }
        });
      }
      out.push_back(std::move(triangles));
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<const FaceTriangles> face_triangles(const api::BodyHandle& body, const topology::Solid& solid) {
  if (auto hit = cached(body)) return hit;
  auto triangles = std::make_shared<const FaceTriangles>(tessellated(solid));
  remember(body, triangles);
  return triangles;
}

Point3 closest_point_on_triangle(const Point3& q, const Point3& p0, const Point3& p1, const Point3& p2) noexcept {
  const Vector3 e1 = p1 - p0;
  const Vector3 e2 = p2 - p0;
  const Vector3 q0 = q - p0;
  const double d1 = core::dot(e1, q0);
  const double d2 = core::dot(e2, q0);
  if (d1 <= 0.0 && d2 <= 0.0) return p0;
  const Vector3 q1 = q - p1;
  const double d3 = core::dot(e1, q1);
  const double d4 = core::dot(e2, q1);
  if (d3 >= 0.0 && d4 <= d3) return p1;
  const double w0 = d1 * d4 - d3 * d2;
  if (w0 <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return p0 + e1 * (d1 / (d1 - d3));
  const Vector3 q2 = q - p2;
  const double d5 = core::dot(e1, q2);
  const double d6 = core::dot(e2, q2);
  if (d6 >= 0.0 && d5 <= d6) return p2;
  const double w1 = d5 * d2 - d1 * d6;
  if (w1 <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return p0 + e2 * (d2 / (d2 - d6));
  const double w2 = d3 * d6 - d5 * d4;
  if (w2 <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
    return p1 + (p2 - p1) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  }
  const double s = w2 + w1 + w0;
  // Exactly zero only for a degenerate triangle; a NaN sum goes on and
  // yields NaN coordinates, which every caller orders or skips.
  if (s == 0.0) return p0;
  return p0 + e1 * (w1 / s) + e2 * (w0 / s);
}

double point_triangle_distance(const Point3& p, const Triangle3& t) {
  return core::distance(p, closest_point_on_triangle(p, t[0], t[1], t[2]));
}

std::expected<std::vector<double>, api::KernelError> face_distances(const api::BodyHandle& body,
                                                                   const Point3& point) {
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kFaceDistancesLabel, [&] {
    std::shared_ptr<const FaceTriangles> triangles = face_triangles(body, **solid);
    std::vector<double> distances;
    distances.reserve(triangles->size());
    for (const std::vector<Triangle3>& face : *triangles) {
      double best = std::numeric_limits<double>::infinity();
      for (const Triangle3& t : face) {
        // A NaN distance never replaces a smaller one.
        const double d = point_triangle_distance(point, t);
        if (d < best) best = d;
      }
      distances.push_back(best);
    }
    triangles.reset();
    return distances;
  });
}

}  // namespace lv::adapter
