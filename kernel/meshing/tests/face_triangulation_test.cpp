#include "kernel/meshing/face_triangulation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "kernel/meshing/param_grid.hpp"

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

TEST(TriangulateDomain, TraceLinesInStageOrderWhileTheSwitchIsSet) {
  const geometry::Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  TessellationParams params;
  params.chord_tolerance = 0.01;
  ::setenv("KN_MESH_TRACE", "", 1);
  ::testing::internal::CaptureStderr();
  (void)triangulate_domain(plane, unit_square(), params);
  const std::string out = ::testing::internal::GetCapturedStderr();
  ::unsetenv("KN_MESH_TRACE");
  const std::string face = "mesh_trace face=18446744073709551615 stage=";
  const std::string ms = R"( elapsed_ms=\d+\.\d{3} )";
  const std::regex expected(face + "cdt_boundary" + ms + "loops=1 boundary_vertices=4 constraints=4 skipped_constraints=0\n" +
                            face + "parameter_division" + ms +
                            R"(range=\(0\.000000,1\.000000\)x\(0\.000000,1\.000000\) planar_skip=true\n)" + face +
                            "insert_surface" + ms + "inserted_points=0\n" + face + "cdt_surface" + ms +
                            "vertices=4\n" + face + "chord_refine" + ms + "inserted_points=0\n");
  EXPECT_TRUE(std::regex_match(out, expected)) << out;

  ::testing::internal::CaptureStderr();
  (void)triangulate_domain(plane, unit_square(), params);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace lv::meshing
