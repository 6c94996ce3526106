#include "kernel/meshing/face_mesh_memo.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "kernel/meshing/exact_integrals.hpp"
#include "kernel/meshing/face_pipeline.hpp"
#include "kernel/meshing/tessellate.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"

namespace lv::meshing {
namespace {

std::vector<std::optional<FaceMesh>> meshes_of(const MeshedShell& shell) {
  std::vector<std::optional<FaceMesh>> out;
  for (const MeshedFace& f : shell.faces) out.push_back(f.mesh->copy());
  return out;
}

// A face met again takes the mesh made the first time, the same mesh bit
// for bit; a face that differs in anything the mesh depends on is meshed
// afresh.
TEST(FaceMeshMemo, SameFacesSameMeshesOthersMeshedAfresh) {
  forget_face_meshes();
  const auto shell = testing::cylinder_shell(5, 8);
  TessellationParams params;
  params.chord_tolerance = 0.01;
  const auto first = meshes_of(tessellate_faces(shell.faces, params));
  // Other faces of the same content (copies in new cells) and the same
  // faces again.
  const auto copy = testing::cylinder_shell(5, 8);
  EXPECT_EQ(meshes_of(tessellate_faces(copy.faces, params)), first);
  EXPECT_EQ(meshes_of(tessellate_faces(shell.faces, params)), first);
  // What each key depends on.
  const auto key = [&](const topology::Face& f, const TessellationParams& p, bool robust) {
    return *face_mesh_key(f, p, robust);
  };
  const topology::Face& side = shell.faces.at(0);
  TessellationParams finer = params;
  finer.chord_tolerance = 0.005;
  TessellationParams by_ends = params;
  by_ends.extrusions_by_ends = true;
  topology::Face flipped = side;
  flipped.orientation = !flipped.orientation;
  const auto wider = testing::cylinder_shell(5.0000001, 8);
  const auto base = key(side, params, false);
  EXPECT_EQ(key(copy.faces.at(0), params, false), base);
  for (const auto& other : {key(side, finer, false), key(side, by_ends, false), key(side, params, true),
                            key(flipped, params, false), key(wider.faces.at(0), params, false),
                            key(shell.faces.at(1), params, false)}) {
    EXPECT_FALSE(other == base);
  }
  // The other radius meshes afresh to its own points.
  const auto other = meshes_of(tessellate_faces(wider.faces, params));
  ASSERT_TRUE(other[0] && first[0]);
  EXPECT_NE(other[0]->positions, first[0]->positions);
  // While a trace is on, faces are meshed as they come (no key).
  ::setenv("KN_MESH_TRACE", "", 1);
  EXPECT_FALSE(face_mesh_key(side, params, false));
  ::unsetenv("KN_MESH_TRACE");
  forget_face_meshes();
}

// The exact integrals of a face met again are those integrated the first
// time, and a face integrated about another point is integrated afresh.
TEST(FaceMeshMemo, IntegralsOfFacesMetAgain) {
  forget_face_meshes();
  const auto shell = testing::cylinder_shell(5, 8);
  const auto copy = testing::cylinder_shell(5, 8);
  for (std::size_t f = 0; f < shell.faces.size(); ++f) {
    SCOPED_TRACE(::testing::Message() << "face " << f);
    const auto direct = exact_face_integrals(shell.faces[f], {1, 2, 3});
    ASSERT_TRUE(direct);
    for (const auto& face : {shell.faces[f], copy.faces[f]}) {
      const auto remembered = remembered_face_integrals(face, {1, 2, 3});
      ASSERT_TRUE(remembered);
      EXPECT_EQ(remembered->volume, direct->volume);
      EXPECT_EQ(remembered->area, direct->area);
    }
    const auto elsewhere = remembered_face_integrals(shell.faces[f], {1, 2, 4});
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->volume, exact_face_integrals(shell.faces[f], {1, 2, 4})->volume);
  }
  forget_face_meshes();
}

}  // namespace
}  // namespace lv::meshing
