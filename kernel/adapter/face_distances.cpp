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

double point_triangle_distance(const Point3& p, const Triangle3& t) {
  const Point3& a = t[0];
  const Point3& b = t[1];
  const Point3& c = t[2];
  const Vector3 ab = b - a;
  const Vector3 ac = c - a;
  const Vector3 ap = p - a;
  const double d1 = core::dot(ab, ap);
  const double d2 = core::dot(ac, ap);
  if (d1 <= 0.0 && d2 <= 0.0) return core::distance(p, a);
  const Vector3 bp = p - b;
  const double d3 = core::dot(ab, bp);
  const double d4 = core::dot(ac, bp);
  if (d3 >= 0.0 && d4 <= d3) return core::distance(p, b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) return core::distance(p, a + ab * (d1 / (d1 - d3)));
  const Vector3 cp = p - c;
  const double d5 = core::dot(ab, cp);
  const double d6 = core::dot(ac, cp);
  if (d6 >= 0.0 && d5 <= d6) return core::distance(p, c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return core::distance(p, a + ac * (d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
    return core::distance(p, b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
  }
  const double denom = 1.0 / (va + vb + vc);
  return core::distance(p, a + ab * (vb * denom) + ac * (vc * denom));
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
