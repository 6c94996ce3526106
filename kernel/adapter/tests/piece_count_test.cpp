/*
 * Runs piece_count on bodies assembled from cube shells and checks the summaries it returns:
 * volume, bounding box and face count. The expected order is by volume, not by storage position. A
 * body with nothing to split gives an empty list, while a wrong body kind or a cancelled token
 * gives an error.
 */
#include "kernel/adapter/piece_count.hpp"

#include <gtest/gtest.h>

#include "kernel/adapter/tests/lump_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::adapter {
namespace {

using testing::body_of_shells;
using testing::cube_shell;

TEST(PieceCount, SeparateBlocksLargestFirst) {
  // Blocks of 1 and 8 cubic millimetres, the small one first in the solid.
  const auto pieces = piece_count(body_of_shells({cube_shell(1, {10, 0, 0}), cube_shell(2)}));
  ASSERT_TRUE(pieces.has_value()) << pieces.error().message;
  ASSERT_EQ(pieces->size(), 2u);
  EXPECT_NEAR((*pieces)[0].volume, 8.0, 1e-9);
  EXPECT_EQ((*pieces)[0].bbox_max, (core::Point3{2, 2, 2}));
  EXPECT_EQ((*pieces)[0].face_count, 6u);
  EXPECT_NEAR((*pieces)[1].volume, 1.0, 1e-9);
  // The corner at x = 10 shows that the block stored first is now reported second.
  EXPECT_EQ((*pieces)[1].bbox_min, (core::Point3{10, 0, 0}));
}

TEST(PieceCount, VoidsBelongToTheirOuterShellAndIslandsStandAlone) {
  // A 10 mm block with a 6 mm cavity, stored void first: one piece.
  const auto one = piece_count(body_of_shells({cube_shell(6, {2, 2, 2}, true), cube_shell(10, {-1, 0, 0})}));
  ASSERT_TRUE(one.has_value()) << one.error().message;
  ASSERT_EQ(one->size(), 1u);
  // The cavity's 6 faces count towards the piece along with the 6 outer ones.
  EXPECT_EQ((*one)[0].face_count, 12u);
  EXPECT_NEAR((*one)[0].volume, 1000.0 - 216.0, 1e-9);
  EXPECT_EQ((*one)[0].bbox_min, (core::Point3{-1, 0, 0}));

  // A 2 mm island inside the cavity is a second piece.
  const auto two =
      piece_count(body_of_shells({cube_shell(10), cube_shell(6, {2, 2, 2}, true), cube_shell(2, {4, 4, 4})}));
  ASSERT_TRUE(two.has_value()) << two.error().message;
  ASSERT_EQ(two->size(), 2u);
  EXPECT_NEAR((*two)[0].volume, 784.0, 1e-9);
  // The island keeps its full 2 * 2 * 2 = 8, and the block around it stays at 1000 - 216 = 784.
  EXPECT_NEAR((*two)[1].volume, 8.0, 1e-9);
}

TEST(PieceCount, UnsplitBodiesGiveNoPieces) {
  // A single shell gives an empty list, not a list of one; the block with a cavity above has two
  // shells and does give one entry.
  EXPECT_EQ(piece_count(body_of_shells({cube_shell(3)})).value(), std::vector<PieceSummary>{});
  const auto mesh_only =
      api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox{{0, 0, 0}, {1, 1, 1}}, "r");
  EXPECT_EQ(piece_count(mesh_only).value(), std::vector<PieceSummary>{});
  const auto face = api::BodyHandle::make<topology::FaceBody>(cube_shell(1).faces[0]);
  EXPECT_EQ(piece_count(face).error().message, "expected a solid, got a face");

  cancel::CancelToken token;
  token.cancel();
  // The token stays in force until the end of the test body, so checks that need an uncancelled
  // call belong above this line.
  const cancel::ScopedCancelToken scoped(token);
  EXPECT_EQ(piece_count(body_of_shells({cube_shell(3)})).error(), api::KernelError::cancelled());
}

}  // namespace
}  // namespace lv::adapter
