/*
 * Pins down how display meshes are validated, sanitised and measured, by feeding small hand-built
 * buffers to the lv::api functions and comparing exact texts, counts and numbers. Most tests start
 * from one tetrahedron, damage or move a copy, make the call and inspect the result; sanitize_mesh
 * is judged by what it leaves in the buffers passed to it as well as by its counts. The tests
 * share no mutable state and may run in any order. Table-driven tests name their cases, so a
 * failure tells which row broke.
 */
#include "kernel/api/mesh_check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using lv::api::BoundingBox;
using lv::api::MeshBuffers;
using lv::core::Point3;

// The float pair goes into mesh buffers; the double pair is for boxes and measured results.
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A unit tetrahedron with outward-facing triangles, one face, one edge.
MeshBuffers tetrahedron() {
  MeshBuffers m;
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Zero normals are finite, so sanitising leaves them alone, and a normal reset to (0, 0, 1) can
  // be told from an untouched one.
  m.normals = std::vector<float>(12, 0.0f);
  m.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  // Face ranges count indices (12 for four triangles), while edge ranges count points (2 for six
  // floats).
  m.face_ranges = {{0, 12}};
  m.face_ids = {1};
  m.edge_points = {0, 0, 0, 1, 0, 0};
  m.edge_ranges = {{0, 2}};
  m.edge_ids = {1};
  return m;
}

