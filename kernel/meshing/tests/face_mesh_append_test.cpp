#include "kernel/meshing/face_mesh_append.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lv::meshing {
namespace {

using mesh::IndexedMesh;
using mesh::StandardVertex;

StandardVertex c(std::uint32_t pos) { return {pos, std::nullopt, std::nullopt}; }
StandardVertex cn(std::uint32_t pos, std::uint32_t nor) { return {pos, std::nullopt, nor}; }

// A unit square in z = 0 (counter-clockwise from +z) and a fifth point.
IndexedMesh square_points() {
  IndexedMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 0.5, 0}};
  return m;
}

TEST(AppendFaceMesh, SplitsQuadsAndFansPolygonsAndDropsDegenerateTriangles) {
  IndexedMesh m = square_points();
  m.positions.push_back({2, 0, 0});                 // 5: collinear with 0 and 1
  m.triangles = {{c(0), c(1), c(5)}, {c(0), c(0), c(2)}};  // both degenerate
  m.quads = {{c(0), c(1), c(2), c(3)}};
  m.polygons = {{c(0), c(1), c(2), c(3), c(4)}, {c(0), c(1)}};
  api::MeshBuffers out;
  append_face_mesh(out, m, true);
  // Quad: (0,1,2), (0,2,3); pentagon fan: (0,1,2), (0,2,3), (0,3,4). The
  // corners share vertices by position within the call.
  const std::vector<std::uint32_t> expected = {0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 3, 4};
  EXPECT_EQ(out.indices, expected);
  EXPECT_EQ(out.vertex_count(), 5u);
  for (std::size_t i = 0; i < out.normals.size(); i += 3) {
    EXPECT_EQ(out.normals[i + 2], 1.0f) << "vertex " << i / 3;
  }
}

// A part judged at its own size drops what a part of unit size drops and
// keeps the rest: the floor follows the area's square, the length's fourth
// power. A triangle of legs 1e-7 (doubled area 1e-14) on a part 1e-4
// across was dropped against the unit floor; a sliver 1e-13 of its base
// high is dropped at every size.
TEST(AppendFaceMesh, TrianglesAreJudgedAtThePartsSize) {
  for (const double size : {1.0, 1e-2, 1e-4}) {
    SCOPED_TRACE(size);
    IndexedMesh m;
    m.positions = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {size, size * 1e-13, 0}, {size * 1e-3, 0, 0},
                   {0, size * 1e-3, 0}};
    m.triangles = {{c(0), c(1), c(2)}, {c(0), c(1), c(3)}, {c(0), c(4), c(5)}};
    api::MeshBuffers out;
    append_face_mesh(out, m, true, appended_area_floor(size));
    EXPECT_EQ(out.triangle_count(), 2u);
  }
  EXPECT_EQ(appended_area_floor(1.0), kMinAppendedTriangleArea2);
  // At a size of 0 only triangles of no area are dropped.
  IndexedMesh tiny;
  tiny.positions = {{0, 0, 0}, {1e-9, 0, 0}, {0, 1e-9, 0}, {2e-9, 0, 0}};
  tiny.triangles = {{c(0), c(1), c(2)}, {c(0), c(1), c(3)}};
  api::MeshBuffers out;
  append_face_mesh(out, tiny, true, appended_area_floor(0.0));
  EXPECT_EQ(out.triangle_count(), 1u);
}

TEST(AppendFaceMesh, ReversedFaceSwapsWindingAndNegatesEveryNormal) {
  IndexedMesh m = square_points();
  m.normals = {{0, 0, 2}};  // stored, deliberately not unit length
  m.quads = {{cn(0, 0), cn(1, 0), cn(2, 0), c(3)}};
  api::MeshBuffers fwd;
  api::MeshBuffers rev;
  append_face_mesh(fwd, m, true);
  append_face_mesh(rev, m, false);
  ASSERT_EQ(fwd.indices.size(), 6u);
  ASSERT_EQ(rev.indices.size(), 6u);
  for (std::size_t t = 0; t < 6; t += 3) {
    EXPECT_EQ(rev.indices[t], fwd.indices[t]);
    EXPECT_EQ(rev.indices[t + 1], fwd.indices[t + 2]);
    EXPECT_EQ(rev.indices[t + 2], fwd.indices[t + 1]);
  }
  // Stored normals are kept as they are (not renormalised); corner 3 has
  // none and takes the unit triangle normal.
  const std::vector<float> fwd_normals = {0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 1};
  EXPECT_EQ(fwd.normals, fwd_normals);
  ASSERT_EQ(rev.normals.size(), fwd.normals.size());
  for (std::size_t i = 0; i < fwd.normals.size(); ++i) EXPECT_EQ(rev.normals[i], -fwd.normals[i]);
}

TEST(AppendFaceMesh, VertexKeyIsPositionWithNormalAndFacesNeverShare) {
  IndexedMesh m = square_points();
  m.normals = {{0, 0, 1}, {0, 0, 1}};
  // Corner 0 appears without a normal, with normal 0 and with normal 1:
  // three different vertices. An out-of-range normal index falls back to
  // the triangle normal.
  m.triangles = {{c(0), c(1), c(2)}, {cn(0, 0), c(2), c(3)}, {cn(0, 1), c(3), cn(4, 9)}};
  api::MeshBuffers out;
  append_face_mesh(out, m, true);
  EXPECT_EQ(out.vertex_count(), 7u);
  EXPECT_EQ(out.normals[3 * 6 + 2], 1.0f);
  // A second face starts fresh vertices even at the same positions.
  append_face_mesh(out, m, true);
  EXPECT_EQ(out.vertex_count(), 14u);
  EXPECT_EQ(out.indices[9], 7u);
}

TEST(AppendFaceMesh, CornersMetAgainReuseTheirVertexWhicheverNormalCameFirst) {
  // Position 0 is met with normal 0, then without a normal, then with both
  // again; position 2 first without a normal, then with normal 1. Every key
  // keeps the vertex it got first, in order of first appearance.
  IndexedMesh m = square_points();
  m.normals = {{0, 0, 1}, {0, 0, 1}};
  m.triangles = {{cn(0, 0), c(1), c(2)}, {c(0), c(2), c(3)}, {cn(0, 0), cn(2, 1), c(3)}, {c(0), c(1), cn(2, 1)}};
  api::MeshBuffers out;
  append_face_mesh(out, m, true);
  const std::vector<std::uint32_t> expected = {0, 1, 2, 3, 2, 4, 0, 5, 4, 3, 1, 5};
  EXPECT_EQ(out.indices, expected);
  EXPECT_EQ(out.vertex_count(), 6u);

  // The largest normal index is a key of its own as well.
  IndexedMesh far = square_points();
  far.triangles = {{cn(0, UINT32_MAX), c(1), c(2)}, {c(0), c(2), c(3)}, {cn(0, UINT32_MAX), c(2), c(3)}};
  api::MeshBuffers far_out;
  append_face_mesh(far_out, far, true);
  EXPECT_EQ(far_out.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 4, 0, 2, 4}));
}

TEST(AppendFaceMesh, CurvedFaceWithoutNormalsIsFaceted) {
  // Two triangles folded along the edge 0-2: vertices keep the normal of the
  // first triangle that created them.
  IndexedMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.triangles = {{c(0), c(1), c(2)}, {c(0), c(2), c(3)}};
  api::MeshBuffers out;
  append_face_mesh(out, m, true);
  ASSERT_EQ(out.vertex_count(), 4u);
  const std::vector<float> expected = {0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0};
  EXPECT_EQ(out.normals, expected);
}

}  // namespace
}  // namespace lv::meshing
