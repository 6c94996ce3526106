#pragma once
// Small hand-built shells for the topology tests: polyhedra given as points
// and faces of vertex indices (counter-clockwise seen from outside), with one
// line edge per vertex pair shared by the two faces that use it.

#include <map>
#include <utility>
#include <vector>

#include "kernel/topology/elements.hpp"

namespace lv::topology::testing {

class PolyhedronBuilder {
 public:
  explicit PolyhedronBuilder(const std::vector<core::Point3>& points) {
    for (const auto& p : points) vertices.emplace_back(p);
  }
  // Uses existing vertices (for shells that share a vertex cell).
  explicit PolyhedronBuilder(std::vector<Vertex> shared) : vertices(std::move(shared)) {}

  Edge edge(std::size_t a, std::size_t b) {
    const auto key = std::minmax(a, b);
    auto it = edges_.find(key);
    if (it == edges_.end()) {
      const geometry::Curve line = geometry::Line{vertices[key.first].point(), vertices[key.second].point()};
      it = edges_.emplace(key, Edge::make(vertices[key.first], vertices[key.second], line)).first;
    }
    return a < b ? it->second : it->second.inverse();
  }

  Wire loop(const std::vector<std::size_t>& ids) {
    Wire w;
    for (std::size_t i = 0; i < ids.size(); ++i) w.edges.push_back(edge(ids[i], ids[(i + 1) % ids.size()]));
    return w;
  }

  Face face(const std::vector<std::size_t>& ids) {
    const geometry::Surface plane =
        geometry::Plane{vertices[ids[0]].point(), vertices[ids[1]].point(), vertices[ids[2]].point()};
    return Face::try_new({loop(ids)}, plane, true).value();
  }

  std::vector<Face> faces(const std::vector<std::vector<std::size_t>>& loops) {
    std::vector<Face> out;
    for (const auto& l : loops) out.push_back(face(l));
    return out;
  }

  std::vector<Vertex> vertices;

 private:
  std::map<std::pair<std::size_t, std::size_t>, Edge> edges_;
};

inline std::vector<core::Point3> unit_cube_points(double x0 = 0.0) {
  std::vector<core::Point3> pts;
  for (int i = 0; i < 8; ++i) pts.push_back({x0 + (i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  return pts;
}

// Vertex i of the cube is (i & 1, (i >> 1) & 1, (i >> 2) & 1).
inline const std::vector<std::vector<std::size_t>> kCubeFaces = {
    {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

inline const std::vector<std::vector<std::size_t>> kTetrahedronFaces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};

inline std::vector<Face> box_faces(double x0 = 0.0) {
  PolyhedronBuilder b(unit_cube_points(x0));
  return b.faces(kCubeFaces);
}

}  // namespace lv::topology::testing
