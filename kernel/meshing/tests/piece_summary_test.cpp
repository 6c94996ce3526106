#include "kernel/meshing/piece_summary.hpp"

#include <gtest/gtest.h>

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

// The test passes triangulate every face as the sampling does (the same
// triangles over the same parameters) and read nothing out of the surfaces;
// the sampling met afterwards is not served their meshes from the memo.
TEST(UnmeshedFaceCount, TestMeshesAreTheSampledTrianglesWithoutTheReadOut) {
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
    for (std::size_t f = 0; f < tested.size(); ++f) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(tested[f].has_value());
      ASSERT_TRUE(sampled[f].has_value());
      const FaceMesh& a = *tested[f];
      const FaceMesh& b = *sampled[f];
      ASSERT_FALSE(b.triangles.empty());
      EXPECT_EQ(a.uvs, b.uvs);
      ASSERT_EQ(a.triangles.size(), b.triangles.size());
      for (std::size_t t = 0; t < a.triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) ASSERT_EQ(a.triangles[t][k].pos, b.triangles[t][k].pos);
      }
      for (const core::Point3& p : a.positions) ASSERT_EQ(p, core::Point3{});
      for (const core::Point3& p : b.positions) curved |= p != core::Point3{};
    }
    EXPECT_TRUE(curved);
  }
}

}  // namespace
}  // namespace lv::meshing
