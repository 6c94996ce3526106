#pragma once
// Display meshes built in tests: faces and edge polylines appended one by
// one, with their ids, in single precision as the KDM1 buffers carry them.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "kernel/api/mesh_buffers.hpp"
#include "kernel/core/vector.hpp"

namespace lv::measure::testing {

class MeshBuilder {
 public:
  std::uint32_t vertex(const core::Point3& p, const core::Vector3& n = {0, 0, 1}) {
    for (double c : {p.x, p.y, p.z}) mesh_.positions.push_back(static_cast<float>(c));
    for (double c : {n.x, n.y, n.z}) mesh_.normals.push_back(static_cast<float>(c));
    return static_cast<std::uint32_t>(mesh_.vertex_count() - 1);
  }
  // A face of the given vertex index triples.
  MeshBuilder& face(std::uint32_t id, const std::vector<std::uint32_t>& indices) {
    mesh_.face_ranges.push_back({static_cast<std::uint32_t>(mesh_.indices.size()),
                                 static_cast<std::uint32_t>(indices.size())});
    mesh_.face_ids.push_back(id);
    mesh_.indices.insert(mesh_.indices.end(), indices.begin(), indices.end());
    return *this;
  }
  MeshBuilder& edge(std::uint32_t id, const std::vector<core::Point3>& points) {
    mesh_.edge_ranges.push_back({static_cast<std::uint32_t>(mesh_.edge_point_count()),
                                 static_cast<std::uint32_t>(points.size())});
    mesh_.edge_ids.push_back(id);
    for (const auto& p : points) {
      for (double c : {p.x, p.y, p.z}) mesh_.edge_points.push_back(static_cast<float>(c));
    }
    return *this;
  }
  const api::MeshBuffers& mesh() const { return mesh_; }

 private:
  api::MeshBuffers mesh_;
};

// `segments` + 1 points on the circle of radius r about c in the plane z =
// c.z, from angle a0 over `sweep` radians.
inline std::vector<core::Point3> arc_points(const core::Point3& c, double r, double a0, double sweep, int segments) {
  std::vector<core::Point3> points;
  for (int i = 0; i <= segments; ++i) {
    const double a = a0 + sweep * i / segments;
    points.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a), c.z});
  }
  return points;
}

// A closed latitude-longitude sphere as face `id` (outward normals).
inline void add_sphere(MeshBuilder& b, std::uint32_t id, const core::Point3& c, double r, int rings, int sectors) {
  std::vector<std::uint32_t> grid;
  for (int i = 0; i <= rings; ++i) {
    const double phi = std::numbers::pi * i / rings;
    for (int j = 0; j < sectors; ++j) {
      const double theta = 2 * std::numbers::pi * j / sectors;
      const core::Vector3 n{std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi)};
      grid.push_back(b.vertex(c + n * r, n));
    }
  }
  std::vector<std::uint32_t> indices;
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < sectors; ++j) {
      const int k = (j + 1) % sectors;
      const std::uint32_t a = grid[i * sectors + j], bb = grid[i * sectors + k];
      const std::uint32_t cc = grid[(i + 1) * sectors + j], d = grid[(i + 1) * sectors + k];
      if (i > 0) indices.insert(indices.end(), {a, cc, bb});
      if (i + 1 < rings) indices.insert(indices.end(), {bb, cc, d});
    }
  }
  b.face(id, indices);
}

// The side of a cylinder of radius r on the z axis from z0 to z1 as face
// `id`.
inline void add_cylinder_side(MeshBuilder& b, std::uint32_t id, double r, double z0, double z1, int sectors) {
  std::vector<std::uint32_t> lower;
  std::vector<std::uint32_t> upper;
  for (int j = 0; j < sectors; ++j) {
    const double theta = 2 * std::numbers::pi * j / sectors;
    const core::Vector3 n{std::cos(theta), std::sin(theta), 0};
    lower.push_back(b.vertex({r * n.x, r * n.y, z0}, n));
    upper.push_back(b.vertex({r * n.x, r * n.y, z1}, n));
  }
  std::vector<std::uint32_t> indices;
  for (int j = 0; j < sectors; ++j) {
    const int k = (j + 1) % sectors;
    indices.insert(indices.end(), {lower[j], lower[k], upper[k], lower[j], upper[k], upper[j]});
  }
  b.face(id, indices);
}

}  // namespace lv::measure::testing
