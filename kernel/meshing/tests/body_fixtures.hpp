#pragma once
// Hand-built bodies for the tessellation tests: polyhedra with planar faces
// (corners counter-clockwise seen from outside) and one line edge per corner
// pair shared by both faces that use it.

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing::testing {

class Polyhedron {
 public:
  explicit Polyhedron(const std::vector<core::Point3>& points) {
    for (const auto& p : points) vertices_.emplace_back(p);
  }

  // With orientation false the face is stored over the plane of opposite
  // normal with its wire reversed, so that it bounds the same side.
  topology::Face face(const std::vector<std::size_t>& corners, bool orientation = true) {
    std::vector<std::size_t> walk = corners;
    if (!orientation) std::reverse(walk.begin() + 1, walk.end());
    topology::Wire wire;
    for (std::size_t i = 0; i < walk.size(); ++i) wire.edges.push_back(edge(walk[i], walk[(i + 1) % walk.size()]));
    const auto& p = vertices_;
    const geometry::Surface plane =
        geometry::Plane{p[corners[0]].point(), p[corners[1]].point(), p[corners[corners.size() - 1]].point()};
    if (orientation) return topology::Face::try_new({wire}, plane, true).value();
    const geometry::Surface flipped =
        geometry::Plane{p[corners[0]].point(), p[corners[corners.size() - 1]].point(), p[corners[1]].point()};
    return topology::Face::try_new({wire}, flipped, false).value();
  }

 private:
  topology::Edge edge(std::size_t a, std::size_t b) {
    const auto key = std::minmax(a, b);
    auto it = edges_.find(key);
    if (it == edges_.end()) {
      const geometry::Curve line = geometry::Line{vertices_[key.first].point(), vertices_[key.second].point()};
      it = edges_.emplace(key, topology::Edge::make(vertices_[key.first], vertices_[key.second], line)).first;
    }
    return a < b ? it->second : it->second.inverse();
  }

  std::vector<topology::Vertex> vertices_;
  std::map<std::pair<std::size_t, std::size_t>, topology::Edge> edges_;
};

// Corner i of the box is (x0 + (i & 1) s, ((i >> 1) & 1) s, ((i >> 2) & 1) s).
inline std::vector<core::Point3> box_points(double side, double x0 = 0.0) {
  std::vector<core::Point3> pts;
  for (int i = 0; i < 8; ++i) {
    pts.push_back({x0 + (i & 1) * side, ((i >> 1) & 1) * side, ((i >> 2) & 1) * side});
  }
  return pts;
}

inline const std::vector<std::vector<std::size_t>> kBoxFaces = {
    {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

// The shell of an axis-aligned box; `reversed_face` (when below 6) is built
// over the opposite plane with orientation false.
inline topology::Shell box_shell(double side, double x0 = 0.0, std::size_t reversed_face = 6) {
  Polyhedron poly(box_points(side, x0));
  topology::Shell shell;
  for (std::size_t i = 0; i < kBoxFaces.size(); ++i) shell.faces.push_back(poly.face(kBoxFaces[i], i != reversed_face));
  return shell;
}

inline api::BodyHandle solid_body(std::vector<topology::Shell> shells) {
  return api::BodyHandle::make<topology::SolidBody>(topology::Solid::make(std::move(shells)));
}

inline api::BodyHandle box_body(double side, double x0 = 0.0) { return solid_body({box_shell(side, x0)}); }

}  // namespace lv::meshing::testing