TEST(MeshCheck, ValidateReportsTheFirstFault) {
  struct Case {
    const char* name;
    void (*mutate)(MeshBuffers&);
    const char* text;  // nullptr: valid
  };
  // The wrapping row matters because 0xFFFFFFFF + 2 is 1 in 32 bits, which would pass a comparison
  // with the 12 indices.
  const Case cases[] = {
      {"valid", [](MeshBuffers&) {}, nullptr},
      {"positions not a multiple of 3", [](MeshBuffers& m) { m.positions.pop_back(); },
       "positions/normals length mismatch"},
      {"normals shorter", [](MeshBuffers& m) { m.normals.resize(9); }, "positions/normals length mismatch"},
      {"partial triangle", [](MeshBuffers& m) { m.indices.push_back(0); }, "index count not a multiple of 3"},
      {"index out of range",
       [](MeshBuffers& m) {
         // With four vertices the highest valid index is 3, so 4 is the smallest bad value. The
         // later 9 must not be the one reported.
         m.indices[4] = 4;
         m.indices[7] = 9;
       },
       "index 4 out of range (4 vertices)"},
      {"face ids missing", [](MeshBuffers& m) { m.face_ids.clear(); }, "face_ids/face_ranges length mismatch"},
      {"face range too long", [](MeshBuffers& m) { m.face_ranges[0].count = 13; }, "face range exceeds index buffer"},
      {"face range that would wrap in 32 bits",
       [](MeshBuffers& m) { m.face_ranges[0] = {0xFFFFFFFFu, 2u}; }, "face range exceeds index buffer"},
      {"edge ids extra", [](MeshBuffers& m) { m.edge_ids.push_back(2); }, "edge_ids/edge_ranges length mismatch"},
      {"edge range too long", [](MeshBuffers& m) { m.edge_ranges[0] = {1, 2}; }, "edge range exceeds point buffer"},
      {"edge range past a partial point",
       [](MeshBuffers& m) {
         // Seven floats hold two whole points; a range of three needs nine, so the leftover float
         // must not count as a point.
         m.edge_points.push_back(5.0f);
         m.edge_ranges[0] = {0, 3};
       },
       "edge range exceeds point buffer"},
      {"two faults: the first wins",
       [](MeshBuffers& m) {
         // Thirteen indices and no face ids break two rules; the expected text shows that the
         // index count is tested before the face tables.
         m.indices.push_back(0);
         m.face_ids.clear();
       },
       "index count not a multiple of 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh mesh for each row keeps one row's damage out of the next.
    MeshBuffers m = tetrahedron();
    c.mutate(m);
    const auto result = lv::api::validate_mesh(m);
    if (c.text == nullptr) {
      // The streamed error() is evaluated only when the expectation fails, so it is not read from
      // a result that holds a value.
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      // This must be an ASSERT: error() may not be read from a result holding a value. A failure
      // here also ends the remaining rows.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.text);
    }
  }
}

TEST(MeshCheck, SanitizeMovesBadVerticesAndCollapsesTheirTriangles) {
  MeshBuffers m = tetrahedron();
  // One bad coordinate condemns the whole vertex: here x of vertex 1, below z of vertex 3.
  m.positions[3] = kInfF;            // vertex 1 bad
  m.positions[11] = kNaNF;           // vertex 3 bad
  m.normals[6] = kNaNF;              // vertex 2: good position, bad normal
  m.normals[3] = m.normals[4] = 5;   // vertex 1's normal is reset with it
  m.edge_points = {kNaNF, 0, 0, 2, 2, 2, 3, 3, kInfF, 4, 4, 4};
  // The last range would end at point 7 of a buffer of 4.
  m.edge_ranges = {{0, 3}, {3, 1}, {2, 5}};  // the last lies outside and is skipped
  m.edge_ids = {1, 2, 3};

  const auto counts = lv::api::sanitize_mesh(m);
  // Counts run vertices, triangles, edge points. Vertices 1 and 3 are bad, each of the four
  // triangles uses one of them, and points 0 and 2 are bad; vertex 2, with only a bad normal, is
  // not counted.
  EXPECT_EQ(counts, (lv::api::SanitizeCounts{2, 4, 2}));
  EXPECT_EQ(std::vector<float>(m.positions.begin() + 3, m.positions.begin() + 6), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(std::vector<float>(m.normals.begin() + 3, m.normals.begin() + 6), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(std::vector<float>(m.normals.begin() + 6, m.normals.begin() + 9), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(std::vector<float>(m.normals.begin(), m.normals.begin() + 3), (std::vector<float>{0, 0, 0}));
  // (0,2,1) -> 0; (0,1,3) -> 0; (0,3,2) -> 0; (1,2,3) -> 2, its first good corner.
  EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2}));
  // The first range collapses onto its first finite point; the second is untouched.
  EXPECT_EQ(m.edge_points, (std::vector<float>{2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4}));
}

TEST(MeshCheck, SanitizeEdgeCases) {
  // Every corner bad: the triangle collapses onto its first index; an
  // out-of-range index is neither bad nor a target.
  MeshBuffers all_bad;
  all_bad.positions = {kNaNF, 0, 0, kInfF, 0, 0};
  all_bad.normals = {0, 0, 0};  // shorter than positions: only vertex 0 has one
  all_bad.indices = {1, 0, 1, 7, 1, 0};
  all_bad.edge_points = {kNaNF, 1, 1};
  all_bad.edge_ranges = {{0, 1}};
  const auto counts = lv::api::sanitize_mesh(all_bad);
  EXPECT_EQ(counts, (lv::api::SanitizeCounts{2, 2, 1}));
  EXPECT_EQ(all_bad.indices, (std::vector<std::uint32_t>{1, 1, 1, 7, 7, 7}));
  // The normals buffer keeps its three floats: the missing normal of vertex 1 is not added.
  EXPECT_EQ(all_bad.normals, (std::vector<float>{0, 0, 1}));
  // With no finite point in the range to collapse onto, the point becomes the origin.
  EXPECT_EQ(all_bad.edge_points, (std::vector<float>{0, 0, 0}));

  // No bad vertex: the triangle list is not touched, even out of range.
  MeshBuffers clean = tetrahedron();
  clean.indices[0] = 99;
  const MeshBuffers before = clean;
  EXPECT_EQ(lv::api::sanitize_mesh(clean), lv::api::SanitizeCounts{});
  // Comparing whole meshes works only because this one holds no NaN, which would differ from
  // itself.
  EXPECT_EQ(clean, before);

  // Three different numbers expose swapped fields: triangles come second in the struct but last in
  // the text.
  EXPECT_EQ(lv::api::sanitize_report_text({3, 4, 5}),
            "3 vertices and 5 edge points with non-finite (NaN/infinite) coordinates were dropped from the "
            "display mesh (4 triangles not drawn); bounds and volume ignore them");
}

TEST(MeshCheck, MassPropertiesOfATetrahedron) {
  const MeshBuffers tet = tetrahedron();
  const auto props = lv::api::mesh_mass_properties(std::span(&tet, 1));
  EXPECT_NEAR(props.volume, 1.0 / 6.0, 1e-15);
  // Three right triangles of area 1/2 give 1.5; the slanted one, with sides of sqrt(2), adds
  // sqrt(3)/2.
  EXPECT_NEAR(props.area, 1.5 + std::sqrt(3.0) / 2.0, 1e-15);
  EXPECT_NEAR(props.centroid.x, 0.25, 1e-15);
  EXPECT_NEAR(props.centroid.y, 0.25, 1e-15);
  EXPECT_NEAR(props.centroid.z, 0.25, 1e-15);
  EXPECT_EQ(props.min, (Point3{0, 0, 0}));
  EXPECT_EQ(props.max, (Point3{1, 1, 1}));

  MeshBuffers reversed = tet;
  // Swapping two corners reverses each triangle's winding. The volume changes sign, but the
  // centroid stays, since the moments change sign with it.
  for (size_t t = 0; t < reversed.indices.size(); t += 3) std::swap(reversed.indices[t + 1], reversed.indices[t + 2]);
  const auto rev = lv::api::mesh_mass_properties(std::span(&reversed, 1));
  EXPECT_NEAR(rev.volume, -1.0 / 6.0, 1e-15);
  EXPECT_NEAR(rev.centroid.x, 0.25, 1e-15);
  EXPECT_NEAR(rev.centroid.z, 0.25, 1e-15);

  // Two meshes sum; the box takes finite edge points and skips the rest.
  MeshBuffers moved = tet;
  for (size_t i = 0; i < moved.positions.size(); i += 3) moved.positions[i] += 2.0f;
  moved.edge_points = {kNaNF, 0, 0, 5, -1, 0};
  const MeshBuffers both[] = {tet, moved};
  const auto sum = lv::api::mesh_mass_properties(both);
  EXPECT_NEAR(sum.volume, 2.0 / 6.0, 1e-15);
  // Equal volumes with centroids at x = 0.25 and 2.25 average to 1.25.
  EXPECT_NEAR(sum.centroid.x, 1.25, 1e-14);
  EXPECT_EQ(sum.min, (Point3{0, -1, 0}));
  // The moved vertices reach only x = 3; the 5 here, and the -1 in y above, come from the edge
  // point.
  EXPECT_EQ(sum.max, (Point3{5, 1, 1}));
}

// Closed when every edge is used once each way, by the positions its ends
// hold: faces meshed apart (their own copies of shared corners) still close
// a body; a missing triangle, a flipped one or a split corner do not.
TEST(MeshCheck, ClosedMeshes) {
  const MeshBuffers tet = tetrahedron();
  MeshBuffers missing = tet;
  missing.indices.resize(9);
  MeshBuffers flipped = tet;
  // The first triangle becomes (0, 1, 2), so edge 0 to 1 now runs the same way as in (0, 1, 3).
  std::swap(flipped.indices[1], flipped.indices[2]);
  // Each triangle with its own corners, as faces meshed one by one are.
  MeshBuffers apart;
  for (std::uint32_t corner : tet.indices) {
    for (int k = 0; k < 3; ++k) apart.positions.push_back(tet.positions[3 * corner + k]);
    apart.indices.push_back(static_cast<std::uint32_t>(apart.indices.size()));
  }
  MeshBuffers split = apart;
  // Only one of the three copies of corner 0 moves, so positions must match more closely than 1e-6
  // to be joined.
  split.positions[0] += 1e-6f;
  MeshBuffers outside = tet;
  outside.indices.insert(outside.indices.end(), {0, 1, 9});  // skipped
  const MeshBuffers empty;
  struct Case {
    const char* name;
    std::vector<MeshBuffers> meshes;
    bool closed;
  };
  // The "two" row lays both bodies on the same positions and must still count as closed, while one
  // open mesh spoils a set and a mesh without triangles is not closed.
  const Case cases[] = {
      {"tetrahedron", {tet}, true},     {"apart", {apart}, true},       {"two", {tet, apart}, true},
      {"missing", {missing}, false},    {"flipped", {flipped}, false},  {"split", {split}, false},
      {"outside", {outside}, true},     {"empty", {empty}, false},      {"with missing", {tet, missing}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(lv::api::mesh_is_closed(c.meshes), c.closed) << c.name;
}

TEST(MeshCheck, MassPropertiesWithoutFinitePoints) {
  const auto none = lv::api::mesh_mass_properties({});
  // An inverted infinite box marks the absence of points.
  EXPECT_EQ(none.min, (Point3{kInf, kInf, kInf}));
  EXPECT_EQ(none.max, (Point3{-kInf, -kInf, -kInf}));
  EXPECT_EQ(none.volume, 0.0);
  EXPECT_EQ(none.centroid, (Point3{0, 0, 0}));

  MeshBuffers flat;  // zero volume: centroid stays at the origin
  flat.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  flat.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  flat.indices = {0, 1, 2};
  const auto p = lv::api::mesh_mass_properties(std::span(&flat, 1));
  // Dividing by this zero volume would give a NaN centroid, hence the origin expected below.
  EXPECT_EQ(p.volume, 0.0);
  EXPECT_EQ(p.area, 0.5);
  EXPECT_EQ(p.centroid, (Point3{0, 0, 0}));
}

TEST(MeshCheck, ExtentOfTwoBoxes) {
  const BoundingBox a{{0, 0, 0}, {1, 1, 1}};
  struct Case {
    const char* name;
    BoundingBox box;
    BoundingBox other;
    BoundingBox expected;
  };
  // A second box that is empty, inverted on one axis or holds a NaN is ignored whole: its -1
  // minimum is not taken either. A NaN in the first box gives way to the other's value for that
  // coordinate alone.
  const Case cases[] = {
      {"disjoint", a, {{2, -1, 0}, {3, 0.5, 4}}, {{0, -1, 0}, {3, 1, 4}}},
      {"inside", a, {{0.2, 0.2, 0.2}, {0.5, 0.5, 0.5}}, a},
      {"other empty", a, BoundingBox::empty(), a},
      {"other inverted in x", a, {{5, 0, 0}, {4, 9, 9}}, a},
      {"other not finite", a, {{-1, -1, -1}, {kNaN, 2, 2}}, a},
      {"from empty", BoundingBox::empty(), a, a},
      {"NaN in the first box is replaced", {{kNaN, 0, 0}, {1, 1, 1}}, {{-1, 0, 0}, {0, 0, 0}}, {{-1, 0, 0}, {1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BoundingBox out = lv::api::mesh_extent(c.box, c.other);
    // NaN equals nothing, so one left in the result fails here.
    EXPECT_EQ(out.min, c.expected.min);
    EXPECT_EQ(out.max, c.expected.max);
  }
}

}  // namespace
