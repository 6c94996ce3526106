#include "kernel/meshing/piece_summary.hpp"

#include <gtest/gtest.h>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

TEST(PieceCount, SeparateBlocksLargestFirst) {
  // Blocks of 1 and 8 cubic millimetres, the small one first in the solid.
  const auto body = testing::solid_body({testing::box_shell(1, 10), testing::box_shell(2)});
  const auto pieces = piece_count(body);
  ASSERT_TRUE(pieces.has_value()) << pieces.error().message;
  ASSERT_EQ(pieces->size(), 2u);
  EXPECT_NEAR((*pieces)[0].volume, 8.0, 1e-9);
  EXPECT_EQ((*pieces)[0].bbox_max, (core::Point3{2, 2, 2}));
  EXPECT_EQ((*pieces)[0].face_count, 6u);
  EXPECT_NEAR((*pieces)[1].volume, 1.0, 1e-9);
  EXPECT_EQ((*pieces)[1].bbox_min, (core::Point3{10, 0, 0}));
}

TEST(PieceCount, VoidBelongsToItsOuterShell) {
  // A 10 mm block with a 2 mm cubic void inside: one piece of both shells.
  topology::Shell outer = testing::box_shell(10, -4);
  const auto body = testing::solid_body({testing::void_box_shell(2), outer});
  const auto pieces = piece_count(body);
  ASSERT_TRUE(pieces.has_value()) << pieces.error().message;
  ASSERT_EQ(pieces->size(), 1u);
  EXPECT_EQ((*pieces)[0].face_count, 12u);
  EXPECT_NEAR((*pieces)[0].volume, 1000.0 - 8.0, 1e-9);
  EXPECT_EQ((*pieces)[0].bbox_min, (core::Point3{-4, 0, 0}));
}

TEST(PieceCount, UnsplitBodiesGiveNoPieces) {
  EXPECT_EQ(piece_count(testing::box_body(3)).value(), std::vector<PieceSummary>{});
  const auto mesh_only =
      api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox{{0, 0, 0}, {1, 1, 1}}, "r");
  EXPECT_EQ(piece_count(mesh_only).value(), std::vector<PieceSummary>{});
  const auto face = api::BodyHandle::make<topology::FaceBody>(testing::box_shell(1.0).faces[0]);
  EXPECT_EQ(piece_count(face).error().message, "expected a solid, got a face");

  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scoped(token);
  EXPECT_EQ(piece_count(testing::box_body(3)).error(), api::KernelError::cancelled());
}

}  // namespace
}  // namespace lv::meshing
