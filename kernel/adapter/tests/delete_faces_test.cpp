/*
 * Runs delete_faces on small solids whose volumes are known in closed form, and checks that the
 * healed body has the volume of the shape without the hole or blend. Successful cases also check
 * the reported face ids and the soundness of the result, and some check whether neighbouring faces
 * had to be extended. The others pin the exact wording and kind of each refusal, the growth of a
 * selection that cuts the body apart, and cancellation. Face ids count from 0 in shell and face
 * order, so the literal ids depend on the order in which the fixtures build their faces.
 */
#include "kernel/adapter/delete_faces.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "kernel/adapter/tests/edit_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::adapter {
namespace {

using lv::core::kPi;

// The ids of the faces whose surface is not a plane.
std::vector<std::uint32_t> curved_faces(const api::BodyHandle& body) {
  std::vector<std::uint32_t> ids;
  std::uint32_t id = 0;
  for (const auto& shell : testing::solid(body).boundaries) {
    for (const auto& face : shell.faces) {
      if (!std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(face.surface()))) {
        ids.push_back(id);
      }
      // The id advances for planes too and does not restart at a new shell, so the ids collected
      // are positions in the whole body, in ascending order.
      ++id;
    }
  }
  return ids;
}

// Looks in the first shell only, so the face index equals the body-wide id just for faces of that
// shell.
std::size_t loops_of(const api::BodyHandle& body, std::size_t face) {
  return testing::solid(body).boundaries[0].faces.at(face).boundaries.size();
}

TEST(DeleteFaces, ThroughHoleWalls) {
  const auto plate = testing::holed_plate();
  // The hole has radius 5 and runs through a thickness of 5, so it takes 25π x 5, about 392.7,
  // from 6000.
  EXPECT_NEAR(testing::volume(plate), 6000 - 25 * kPi * 5, 1e-3);
  // The hole's four walls, listed backwards and with a duplicate.
  std::vector<std::uint32_t> walls = curved_faces(plate);
  ASSERT_EQ(walls.size(), 4u);
  std::vector<std::uint32_t> request(walls.rbegin(), walls.rend());
  request.push_back(walls[1]);
  const auto result = delete_faces(plate, request);
  ASSERT_TRUE(result) << result.error().message;
  // The answer is sorted and free of duplicates whatever the order of the request, which is why it
  // can be compared with walls directly.
  EXPECT_EQ(result->removed_face_ids, walls);
  // Closing a through hole only drops loops from the caps, so no surface has to grow.
  EXPECT_FALSE(result->extended);
  EXPECT_NEAR(testing::volume(result->body), 6000, 6000 * 1e-9);
  testing::expect_sound(result->body);
  // The caps lost their inner loops.
  for (std::size_t f = 0; f < testing::solid(result->body).boundaries[0].faces.size(); ++f) {
    EXPECT_EQ(loops_of(result->body, f), 1u);
  }
}

TEST(DeleteFaces, BlindHoleWallAndFloor) {
  const auto block = testing::blind_hole_block(20, 20, 10, 10, 10, 3, 4);
  testing::expect_sound(block);
  EXPECT_NEAR(testing::volume(block), 4000 - 9 * kPi * 4, 0.05);
  // The block's own six faces take ids 0 to 5, which leaves 6 and 7 for the hole's wall and floor;
  // both are selected, since a feature is removed with all its faces.
  const auto result = delete_faces(block, std::vector<std::uint32_t>{6, 7});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->removed_face_ids, (std::vector<std::uint32_t>{6, 7}));
  EXPECT_NEAR(testing::volume(result->body), 4000, 4000 * 1e-9);
  testing::expect_sound(result->body);
}

