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
using testing::cone_shell;
using testing::cylinder_shell;
using testing::pillow_shell;
using testing::sphere_shell;
using testing::tilted_sphere_cap_shell;
using testing::torus_shell;

struct ShellCase {
  std::string name;
  topology::Shell shell;
  double tolerance;
};

// Planes, revolved faces split at their seams, whole closed faces without
// edges and a free-form patch, at chord tolerances a test of a shell uses.
// The test divides circular edges by their closed form and the sampling
// adaptively: the rim of a cap crossing the sphere's pole lines at a slant
// and a cone's base round its apex are carried into their domains from
// either polyline.
std::vector<ShellCase> shell_cases() {
  return {{"box", box_shell(2.0), 0.002},
          {"cylinder", cylinder_shell(1.0, 3.0), 0.001},
          {"sphere", sphere_shell(7.0), 0.001},
          {"torus", torus_shell(10.0, 3.0), 0.01},
          {"pillow", pillow_shell(4.0, 1.0, 2.0), 0.001},
          {"tilted cap", tilted_sphere_cap_shell(5.0, core::normalize(core::Vector3{1, 0.5, 2}), 2.0), 0.005},
          {"cone", cone_shell(2.0, 3.0), 0.002}};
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

// The test passes read only whether each face gets a mesh, and triangulate
// nothing: a face the sampling meshes gets an empty mesh (no vertices, no
// triangles), a face the sampling leaves without one (its grid over the cap,
// with edges or without) gets none either, and the sampling met afterwards
// is not served the empty meshes from the memo.
TEST(UnmeshedFaceCount, TestMeshesAreTheSamplingsVerdictsWithNothingTriangulated) {
  std::vector<ShellCase> cases = shell_cases();
  cases.push_back({"huge torus", torus_shell(1e5, 1e4), 0.026});
  cases.push_back({"huge sphere", sphere_shell(1e5), 0.026});
  for (const ShellCase& c : cases) {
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
    test.closed_form_arcs = true;
    const auto tested = meshes_of(tessellate_faces(c.shell.faces, test));
    const auto sampled = meshes_of(tessellate_faces(c.shell.faces, params));
    ASSERT_EQ(tested.size(), sampled.size());
    const bool refused = c.name.starts_with("huge");
    for (std::size_t f = 0; f < tested.size(); ++f) {
      SCOPED_TRACE(f);
      ASSERT_EQ(tested[f].has_value(), !refused);
      ASSERT_EQ(sampled[f].has_value(), !refused);
      if (refused) continue;
      EXPECT_TRUE(tested[f]->has_no_faces());
      EXPECT_TRUE(tested[f]->uvs.empty());
      EXPECT_TRUE(tested[f]->positions.empty());
      EXPECT_FALSE(sampled[f]->triangles.empty());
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

// A net's test stops its division once a bound from the net settles that
// the grid stays within the cap: the verdict stays the sampling's, from a
// grid of a few cells through one of many passes to one over the cap (the
// pillow's top at 2e-5 asks for millions of grid points).
TEST(UnmeshedFaceCount, NetVerdictsAreTheSamplingsWhereABoundSettlesThem) {
  const topology::Shell pillow = pillow_shell(400.0, 100.0, 200.0);
  for (const double tolerance : {20.0, 0.5, 3e-3, 2e-5}) {
    SCOPED_TRACE(tolerance);
    forget_face_meshes();
    const std::size_t tested = unmeshed_face_count(pillow.faces, tolerance);
    const std::size_t sampled = unmeshed_face_count(sample_faces(pillow.faces, tolerance));
    EXPECT_EQ(tested, sampled);
    EXPECT_EQ(tested, tolerance < 1e-4 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace lv::meshing
