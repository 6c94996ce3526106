/*
 * Checks how indexed meshes are joined and how their faces are read as triangles. Corners hold
 * indices into separate position, uv and normal lists, so an append must shift each kind by its
 * own offset. The triangle view then fans the larger faces, and broken corners or faces must raise
 * a KernelFault.
 */
#include "kernel/mesh/indexed_mesh.hpp"

#include <gtest/gtest.h>

#include "kernel/core/fault.hpp"
#include "kernel/mesh/tests/test_meshes.hpp"

namespace lv::mesh {
namespace {

using testing::corner;

StandardVertex full(std::uint32_t p, std::optional<std::uint32_t> uv,
                    std::optional<std::uint32_t> nor) {
  return StandardVertex{p, uv, nor};
}

TEST(AppendIndexedMesh, RebasesEachIndexByItsOwnListLength) {
  IndexedMesh target;
  // Four positions but two uvs, so shifting a uv by the position count would show: source corner
  // (0, 0) must become (4, 2).
  target.positions.resize(4);
  target.uvs.resize(2);
  target.normals.resize(4);
  target.triangles.push_back({full(0, 0, 0), full(1, 1, 1), full(2, 0, 2)});
  IndexedMesh source;
  source.positions = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  source.uvs.resize(3);
  source.triangles.push_back(
      {full(0, 0, std::nullopt), full(1, 1, std::nullopt), full(2, 2, std::nullopt)});
  source.quads.push_back({full(0, std::nullopt, std::nullopt), full(1, 0, std::nullopt),
                          full(2, 1, std::nullopt), full(0, 2, std::nullopt)});
  source.polygons.push_back(
      {full(2, 2, std::nullopt), full(1, 1, std::nullopt), full(0, 0, std::nullopt)});
  append_indexed_mesh(target, std::move(source));

  EXPECT_EQ(target.positions.size(), 7u);
  EXPECT_EQ(target.uvs.size(), 5u);
  EXPECT_EQ(target.normals.size(), 4u);
  ASSERT_EQ(target.triangles.size(), 2u);
  EXPECT_EQ(target.triangles[1], (MeshTriangle{full(4, 2, std::nullopt), full(5, 3, std::nullopt),
                                               full(6, 4, std::nullopt)}));
  // An absent index stays absent; adding an offset to it would invent a uv reference.
  EXPECT_EQ(target.quads[0][0], full(4, std::nullopt, std::nullopt));
  EXPECT_EQ(target.polygons[0][0], full(6, 4, std::nullopt));
  EXPECT_EQ(target.positions[4].x, 1.0);
  EXPECT_TRUE(source.positions.empty());

  // Appending an empty mesh must change nothing, checked over the whole mesh.
  const IndexedMesh before = target;
  append_indexed_mesh(target, IndexedMesh{});
  EXPECT_EQ(target, before);
}

TEST(MeshTriangles, FansQuadsAndPolygonsAfterTheTriangles) {
  IndexedMesh m;
  m.positions.resize(12);
  m.triangles.push_back({corner(0), corner(1), corner(2)});
  m.quads.push_back({corner(3), corner(4), corner(5), corner(6)});
  m.polygons.push_back({corner(7), corner(8), corner(9), corner(10), corner(11)});
  const auto tris = mesh_triangles(m);
  // A face of n corners gives n - 2 triangles: 1 + 2 + 3 = 6.
  ASSERT_EQ(tris.size(), 6u);
  const std::vector<std::array<std::uint32_t, 3>> expected = {{0, 1, 2}, {3, 4, 5},  {3, 5, 6},
                                                              {7, 8, 9}, {7, 9, 10}, {7, 10, 11}};
  std::vector<std::array<std::uint32_t, 3>> got;
  for (const auto& t : tris) got.push_back({t[0].pos, t[1].pos, t[2].pos});
  EXPECT_EQ(got, expected);

  const IndexedMesh empty;
  EXPECT_EQ(mesh_triangles(empty).size(), 0u);
  // The two iterators come from separate view objects, so equality must not depend on which view
  // made them.
  EXPECT_TRUE(mesh_triangles(empty).begin() == mesh_triangles(empty).end());

  // Only polygons: the iterator skips the empty lists before them.
  IndexedMesh only_polygons;
  only_polygons.positions.resize(4);
  only_polygons.polygons.push_back({corner(0), corner(1), corner(2), corner(3)});
  std::size_t count = 0;
  // Both fan triangles, 0 1 2 and 0 2 3, start at corner 0, so each adds one.
  for (const auto& t : mesh_triangles(only_polygons)) count += t[0].pos == 0 ? 1 : 0;
  EXPECT_EQ(count, 2u);
}

TEST(MeshTriangles, BrokenInvariantsAreFaultsNotReads) {
  IndexedMesh m;
  m.positions.resize(3);
  // Two corners span no triangle; the fault comes from making the view, before any iteration.
  m.polygons.push_back({corner(0), corner(1)});
  EXPECT_THROW(mesh_triangles(m), lv::core::KernelFault);
  m.polygons.clear();
  // Index 3 is one past the last of three positions, the smallest index that must fault.
  m.triangles.push_back({corner(0), corner(1), corner(3)});
  EXPECT_THROW(corner_position(m, m.triangles[0][2]), lv::core::KernelFault);
}

}  // namespace
}  // namespace lv::mesh
