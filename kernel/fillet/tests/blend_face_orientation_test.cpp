// Faces from a boundary wire, a surface, a point and an outward direction.

#include "kernel/fillet/blend_face_orientation.hpp"

#include <gtest/gtest.h>

#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/profile_edges.hpp"

namespace lv::fillet {
namespace {

using core::Point3;
using core::Vector3;

// The square of side 2 about the origin in the xy plane, counter-clockwise
// about +z.
topology::Wire square() {
  const topology::Vertex v[4] = {topology::Vertex(Point3{-1, -1, 0}), topology::Vertex(Point3{1, -1, 0}),
                                 topology::Vertex(Point3{1, 1, 0}), topology::Vertex(Point3{-1, 1, 0})};
  topology::Wire w;
  for (int i = 0; i < 4; ++i) w.edges.push_back(modeling::new_edge_checked(v[i], v[(i + 1) % 4]));
  return w;
}

// Plane through the origin whose normal (p - o) x (q - o) is +z or -z.
geometry::Surface plane(bool up) {
  return up ? geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}} : geometry::Plane{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
}

TEST(OrientedFaceFromWire, WireSenseAndFlag) {
  struct Case {
    const char* name;
    bool wire_ccw;    // counter-clockwise about +z as given
    bool plane_up;    // the plane's own normal is +z
    bool keeps_wire;  // the face holds the input wire (not its inverse)
    bool flag;
  };
  const Case cases[] = {
      {"ccw wire, plane along n", true, true, true, true},
      {"ccw wire, plane against n", true, false, false, false},
      {"cw wire, plane against n", false, false, true, false},
      {"cw wire, plane along n", false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const topology::Wire input = c.wire_ccw ? square() : square().inverse();
    const auto face = oriented_face_from_wire(input, plane(c.plane_up), {0, 0, 0}, {0, 0, 3});
    ASSERT_TRUE(face.has_value()) << face.error();
    EXPECT_EQ(face->orientation, c.flag);
    ASSERT_EQ(face->boundaries.size(), 1u);
    const auto& held = face->boundaries[0].edges;
    EXPECT_EQ(held.front().same(input.edges.front()) && held.front().orientation == input.edges.front().orientation,
              c.keeps_wire);
    // As read, the face runs counter-clockwise about +z.
    const auto read = face->oriented_boundaries()[0];
    const auto samples = wire_sample_points(read);
    double s = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      s += core::cross(core::to_vector(samples[i]), core::to_vector(samples[(i + 1) % samples.size()])).z;
    }
    EXPECT_GT(s, 0.0);
  }
}

TEST(OrientedFaceFromWire, SamplesFollowReversedEdges) {
  const auto w = square().inverse();
  const auto samples = wire_sample_points(w);
  ASSERT_EQ(samples.size(), 32u);
  // The inverse starts with the last edge reversed: from (-1, -1) to (-1, 1).
  EXPECT_NEAR(core::distance(samples[0], Point3{-1, -1, 0}), 0.0, 1e-15);
  EXPECT_NEAR(core::distance(samples[4], Point3{-1, 0, 0}), 0.0, 1e-15);
  EXPECT_NEAR(core::distance(samples[8], Point3{-1, 1, 0}), 0.0, 1e-15);
}

}  // namespace
}  // namespace lv::fillet
