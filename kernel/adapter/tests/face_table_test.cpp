/*
 * Checks the steps between raw shells and a finished solid: numbering faces and edges across
 * shells, sorting face ids by shell, accepting shells as a solid, and transforming shells or mesh
 * points. Most cases start from box fixtures with six faces and twelve edges, so expected indices
 * follow by arithmetic from shell order. Face numbers run on from one shell to the next, and both
 * the lookup table and the grouping depend on that. Sharing is judged by cell identity rather than
 * by coordinates, since two cells can lie at the same place and still be distinct.
 */
#include "kernel/adapter/face_table.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/adapter/tests/fixtures.hpp"
#include "kernel/adapter/transform.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::adapter {
namespace {

using topology::Edge;
using topology::Face;
using topology::Shell;
using topology::Vertex;
using topology::Wire;

using lv::core::kPi;

// A cylinder's side as one face on a surface of revolution, its seam edge
// used twice (once each way) between the top and bottom circles.
std::vector<Shell> cylinder_side_shell() {
  // The first surface parameter runs along the line (0 to 1 in height) and the second is the
  // angle, so {0, kPi} is the point (-1, 0, 0).
  const geometry::Surface side = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Line{{1, 0, 0}, {1, 0, 1}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  const Vertex bottom({1, 0, 0}), top({1, 0, 1});
  const Edge seam = testing::parameter_edge(bottom, top, side, {0, 0}, {1, 0});
  // The circles run from the seam back to it through a mid vertex each.
  const Vertex bottom_mid({-1, 0, 0}), top_mid({-1, 0, 1});
  const Edge b1 = testing::parameter_edge(bottom, bottom_mid, side, {0, 0}, {0, kPi});
  // Ends at 2 * kPi rather than 0, so the second half circle carries on forwards instead of
  // running back over the first.
  const Edge b2 = testing::parameter_edge(bottom_mid, bottom, side, {0, kPi}, {0, 2 * kPi});
  const Edge t1 = testing::parameter_edge(top, top_mid, side, {1, 0}, {1, kPi});
  const Edge t2 = testing::parameter_edge(top_mid, top, side, {1, kPi}, {1, 2 * kPi});
  Wire w;
  // Walks bottom circle, up the seam, top circle backwards, down the seam: six uses of five edges.
  // Each use starts at the vertex where the one before it ended.
  w.edges = {b1, b2, seam, t2.inverse(), t1.inverse(), seam.inverse()};
  Face face = Face::try_new({}, side).value();
  face.boundaries = {w};
  return {Shell{{face}}};
}

TEST(FaceLookupTable, FacesEdgesAndTheirUses) {
  // A cube with a cube-shaped void: the void's faces follow the outer ones.
  const topology::Solid outer = testing::box_solid(4);
  const topology::Solid inner = testing::box_solid(1, {1, 1, 1});
  const std::vector<Shell> shells{outer.boundaries[0], inner.boundaries[0]};
  const FaceTable table = face_lookup_table(shells);
  ASSERT_EQ(table.faces.size(), 12u);
  // Face 7 is past the six outer faces, so it is face 7 - 6 = 1 of shell 1.
  EXPECT_EQ(table.locations[7], (std::pair<std::uint64_t, std::uint64_t>{1, 1}));
  EXPECT_TRUE(table.faces[7].surface_cell.same_cell(inner.boundaries[0].faces[1].surface_cell));
  // Twelve edges per cube: an edge shared by two faces gets one entry, not one per use.
  ASSERT_EQ(table.edges.size(), 24u);
  for (std::size_t e = 0; e < table.edges.size(); ++e) {
    // Entries are stored in forward orientation, whichever way the face that uses them runs.
    EXPECT_TRUE(table.edges[e].orientation);
    EXPECT_EQ(table.edge_index.at(table.edges[e].identity()), e);
    ASSERT_EQ(table.edge_faces[e].size(), 2u);
    // Strictly ascending, which also proves that the two uses belong to different faces.
    EXPECT_LT(table.edge_faces[e][0], table.edge_faces[e][1]);
    // Edge numbers follow shell order too: edges 0 to 11 belong to faces 0 to 5, and edges from 12
    // on to faces 6 to 11.
    EXPECT_EQ(table.edge_faces[e][0] >= 6, e >= 12);
  }
  // The first face's first edge (vertex 0 to 2) comes first, used by faces 0 and 4.
  EXPECT_EQ(table.edge_faces[0], (std::vector<std::uint32_t>{0, 4}));

  const FaceTable seam_table = face_lookup_table(cylinder_side_shell());
  ASSERT_EQ(seam_table.edges.size(), 5u);
  // The seam is third in the wire, hence index 2. Face 0 is listed once per use, so a seam still
  // shows two entries and is not mistaken for an open border.
  EXPECT_EQ(seam_table.edge_faces[2], (std::vector<std::uint32_t>{0, 0}));
}

TEST(GroupFacesByShell, PerShellPositionsAndBadIds) {
  const topology::Solid outer = testing::box_solid(4);
  const topology::Solid inner = testing::box_solid(1, {1, 1, 1});
  const FaceTable table = face_lookup_table(std::vector<Shell>{outer.boundaries[0], inner.boundaries[0]});
  // With six faces per shell, 8 becomes position 2 of shell 1, 11 becomes position 5, and 2 and 0
  // stay in shell 0. The repeated 8 gives a single entry.
  const std::vector<std::uint32_t> ids{8, 2, 11, 8, 0};
  EXPECT_EQ(group_faces_by_shell(table, ids), (FaceIdSet{{0, {2, 0}}, {1, {2, 5}}}));
  EXPECT_EQ(group_faces_by_shell(table, {}), FaceIdSet{});
  // One bad id fails the whole request even though 3 is valid, and the message names 12, the first
  // bad one.
  const std::vector<std::uint32_t> beyond{3, 12, 13};
  const auto bad = group_faces_by_shell(table, beyond);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "face id 12 does not exist (body has 12 faces)");
  EXPECT_EQ(bad.error().kind, api::KernelErrorKind::RejectedEditRequest);
  EXPECT_FALSE(bad.error().hint.has_value());

  const FaceTable cube = face_lookup_table(testing::box_solid().boundaries);
  // The limit is exclusive: with six faces, 6 is the first id refused and 5 the last accepted.
  const std::vector<std::uint32_t> six{6};
  EXPECT_EQ(group_faces_by_shell(cube, six).error().message, "face id 6 does not exist (body has 6 faces)");
  const std::vector<std::uint32_t> five{5};
  EXPECT_TRUE(group_faces_by_shell(cube, five).has_value());
}

TEST(SolidFromShells, ClosedAndSoundShellsOnly) {
  std::vector<Face> open = testing::box_faces();
  // Leaves the four edges of the removed face with one use each.
  open.pop_back();
  std::vector<Face> reversed = testing::box_faces();
  // Flipping one face makes its edges run the same way as in its neighbours, so the shell ranks as
  // Regular, below Oriented.
  reversed[0].orientation = false;
  // Two separate cubes in one shell: every edge used twice, but not connected.
  std::vector<Face> two = testing::box_faces();
  for (const Face& f : testing::box_faces(3.0)) two.push_back(f);

  struct Case { const char* name; std::vector<Shell> shells; std::optional<std::string> error; };
  // A missing error means success. The disconnected case gets past the closed-shell test, so its
  // message comes from the later validity check and has a different prefix.
  const Case cases[] = {
      {"cube", {Shell{testing::box_faces()}}, std::nullopt},
      {"cube with a void", {Shell{testing::box_faces()}, Shell{testing::box_faces(5.0)}}, std::nullopt},
      {"open", {Shell{open}}, "revolve produced an open shell (shell 0: Oriented)"},
      {"first open shell named", {Shell{testing::box_faces()}, Shell{reversed}, Shell{open}},
       "revolve produced an open shell (shell 1: Regular)"},
      {"disconnected", {Shell{two}}, "revolve produced an invalid solid: This shell is not connected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t count = c.shells.size();
    auto solid = solid_from_shells(c.shells, "revolve");
    if (c.error) {
      ASSERT_FALSE(solid.has_value());
      EXPECT_EQ(solid.error().message, *c.error);
      EXPECT_EQ(solid.error().kind, api::KernelErrorKind::InvalidArgument);
    } else {
      ASSERT_TRUE(solid.has_value());
      EXPECT_EQ(solid->boundaries.size(), count);
      EXPECT_EQ(solid->id_allocator.next, 1u);
    }
  }
}

TEST(TransformShells, MovedCubeKeepsItsSharing) {
  std::vector<Face> faces = testing::box_faces();
  // Nonzero ids on a face, an edge and a vertex show below which of them survive the transform.
  faces[0].id = 42;
  faces[0].boundaries[0].edges[0].id = 7;
  topology::Vertex& v = faces[0].boundaries[0].edges[0].vertices[0];
  v.id = 9;
  const std::vector<Shell> shells{Shell{faces}};
  core::Matrix4 move = core::Matrix4::identity();
  // The w column holds the translation.
  move.w = {10, 20, 30, 1};
  const std::vector<Shell> moved = transform_shells(shells, move);
  ASSERT_EQ(moved.size(), 1u);
  ASSERT_EQ(moved[0].faces.size(), 6u);
  EXPECT_EQ(topology::shell_condition(moved[0].faces), topology::ShellCondition::Closed);
  const FaceTable table = face_lookup_table(moved);
  // Would be 24 if each face had received its own copies of its edges.
  EXPECT_EQ(table.edges.size(), 12u);
  std::set<const void*> vertices;
  for (const Edge& e : table.edges) {
    vertices.insert(e.vertices[0].identity());
    vertices.insert(e.vertices[1].identity());
    EXPECT_FALSE(e.same(faces[0].boundaries[0].edges[0]));
  }
  // Would be more than 8 if edges meeting at a corner no longer shared its vertex.
  EXPECT_EQ(vertices.size(), 8u);
  const auto& first = moved[0].faces[0];
  // Face and edge ids are reset to 0, while the vertex keeps its id.
  EXPECT_EQ(first.id, 0u);
  EXPECT_EQ(first.boundaries[0].edges[0].id, 0u);
  EXPECT_EQ(first.boundaries[0].edges[0].vertices[0].id, 9u);
  EXPECT_EQ(first.boundaries[0].edges[0].vertices[0].point(), (core::Point3{10, 20, 30}));
  // The curve has to move along with its end vertex, or the edge would no longer start at that
  // vertex.
  EXPECT_EQ(geometry::curve_front(first.boundaries[0].edges[0].curve()), (core::Point3{10, 20, 30}));
  EXPECT_EQ(first.orientation, faces[0].orientation);
  // The input is untouched and the moved cube checks valid.
  EXPECT_EQ(faces[0].boundaries[0].edges[0].vertices[0].point(), (core::Point3{0, 0, 0}));
  topology::Solid solid;
  solid.boundaries = moved;
  EXPECT_TRUE(check_solid_validity(solid).valid);

  // Sharing is kept within a shell only: the same cube given as two shells
  // becomes two cubes that share no vertex and no edge.
  const std::vector<Shell> twice = transform_shells(std::vector<Shell>{Shell{faces}, Shell{faces}}, move);
  ASSERT_EQ(twice.size(), 2u);
  std::set<const void*> cells[2];
  for (std::size_t s = 0; s < 2; ++s) {
    EXPECT_EQ(topology::shell_condition(twice[s].faces), topology::ShellCondition::Closed);
    // A table for one shell alone, so the cells collected belong to that copy only.
    const FaceTable own = face_lookup_table(std::span(&twice[s], 1));
    EXPECT_EQ(own.edges.size(), 12u);
    for (const Edge& e : own.edges) {
      cells[s].insert(e.identity());
      cells[s].insert(e.vertices[0].identity());
      cells[s].insert(e.vertices[1].identity());
    }
  }
  // Twelve edges and eight vertices, all distinct identities.
  EXPECT_EQ(cells[0].size(), 12u + 8u);
  for (const void* c : cells[0]) EXPECT_EQ(cells[1].count(c), 0u);
}

TEST(TransformMeshPositions, HomogeneousDivisionPerPoint) {
  // Flat x, y, z triples, so point i starts at index 3 * i.
  std::vector<float> positions;
  for (int i = 0; i < 10000; ++i) {
    positions.insert(positions.end(), {static_cast<float>(i), 1.0f, 2.0f});
  }
  core::Matrix4 m = core::Matrix4::identity();
  m.y.w = 1.0;  // w = y + 1 = 2 for every point
  m.w.x = 4.0;  // x moved by 4 before the division
  // Works in place. Point (i, 1, 2) becomes (i + 4, 1, 2) with w = 2, and dividing by w gives ((i
  // + 4) / 2, 0.5, 1).
  transform_mesh_positions(positions, m);
  for (int i = 0; i < 10000; i += 997) {
    EXPECT_FLOAT_EQ(positions[3 * i], (static_cast<float>(i) + 4.0f) / 2.0f);
    EXPECT_FLOAT_EQ(positions[3 * i + 1], 0.5f);
    EXPECT_FLOAT_EQ(positions[3 * i + 2], 1.0f);
  }
}

}  // namespace
}  // namespace lv::adapter
