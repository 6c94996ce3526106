#include "kernel/meshing/face_triangulation.hpp"

#include <gtest/gtest.h>

namespace lv::meshing {
namespace {

BoundaryLoops unit_square() {
  return BoundaryLoops({{{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 1, 1, 0}, {0, 1, 0, 1, 0}}});
}

TEST(Anisotropy, StretchFromTheDerivativeRatio) {
  struct Case {
    double v_length;
    double expected;
  };
  // A plane whose u and v directions have lengths 1 and v_length: the ratio
  // of the derivative sums is v_length itself.
  const Case cases[] = {{4.0, 4.0}, {3.99, 1.0}, {0.25, 0.25}, {0.26, 1.0}, {1.0, 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "v length " << c.v_length);
    const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, c.v_length, 0}};
    EXPECT_DOUBLE_EQ(anisotropy_stretch(plane, unit_square()), c.expected);
  }
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 8, 0}};
  EXPECT_EQ(anisotropy_stretch(plane, BoundaryLoops{}), 1.0);
}

TEST(TriangulateDomain, StretchedPlaneKeepsItsOwnParameters) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 8, 0}};
  TessellationParams params;
  params.chord_tolerance = 0.01;
  std::vector<BoundaryLoop> loops = {{{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 1, 8, 0}, {0, 1, 0, 8, 0}}};
  const FaceMesh mesh = triangulate_domain(plane, BoundaryLoops(std::move(loops)), params);
  ASSERT_EQ(mesh.triangles.size(), 2u);
  ASSERT_EQ(mesh.uvs.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // Every (u, v) is back in [0, 1] and maps to its own 3D point.
    EXPECT_DOUBLE_EQ(mesh.positions[i].x, mesh.uvs[i].x);
    EXPECT_DOUBLE_EQ(mesh.positions[i].y, 8 * mesh.uvs[i].y);
    EXPECT_EQ(mesh.normals[i], (core::Vector3{0, 0, 1}));
  }
}

}  // namespace
}  // namespace lv::meshing
