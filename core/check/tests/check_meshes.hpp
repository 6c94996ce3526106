#pragma once
// Display meshes and triangle soups made by hand for the check model's tests
// and benchmarks: boxes, plates and tori with exact coordinates, each face
// with its own vertices and normals as a display mesh has them.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check::testing {

using Triangle = std::array<core::Point3, 3>;

class MeshBuilder {
 public:
  // A face with its own vertices, one normal each, and triangles of local
  // vertex indices.
  MeshBuilder& face(std::uint32_t id, std::span<const core::Point3> points, std::span<const core::Vector3> normals,
                    std::span<const std::array<std::uint32_t, 3>> triangles) {
    const auto base = static_cast<std::uint32_t>(mesh_.positions.size() / 3);
    for (std::size_t i = 0; i < points.size(); ++i) {
      push3(mesh_.positions, points[i]);
      push3(mesh_.normals, normals[i]);
    }
    const auto start = static_cast<std::uint32_t>(mesh_.indices.size());
    for (const auto& t : triangles) {
      for (const std::uint32_t v : t) mesh_.indices.push_back(base + v);
    }
    mesh_.face_ranges.push_back({start, static_cast<std::uint32_t>(mesh_.indices.size()) - start});
    mesh_.face_ids.push_back(id);
    return *this;
  }

  // A flat face: every vertex gets the same normal.
  MeshBuilder& flat_face(std::uint32_t id, std::span<const core::Point3> points, const core::Vector3& normal,
                         std::span<const std::array<std::uint32_t, 3>> triangles) {
    const std::vector<core::Vector3> normals(points.size(), normal);
    return face(id, points, normals, triangles);
  }

  // An n x m grid of quads over the parallelogram o + s a + t b, normal
  // along a x b.
  MeshBuilder& grid_face(std::uint32_t id, const core::Point3& o, const core::Vector3& a, const core::Vector3& b,
                         int n, int m) {
    std::vector<core::Point3> points;
    for (int j = 0; j <= m; ++j) {
      for (int i = 0; i <= n; ++i) points.push_back(o + a * (double(i) / n) + b * (double(j) / m));
    }
    std::vector<std::array<std::uint32_t, 3>> triangles;
    const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(j * (n + 1) + i); };
    for (int j = 0; j < m; ++j) {
      for (int i = 0; i < n; ++i) {
        triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
    return flat_face(id, points, core::normalize(core::cross(a, b)), triangles);
  }

  MeshBuilder& edge(std::uint32_t id, std::span<const core::Point3> points) {
    const auto start = static_cast<std::uint32_t>(mesh_.edge_points.size() / 3);
    for (const auto& p : points) push3(mesh_.edge_points, p);
    mesh_.edge_ranges.push_back({start, static_cast<std::uint32_t>(points.size())});
    mesh_.edge_ids.push_back(id);
    return *this;
  }
  MeshBuilder& edge(std::uint32_t id, const core::Point3& a, const core::Point3& b) {
    const std::array<core::Point3, 2> points{a, b};
    return edge(id, points);
  }

  const api::MeshBuffers& mesh() const { return mesh_; }

 private:
  template <typename V>
  static void push3(std::vector<float>& out, const V& v) {
    out.push_back(static_cast<float>(v.x));
    out.push_back(static_cast<float>(v.y));
    out.push_back(static_cast<float>(v.z));
  }

  api::MeshBuffers mesh_;
};

// An axis-aligned box: faces -x, +x, -y, +y, -z, +z with ids 0 to 5, each an
// n x n grid wound outward; the twelve edges with ids 0 to 11.
inline api::MeshBuffers box_mesh(const core::Point3& lo, const core::Point3& hi, int n = 1) {
  const core::Vector3 dx{hi.x - lo.x, 0, 0};
  const core::Vector3 dy{0, hi.y - lo.y, 0};
  const core::Vector3 dz{0, 0, hi.z - lo.z};
  MeshBuilder b;
  b.grid_face(0, lo, dz, dy, n, n)
      .grid_face(1, {hi.x, lo.y, lo.z}, dy, dz, n, n)
      .grid_face(2, lo, dx, dz, n, n)
      .grid_face(3, {lo.x, hi.y, lo.z}, dz, dx, n, n)
      .grid_face(4, lo, dy, dx, n, n)
      .grid_face(5, {lo.x, lo.y, hi.z}, dx, dy, n, n);
  const core::Point3 c[8] = {lo,
                             {hi.x, lo.y, lo.z},
                             {hi.x, hi.y, lo.z},
                             {lo.x, hi.y, lo.z},
                             {lo.x, lo.y, hi.z},
                             {hi.x, lo.y, hi.z},
                             hi,
                             {lo.x, hi.y, hi.z}};
  const int pairs[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (std::uint32_t e = 0; e < 12; ++e) b.edge(e, c[pairs[e][0]], c[pairs[e][1]]);
  return b.mesh();
}

// A torus about the z axis, ring radius big, tube radius small, nu x nv
// quads (2 nu nv triangles) wound outward, split into `faces` faces around
// the ring; no edges.
inline api::MeshBuffers torus_mesh(double big, double small, int nu, int nv, int faces = 1) {
  MeshBuilder b;
  const double tau = 2.0 * std::numbers::pi;
  for (int f = 0; f < faces; ++f) {
    const int u0 = nu * f / faces;
    const int u1 = nu * (f + 1) / faces;
    std::vector<core::Point3> points;
    std::vector<core::Vector3> normals;
    for (int i = u0; i <= u1; ++i) {
      const double u = tau * i / nu;
      for (int j = 0; j < nv; ++j) {
        const double v = tau * j / nv;
        const core::Vector3 n{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
        points.push_back({(big + small * std::cos(v)) * std::cos(u), (big + small * std::cos(v)) * std::sin(u),
                          small * std::sin(v)});
        normals.push_back(n);
      }
    }
    std::vector<std::array<std::uint32_t, 3>> triangles;
    const auto at = [&](int i, int j) { return static_cast<std::uint32_t>((i - u0) * nv + (j % nv)); };
    for (int i = u0; i < u1; ++i) {
      for (int j = 0; j < nv; ++j) {
        triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
    b.face(static_cast<std::uint32_t>(f), points, normals, triangles);
  }
  return b.mesh();
}

// A UV sphere: nu x nv quads between the poles (the polar ones degenerate).
inline api::MeshBuffers sphere_mesh(const core::Point3& centre, double radius, int nu, int nv) {
  const double pi = std::numbers::pi;
  std::vector<core::Point3> points;
  std::vector<core::Vector3> normals;
  for (int j = 0; j <= nv; ++j) {
    const double v = -pi / 2 + pi * j / nv;
    for (int i = 0; i <= nu; ++i) {
      const double u = 2 * pi * i / nu;
      const core::Vector3 n{std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)};
      points.push_back(centre + n * radius);
      normals.push_back(n);
    }
  }
  std::vector<std::array<std::uint32_t, 3>> triangles;
  const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(j * (nu + 1) + i); };
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  MeshBuilder b;
  b.face(0, points, normals, triangles);
  return b.mesh();
}

// The corners of every triangle of a mesh, in index order.
inline std::vector<Triangle> triangles_of(const api::MeshBuffers& mesh) {
  const auto vertex = [&](std::uint32_t v) {
    return core::Point3{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]};
  };
  std::vector<Triangle> out;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    out.push_back({vertex(mesh.indices[i]), vertex(mesh.indices[i + 1]), vertex(mesh.indices[i + 2])});
  }
  return out;
}

}  // namespace lv::check::testing
