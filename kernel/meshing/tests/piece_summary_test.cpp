#include "kernel/meshing/piece_summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/face_pipeline.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

using testing::box_shell;
using testing::cylinder_shell;
using testing::pillow_shell;
using testing::sphere_shell;
using testing::torus_shell;

struct ShellCase {
  std::string name;
  topology::Shell shell;
  double tolerance;
};

// Planes, revolved faces split at their seams, whole closed faces without
// edges and a free-form patch, at chord tolerances a test of a shell uses.
std::vector<ShellCase> shell_cases() {
  return {{"box", box_shell(2.0), 0.002},
          {"cylinder", cylinder_shell(1.0, 3.0), 0.001},
          {"sphere", sphere_shell(7.0), 0.001},
          {"torus", torus_shell(10.0, 3.0), 0.01},
          {"pillow", pillow_shell(4.0, 1.0, 2.0), 0.001}};
}

using testing::meshes_of;

TEST(UnmeshedFaceCount, AgreesWithTheSampledMeshes) {
  for (const ShellCase& c : shell_cases()) {
    SCOPED_TRACE(c.name);
    forget_face_meshes();
    EXPECT_EQ(unmeshed_face_count(c.shell.faces, c.tolerance), 0u);
    EXPECT_EQ(unmeshed_face_count(sample_faces(c.shell.faces, c.tolerance)), 0u);
  }
  // A whole torus of ring radius 1e5 asks for a grid over the cap at 0.026:
  // no mesh either way.
  const topology::Shell huge = torus_shell(1e5, 1e4);
  EXPECT_EQ(unmeshed_face_count(huge.faces, 0.026), 1u);
  EXPECT_EQ(unmeshed_face_count(sample_faces(huge.faces, 0.026)), 1u);
  // A shell slot without a mesh counts, an empty mesh does not.
  MeshedShell holey = sample_faces(box_shell(2.0).faces, 0.002);
  holey.faces[1].mesh.reset();
  holey.faces[4].mesh = std::make_shared<FaceMeshSlot>(FaceMesh{});
  EXPECT_EQ(unmeshed_face_count(holey), 1u);
}

double parameter_area(const FaceMesh& mesh) {
  double area = 0.0;
  for (const auto& t : mesh.triangles) {
    const core::Point2 a = mesh.uvs.at(t[0].pos);
    const core::Point2 b = mesh.uvs.at(t[1].pos);
    const core::Point2 c = mesh.uvs.at(t[2].pos);
    area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5;
  }
  return area;
}

// The test passes triangulate every face's boundary loops as the sampling
// does, without its interior grid, and read nothing out of the surfaces:
// their vertices are the sampling's first ones (the loops', inserted before
// the grid), their triangles cover the same parameter domain, and the
// sampling met afterwards is not served their meshes from the memo.
TEST(UnmeshedFaceCount, TestMeshesTriangulateTheLoopsWithoutGridOrReadOut) {
  for (const ShellCase& c : shell_cases()) {
    SCOPED_TRACE(c.name);
    forget_face_meshes();
    TessellationParams params;
    params.angle_limit = std::nullopt;
    params.chord_tolerance = c.tolerance;
    params.model_tolerance = topology::model_tolerance(c.shell.faces);
    // Without normals either way: the two keep apart in the memo by the
    // read-out alone.
    params.vertex_normals = false;
    TessellationParams test = params;
    test.read_out_vertices = false;
    const auto tested = meshes_of(tessellate_faces(c.shell.faces, test));
    const auto sampled = meshes_of(tessellate_faces(c.shell.faces, params));
    ASSERT_EQ(tested.size(), sampled.size());
    bool curved = false;
    bool grid_left_out = false;
    for (std::size_t f = 0; f < tested.size(); ++f) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(tested[f].has_value());
      ASSERT_TRUE(sampled[f].has_value());
      const FaceMesh& a = *tested[f];
      const FaceMesh& b = *sampled[f];
      ASSERT_FALSE(a.triangles.empty());
      ASSERT_FALSE(b.triangles.empty());
      ASSERT_LE(a.uvs.size(), b.uvs.size());
      EXPECT_TRUE(std::equal(a.uvs.begin(), a.uvs.end(), b.uvs.begin()));
      grid_left_out |= a.uvs.size() < b.uvs.size();
      const double area = parameter_area(b);
      EXPECT_NEAR(parameter_area(a), area, 1e-9 * area);
      for (const core::Point3& p : a.positions) ASSERT_EQ(p, core::Point3{});
      for (const core::Point3& p : b.positions) curved |= p != core::Point3{};
    }
    EXPECT_TRUE(curved);
    // The sphere's and the pillow's faces have grid points inside their
    // loops; planes have no grid, a cylinder side's lies on its box's edges
    // and a whole torus without edges is a grid of its own.
    if (c.name == "sphere" || c.name == "pillow") {
      EXPECT_TRUE(grid_left_out);
    }
  }
}

// Leaving the grid out never lets through a face whose grid is over the cap:
// a sphere of radius 1e5 in two hemispheres asks for millions of grid points
// at 0.026, and both its faces are refused, as the sampling refuses them.
TEST(UnmeshedFaceCount, RefusesFacesWithEdgesWhoseGridIsOverTheCap) {
  forget_face_meshes();
  const topology::Shell big = sphere_shell(1e5);
  const std::size_t faces = big.faces.size();
  EXPECT_EQ(unmeshed_face_count(big.faces, 0.026), faces);
  EXPECT_EQ(unmeshed_face_count(sample_faces(big.faces, 0.026)), faces);
  // The same shell at a chord its grid fits is tested whole.
  EXPECT_EQ(unmeshed_face_count(big.faces, 100.0), 0u);
}

}  // namespace
}  // namespace lv::meshing
