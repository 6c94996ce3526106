#include "kernel/mesh/mesh_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/mesh/tests/test_meshes.hpp"

namespace lv::mesh {
namespace {

StandardVertex cn(std::uint32_t i) { return StandardVertex{i, i, i}; }

// A triangle in the z = 0 plane, counter-clockwise seen from +z, with all
// three normals given.
IndexedMesh flat_triangle(double normal_z) {
  IndexedMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.uvs = {{0, 0}, {1, 0}, {0, 1}};
  m.normals = {{0, 0, normal_z}, {0, 0, normal_z}, {0, 0, normal_z}};
  m.triangles.push_back({cn(0), cn(1), cn(2)});
  return m;
}

TEST(AlignMeshOrientation, InvertsOnlyMeshesWoundAgainstTheirNormals) {
  IndexedMesh against = flat_triangle(-1.0);
  align_mesh_orientation(against);
  EXPECT_EQ(against.normals[0].z, 1.0);
  EXPECT_EQ(against.triangles[0], (MeshTriangle{cn(2), cn(1), cn(0)}));

  const IndexedMesh along = flat_triangle(1.0);
  IndexedMesh copy = along;
  align_mesh_orientation(copy);
  EXPECT_EQ(copy, along);

  // No normals at all, or corners without `nor`: never changed.
  IndexedMesh bare = flat_triangle(-1.0);
  for (auto& c : bare.triangles[0]) c.nor.reset();
  IndexedMesh bare_copy = bare;
  align_mesh_orientation(bare_copy);
  EXPECT_EQ(bare_copy, bare);
}

TEST(AlignMeshOrientation, NonFiniteFacesDoNotVote) {
  IndexedMesh m = flat_triangle(-1.0);
  // A second, degenerate face with a NaN position: its term is NaN.
  m.positions.push_back({std::numeric_limits<double>::quiet_NaN(), 0, 0});
  m.normals.push_back({0, 0, 1});
  m.uvs.push_back({0, 0});
  m.quads.push_back({cn(3), cn(0), cn(1), cn(2)});
  align_mesh_orientation(m);
  EXPECT_EQ(m.normals[0].z, 1.0);  // the finite triangle still decided
}

TEST(MeshSlot, ReadsTheStoredMeshInPlace) {
  const MeshSlot slot(flat_triangle(1.0));
  // Every read sees the one stored mesh, not a copy of it.
  const IndexedMesh* first = slot.read([](const std::optional<IndexedMesh>& m) { return &*m; });
  const IndexedMesh* second = slot.read([](const std::optional<IndexedMesh>& m) { return &*m; });
  EXPECT_EQ(first, second);
  EXPECT_EQ(slot.read([](const std::optional<IndexedMesh>& m) { return m->triangles.size(); }), 1u);
  EXPECT_EQ(slot.copy(), flat_triangle(1.0));

  // A slot without a mesh differs from one holding an empty mesh.
  struct Case {
    MeshSlot slot;
    bool has_mesh;
  };
  const Case cases[] = {{MeshSlot(), false}, {MeshSlot(IndexedMesh{}), true}, {MeshSlot(flat_triangle(1.0)), true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.slot.has_mesh(), c.has_mesh);
    EXPECT_EQ(c.slot.copy().has_value(), c.has_mesh);
    EXPECT_EQ(c.slot.read([](const std::optional<IndexedMesh>& m) { return m.has_value(); }), c.has_mesh);
  }
}

struct Face {
  std::shared_ptr<const MeshSlot> mesh;
  bool orientation;
};

TEST(MeshOfFaces, MergesFacesHonouringOrientation) {
  IndexedMesh second = flat_triangle(1.0);
  for (auto& p : second.positions) p.z = 1.0;
  const std::vector<Face> faces = {
      {std::make_shared<MeshSlot>(flat_triangle(1.0)), true},
      {nullptr, true},
      {std::make_shared<MeshSlot>(), true},
      {std::make_shared<MeshSlot>(second), false},
  };
  const IndexedMesh merged = mesh_of_faces(faces);
  EXPECT_EQ(merged.positions.size(), 6u);
  ASSERT_EQ(merged.triangles.size(), 2u);
  EXPECT_EQ(merged.triangles[0], (MeshTriangle{cn(0), cn(1), cn(2)}));
  EXPECT_EQ(merged.triangles[1], (MeshTriangle{cn(5), cn(4), cn(3)}));
  EXPECT_EQ(merged.normals[3].z, -1.0);
  EXPECT_EQ(merged.positions[3].z, 1.0);

  const std::vector<Face> meshless = {{std::make_shared<MeshSlot>(), true}, {nullptr, false}};
  EXPECT_EQ(mesh_of_faces(meshless), IndexedMesh{});
}

}  // namespace
}  // namespace lv::mesh
