#include "kernel/adapter/listings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;

Point3 mean(const std::vector<Point3>& points) {
  Vector3 sum{0, 0, 0};
  for (const Point3& p : points) sum += core::to_vector(p);
  return core::to_point(sum / static_cast<double>(points.size()));
}

TEST(ListFaces, CubeFacesArePlanarOutlinesOfSixtyFourPoints) {
  const auto outlines = list_faces(testing::solid_body({testing::box_shell(10)}));
  ASSERT_TRUE(outlines);
  ASSERT_EQ(outlines->size(), 6u);
  const Point3 centre{5, 5, 5};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const FaceOutline& f = (*outlines)[i];
    EXPECT_EQ(f.face_id, i);
    EXPECT_TRUE(f.planar);
    ASSERT_TRUE(f.normal && f.origin);
    EXPECT_NEAR(core::magnitude(*f.normal), 1.0, 1e-15);
    ASSERT_EQ(f.loops.size(), 1u);
    // Four edges of 17 samples, three shared corners once, the closing
    // point gone.
    ASSERT_EQ(f.loops[0].size(), 64u);
    const Point3 c = mean(f.loops[0]);
    EXPECT_NEAR(core::dot(*f.normal, c - centre), 5.0, 1e-12);
    for (const Point3& p : f.loops[0]) EXPECT_NEAR(core::dot(*f.normal, p - *f.origin), 0.0, 1e-12);
    // No point repeats its predecessor, and the loop does not close on itself.
    for (std::size_t k = 0; k < 64; ++k) EXPECT_GT(core::distance(f.loops[0][k], f.loops[0][(k + 1) % 64]), 0.1);
  }
}

TEST(ListFaces, HolesAndReversedFaces) {
  // The plate's top and bottom carry the outer loop, then the hole.
  const auto plate = list_faces(testing::solid_body({testing::holed_plate_shell(10, 2, 4)}));
  ASSERT_TRUE(plate);
  const FaceOutline& bottom = (*plate)[0];
  ASSERT_EQ(bottom.loops.size(), 2u);
  EXPECT_EQ(bottom.loops[0].size(), 64u);
  EXPECT_EQ(bottom.loops[1].size(), 64u);
  EXPECT_NEAR(core::distance(mean(bottom.loops[0]), Point3{5, 5, 0}), 0, 1e-12);
  EXPECT_NEAR(core::distance(core::to_point(*bottom.normal), Point3{0, 0, -1}), 0, 1e-15);
  // The hole is the inner loop: its points lie within 2 of the centre.
  for (const Point3& p : bottom.loops[1]) EXPECT_LE(std::max(std::abs(p.x - 5), std::abs(p.y - 5)), 2 + 1e-12);

  // A face stored over the opposite plane with orientation false lists as
  // the plain box's face does.
  const auto plain = list_faces(testing::solid_body({testing::box_shell(10)}));
  const auto stored_reversed = list_faces(testing::solid_body({testing::box_shell(10, 0.0, 2)}));
  ASSERT_TRUE(plain && stored_reversed);
  EXPECT_EQ((*stored_reversed)[2].loops, (*plain)[2].loops);
  EXPECT_NEAR(core::distance(core::to_point(*(*stored_reversed)[2].normal), core::to_point(*(*plain)[2].normal)), 0,
              1e-15);

  // Flipping a face's flag reverses its loop and its normal.
  const topology::Face face = testing::box_shell(10).faces[3];
  topology::Face flipped = face;
  flipped.orientation = false;
  const FaceOutline a = face_outline(face, 0);
  const FaceOutline b = face_outline(flipped, 0);
  EXPECT_EQ(*b.normal, -*a.normal);
  std::vector<Point3> reversed(a.loops[0].rbegin(), a.loops[0].rend());
  // The reversed walk starts at the same corner.
  std::rotate(reversed.rbegin(), reversed.rbegin() + 1, reversed.rend());
  ASSERT_EQ(b.loops[0].size(), reversed.size());
  for (std::size_t k = 0; k < reversed.size(); ++k) EXPECT_NEAR(core::distance(b.loops[0][k], reversed[k]), 0, 1e-12);
}

TEST(ListFaces, CurvedFacesAreNotPlanar) {
  const auto outlines = list_faces(testing::solid_body({testing::cylinder_shell(5, 10)}));
  ASSERT_TRUE(outlines);
  ASSERT_EQ(outlines->size(), 3u);
  const FaceOutline& side = (*outlines)[0];
  EXPECT_FALSE(side.planar);
  EXPECT_FALSE(side.normal || side.origin);
  // Two rims, each two half circles of 17 samples, joined once and closed.
  ASSERT_EQ(side.loops.size(), 2u);
  EXPECT_EQ(side.loops[0].size(), 32u);
  EXPECT_TRUE((*outlines)[1].planar);
}

