#pragma once
// Bodies for the adapter tests: planar polyhedra from the topology fixtures
// and a few curved faces built from parameter curves.

#include <numbers>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/topology/tests/fixtures.hpp"

namespace lv::adapter::testing {

using topology::testing::box_faces;
using topology::testing::kCubeFaces;
using topology::testing::PolyhedronBuilder;

// A box of edge `size` with its low corner at the origin.
inline std::vector<topology::Face> sized_box_faces(double size, core::Point3 low = {0, 0, 0}) {
  std::vector<core::Point3> pts;
  for (int i = 0; i < 8; ++i) {
    pts.push_back({low.x + size * (i & 1), low.y + size * ((i >> 1) & 1), low.z + size * ((i >> 2) & 1)});
  }
  PolyhedronBuilder b(pts);
  return b.faces(kCubeFaces);
}

inline topology::Solid box_solid(double size = 1.0, core::Point3 low = {0, 0, 0}) {
  topology::Solid solid;
  solid.boundaries.push_back(topology::Shell{sized_box_faces(size, low)});
  return solid;
}

// An edge whose curve is the image of a straight segment of the surface's
// parameter plane.
inline topology::Edge parameter_edge(const topology::Vertex& a, const topology::Vertex& b,
                                     const geometry::Surface& surface, core::Point2 from, core::Point2 to) {
  return topology::Edge::make(a, b, geometry::ParameterCurve{geometry::Line2D{from, to}, surface});
}

}  // namespace lv::adapter::testing