TEST(DeleteFaces, BlendStripsGiveWayToSharpEdges) {
  for (const bool chamfer : {false, true}) {
    SCOPED_TRACE(chamfer ? "chamfer" : "fillet");
    const auto body = testing::rounded_corner_prism(chamfer);
    // A chamfer with legs of 2 cuts a triangle of area 2 from the corner, and a fillet of radius 2
    // cuts 4 - π; over the height of 50 that is 100 and about 42.9. The tolerance of about 5 still
    // tells the two bodies apart.
    const double before = chamfer ? 10000 - 2 * 50 : 10000 - (4 - kPi) * 50;
    EXPECT_NEAR(testing::volume(body), before, before * 5e-4);
    // The blend is the face swept by the corner's arc or chamfer line: the
    // second side face of the extrusion.
    const std::uint32_t strip = 2;
    const auto result = delete_faces(body, std::vector<std::uint32_t>{strip});
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->removed_face_ids, (std::vector<std::uint32_t>{strip}));
    // Unlike the hole cases, the two neighbours must be stretched past their old borders until
    // they meet, and the result reports this.
    EXPECT_TRUE(result->extended);
    EXPECT_NEAR(testing::volume(result->body), 10000, 10000 * 1e-9);
    testing::expect_sound(result->body);
    // The corner is sharp: a vertex at (20, 0, 0).
    bool corner = false;
    for (const auto& p : testing::vertex_points(result->body)) corner |= core::distance(p, {20, 0, 0}) < 1e-9;
    EXPECT_TRUE(corner);
  }
}

TEST(DeleteFaces, RefusalsAndTheirWords) {
  const auto prism = testing::triangular_prism();
  // Face 4 is a triangular end of the prism: with three edges it is no four-sided strip, and its
  // single loop borders faces outside the selection.
  const auto top = delete_faces(prism, std::vector<std::uint32_t>{4});
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().message,
            "cannot delete and heal face(s) [4]: face 4 is not a blend strip or a feature face (1 loop(s), 3 edge(s)); "
            "select fillets/chamfers (4-sided strips), or every face of a hole, boss or pocket");
  EXPECT_EQ(top.error().kind, api::KernelErrorKind::InvalidArgument);
  EXPECT_EQ(top.error().hint, std::string(kDeleteFailureHint));

  const auto nothing = delete_faces(prism, {});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().message, "delete: no faces selected");
  EXPECT_EQ(nothing.error().kind, api::KernelErrorKind::RejectedEditRequest);
  // Six entries name only five distinct faces, so the repeated 4 must not hide that the whole body
  // is selected.
  const auto all = delete_faces(prism, std::vector<std::uint32_t>{0, 1, 2, 3, 4, 4});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message, "delete: cannot remove every face of the body");
  EXPECT_EQ(all.error().kind, api::KernelErrorKind::RejectedEditRequest);
  EXPECT_EQ(delete_faces(prism, std::vector<std::uint32_t>{9}).error().message,
            "face id 9 does not exist (body has 5 faces)");
}

TEST(DeleteFaces, ExpansionTakesWhatTheSelectionCutsOff) {
  // Selecting one wall of the plate's hole cuts nothing off; selecting the
  // four side faces of a box cuts the top from the bottom, and the smaller
  // group (ties: the larger root) joins the selection.
  const auto box = testing::box({0, 0, 0}, {10, 20, 30});
  const auto& shells = testing::solid(box).boundaries;
  const FaceTable table = face_lookup_table(shells);
  FaceSelection sides(6, false);
  for (const std::uint32_t f : {1u, 2u, 3u, 4u}) sides[f] = true;
  // Without the four sides, faces 0 and 5 are left as separate groups of one face each; the tie
  // goes to the larger root, so 5 joins the selection and 0 remains.
  EXPECT_EQ(sorted_face_ids(expand_selection(table, sides)), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  FaceSelection one(6, false);
  one[5] = true;
  // The other five faces still hang together across their shared edges, so nothing is added.
  EXPECT_EQ(sorted_face_ids(expand_selection(table, one)), (std::vector<std::uint32_t>{5}));
}

TEST(DeleteFaces, CancellationWins) {
  // The plate and its wall ids are prepared before the cancelled token is in scope, so
  // delete_faces is the call that meets it.
  const auto plate = testing::holed_plate();
  const auto walls = curved_faces(plate);
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  // Cancellation comes back as an error value here, not as an exception.
  EXPECT_EQ(delete_faces(plate, walls).error(), api::KernelError::cancelled());
}

}  // namespace
}  // namespace lv::adapter