TEST(ListEdges, CubeEdgesAreSharpLines) {
  const auto edges = list_edges(testing::solid_body({testing::box_shell(10)}));
  ASSERT_TRUE(edges);
  ASSERT_EQ(edges->size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    const EdgeDescription& e = (*edges)[i];
    EXPECT_EQ(e.edge_id, i);
    EXPECT_EQ(e.shape, EdgeShape::Line);
    EXPECT_EQ(e.points.size(), 33u);
    EXPECT_EQ(e.smooth, 0);
    EXPECT_NEAR(e.length, 10, 1e-12);
  }
}

TEST(ListEdges, TangentSeamsAreSmoothAndRimsAreCircles) {
  const testing::RoundedPrism prism = testing::rounded_prism();
  const auto edges = list_edges(testing::solid_body({prism.shell}));
  ASSERT_TRUE(edges);
  ASSERT_EQ(edges->size(), 15u);
  std::size_t smooth = 0;
  for (const EdgeDescription& e : *edges) {
    if (e.smooth == 0) continue;
    ++smooth;
    // Both smooth edges run along y, at B and at C.
    EXPECT_EQ(e.shape, EdgeShape::Line);
    EXPECT_TRUE((e.start.x == 1 && e.start.z == 0) || (e.start.x == 2 && e.start.z == 1));
  }
  EXPECT_EQ(smooth, 2u);
  // The arcs of the rounded corner are neither lines nor circles.
  std::size_t other = 0;
  for (const EdgeDescription& e : *edges) other += e.shape == EdgeShape::Other ? 1 : 0;
  EXPECT_EQ(other, 2u);

  const auto rims = list_edges(testing::solid_body({testing::cylinder_shell(5, 10)}));
  ASSERT_TRUE(rims);
  ASSERT_EQ(rims->size(), 4u);
  for (const EdgeDescription& e : *rims) {
    EXPECT_EQ(e.shape, EdgeShape::Circle);
    EXPECT_NEAR(*e.radius, 5, 1e-9);
    EXPECT_NEAR(e.length, 5 * std::numbers::pi, 1e-9);
    // The side and the caps meet at right angles.
    EXPECT_EQ(e.smooth, 0);
  }
}

TEST(Listings, BodiesThatAreNoSolid) {
  const api::BodyHandle mesh_only = testing::mesh_only_body();
  EXPECT_EQ(list_faces(mesh_only), std::vector<FaceOutline>{});
  EXPECT_EQ(list_edges(mesh_only), std::vector<EdgeDescription>{});
  const api::BodyHandle face = api::BodyHandle::make<topology::FaceBody>(testing::box_shell(1).faces[0]);
  const auto faces = list_faces(face);
  ASSERT_FALSE(faces);
  EXPECT_EQ(faces.error().message, "expected a solid, got a face");
  EXPECT_EQ(faces.error().kind, api::KernelErrorKind::WrongBodyKind);
  EXPECT_EQ(list_edges(api::BodyHandle{}).error().message, "shape belongs to another kernel");
}

TEST(Listings, CrashesAndCancellationBecomeErrors) {
  const api::BodyHandle broken = testing::broken_edge_body();
  const auto faces = list_faces(broken);
  ASSERT_FALSE(faces);
  EXPECT_EQ(faces.error().kind, api::KernelErrorKind::KernelCrashed);
  EXPECT_TRUE(faces.error().message.starts_with("kernel crashed during face listing: ")) << faces.error().message;
  const auto edges = list_edges(broken);
  ASSERT_FALSE(edges);
  EXPECT_TRUE(edges.error().message.starts_with("kernel crashed during edge listing: ")) << edges.error().message;

  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  const api::BodyHandle cube = testing::solid_body({testing::box_shell(10)});
  EXPECT_EQ(list_faces(cube), std::unexpected(api::KernelError::cancelled()));
  EXPECT_EQ(list_edges(cube), std::unexpected(api::KernelError::cancelled()));
  // A mesh-only body never reaches the guard.
  EXPECT_EQ(list_faces(testing::mesh_only_body()), std::vector<FaceOutline>{});
}

}  // namespace
}  // namespace lv::adapter
