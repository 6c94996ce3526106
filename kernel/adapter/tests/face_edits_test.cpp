/*
 * Offsets and moves faces of solids and checks the result by volume, vertex positions and
 * soundness, or by the exact error. edit_faces takes offsets and moves together, while
 * offset_faces and move_faces take one sort each. Bad arguments are refused as RejectedEditRequest
 * before any geometry is tried; edits that the shape cannot follow fail as InvalidArgument with a
 * message naming the edge or face. Expected volumes follow from simple formulas for boxes,
 * cylinders and prisms.
 */
#include "kernel/adapter/face_edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "kernel/adapter/tests/edit_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using testing::Rows;
using lv::core::kPi;
using lv::core::kNaN;

// Faces of the box (0, 0, 0)-(10, 20, 30): 0 bottom, 1 y = 0, 2 x = 10,
// 3 y = 20, 4 x = 0, 5 top.
api::BodyHandle block() { return testing::box({0, 0, 0}, {10, 20, 30}); }

TEST(EditFaces, BoxOffsetsAndMoves) {
  struct Case {
    const char* name;
    std::vector<FaceOffset> offsets;
    std::vector<FaceMove> moves;
    double volume;
  };
  // Volumes are width * depth * height after the edit. Two offsets of one face do not add up: 5
  // then 2 gives 10 * 20 * 32 = 6400, where a sum would give 7400. The last case edits two faces
  // in one call, one by offset and one by move.
  const Case cases[] = {
      {"top +5", {{5, 5}}, {}, 7000},
      {"x = 10 by -2", {{2, -2}}, {}, 4800},
      {"later offset wins", {{5, 5}, {5, 2}}, {}, 6400},
      {"zero offset", {{5, 0}}, {}, 6000},
      {"top down 5", {}, {{5, testing::translation_rows(0, 0, -5)}}, 5000},
      {"top along itself", {}, {{5, testing::translation_rows(1, 0, 0)}}, 6000},
      {"two faces", {{2, 1}}, {{5, testing::translation_rows(0, 0, 2)}}, 11 * 20 * 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto edited = edit_faces(block(), c.offsets, c.moves);
    ASSERT_TRUE(edited) << edited.error().message;
    // The tolerance is relative, one part in 1e9 of the expected volume.
    EXPECT_NEAR(testing::volume(*edited), c.volume, c.volume * 1e-9);
    testing::expect_sound(*edited);
  }
  // Sliding the top within its own plane keeps every vertex where it was.
  const auto slid = move_faces(block(), std::vector<std::uint32_t>{5}, testing::translation_rows(1, 0, 0));
  ASSERT_TRUE(slid);
  const auto before = testing::vertex_points(block());
  const auto after = testing::vertex_points(*slid);
  ASSERT_EQ(after.size(), before.size());
  // Compared by nearest vertex, so the edited body may list its vertices in another order.
  for (const Point3& p : before) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const Point3& q : after) nearest = std::min(nearest, core::distance(p, q));
    EXPECT_NEAR(nearest, 0, 1e-9);
  }
}

TEST(EditFaces, TiltedTopMeetsTheSides) {
  // The axis runs along x through the middle of the top, so what one half gains the other loses
  // and the volume stays 6000.
  const Rows turn = testing::x_rotation_rows(10, {5, 10, 30});
  const auto tilted = move_faces(block(), std::vector<std::uint32_t>{5}, turn);
  ASSERT_TRUE(tilted) << tilted.error().message;
  EXPECT_NEAR(testing::volume(*tilted), 6000, 6000 * 1e-9);
  testing::expect_sound(*tilted);
  // The sides stay upright and the tilted plane is cut by them, so the corners move straight up or
  // down by 10 * tan(10 degrees), about 1.763: to 28.237 at y = 0 and 31.763 at y = 20. Turning
  // the corners rigidly would give 10 * sin(10 degrees), about 1.736.
  const double rise = 10 * std::tan(10 * kPi / 180);
  std::size_t corners = 0;
  for (const Point3& p : testing::vertex_points(*tilted)) {
    // Leaves out the bottom corners, which stay at z = 0.
    if (p.z < 1) continue;
    ++corners;
    EXPECT_NEAR(p.z, p.y < 10 ? 30 - rise : 30 + rise, 1e-9) << p.y;
  }
  EXPECT_EQ(corners, 4u);
}

TEST(EditFaces, ArgumentsAreCheckedFirst) {
  // The 16 entries run row by row: 0 and 5 lie on the diagonal, 1 beside it, 3 is the shift along
  // x and 14 is in the last row.
  Rows mirror = testing::translation_rows(0, 0, 0);
  // A mirror keeps all lengths and right angles; only the sign of its determinant, -1, tells it
  // from a rotation.
  mirror[0] = -1;
  Rows scale = testing::translation_rows(0, 0, 0);
  scale[5] = 2;
  Rows shear = testing::translation_rows(0, 0, 0);
  // A shear has determinant 1 like a rotation, so it must be caught by its axes no longer being
  // perpendicular.
  shear[1] = 0.5;
  Rows projective = testing::translation_rows(0, 0, 1);
  projective[14] = 0.5;
  Rows infinite = testing::translation_rows(0, 0, 0);
  infinite[3] = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<FaceOffset> offsets;
    std::vector<FaceMove> moves;
    std::string message;
  };
  // The order of the checks matters where a request has two faults: face 99 does not exist, but
  // the clash on face 5 is reported first. In the infinite offset case the first entry is valid,
  // so the message must name the face at fault, 3, and not the first one.
  const Case cases[] = {
      {"nothing", {}, {}, "no faces selected"},
      {"NaN offset", {{5, kNaN}}, {}, "offset of face 5 is not a finite number (NaN)"},
      {"infinite offset", {{1, 1}, {3, -std::numeric_limits<double>::infinity()}}, {},
       "offset of face 3 is not a finite number (-inf)"},
      {"infinite move", {}, {{5, infinite}}, "move of face 5: the transform is not finite"},
      {"mirror", {}, {{5, mirror}}, "move of face 5: the transform must be a rotation and/or translation"},
      {"scale", {}, {{5, scale}}, "move of face 5: the transform must be a rotation and/or translation"},
      {"shear", {}, {{5, shear}}, "move of face 5: the transform must be a rotation and/or translation"},
      {"both, before ids", {{99, 1}, {5, 1}}, {{5, testing::translation_rows(0, 0, 1)}},
       "face 5 is both offset and moved"},
      {"no such face", {{6, 1}}, {}, "face id 6 does not exist (body has 6 faces)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto edited = edit_faces(block(), c.offsets, c.moves);
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().message, c.message);
    // Tells a malformed request from a well-formed edit that the geometry cannot carry out, which
    // is InvalidArgument in the next test.
    EXPECT_EQ(edited.error().kind, api::KernelErrorKind::RejectedEditRequest);
    EXPECT_EQ(edited.error().hint, std::nullopt);
  }
  EXPECT_EQ(move_faces(block(), {}, testing::translation_rows(1, 0, 0)).error().message, "no faces selected");
  // A last row other than (0, 0, 0, 1) passes the check.
  const auto projected = edit_faces(block(), {}, std::vector<FaceMove>{{5, projective}});
  EXPECT_TRUE(projected) << projected.error().message;
  // Bodies that are no solid keep their own errors.
  EXPECT_EQ(edit_faces(api::BodyHandle{}, std::vector<FaceOffset>{{0, 1}}, {}).error().message,
            "shape belongs to another kernel");
}

TEST(EditFaces, FailedEditsNameTheirCause) {
  // The block is 30 high, so the top would end at z = -1, below the bottom, and the vertical edges
  // would turn over. The message gives the edge as it was before the move.
  const auto sunk = move_faces(block(), std::vector<std::uint32_t>{5}, testing::translation_rows(0, 0, -31));
  ASSERT_FALSE(sunk);
  EXPECT_EQ(sunk.error().kind, api::KernelErrorKind::InvalidArgument);
  // The first vertical edge of the box, in the order the faces reach it.
  EXPECT_EQ(sunk.error().message, "move: the edge from (10.00, 0.00, 0.00) to (10.00, 0.00, 30.00) collapses or flips");

  const auto sphere = modeling::make_sphere({0, 0, 0}, 10).value();
  // An offset equal to the radius would leave a sphere of radius 0 and is refused too.
  const auto shrunk = offset_faces(sphere, std::vector<FaceOffset>{{0, -10}});
  ASSERT_FALSE(shrunk);
  EXPECT_EQ(shrunk.error().message, "offset: face 0: the offset (-10) is larger than the radius");
  EXPECT_EQ(shrunk.error().kind, api::KernelErrorKind::InvalidArgument);

  // The hole's walls moved 40 along x leave the plate.
  const auto plate = testing::holed_plate();
  std::vector<std::uint32_t> walls;
  const auto& faces = testing::solid(plate).boundaries[0].faces;
  for (std::uint32_t i = 0; i < faces.size(); ++i) {
    if (!std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(faces[i].surface()))) {
      walls.push_back(i);
    }
  }
  ASSERT_EQ(walls.size(), 4u);
  // The four walls move as one feature; the error names face 0, the flat face whose opening they
  // bound, rather than a wall.
  const auto off = move_faces(plate, walls, testing::translation_rows(40, 0, 0));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().message,
            "move: an opening of face 0 would lie outside the face (a moved or resized feature runs off its face)");
}

TEST(EditFaces, RevolvedCylinderSides) {
  const auto cylinder = testing::revolved_cylinder(5, 10);
  std::vector<std::uint32_t> sides;
  const auto& faces = testing::solid(cylinder).boundaries[0].faces;
  for (std::uint32_t i = 0; i < faces.size(); ++i) {
    if (std::holds_alternative<geometry::RevolutionSurface>(
            static_cast<const geometry::Surface::variant&>(faces[i].surface()))) {
      sides.push_back(i);
    }
  }
  // The cases below need at least one side, and the last message reads the first of them.
  ASSERT_FALSE(sides.empty());
  // Radius 5 and height 10: an offset of 1 gives 6 * 6 * 10 * pi = 360 pi, and -4 gives 1 * 1 * 10
  // * pi = 10 pi.
  for (const auto& [d, v] : {std::pair{1.0, 360 * kPi}, std::pair{-4.0, 10 * kPi}}) {
    SCOPED_TRACE(d);
    std::vector<FaceOffset> offsets;
    // The sides together form one round wall, so they all get the same offset.
    for (const std::uint32_t s : sides) offsets.push_back({s, d});
    const auto edited = offset_faces(cylinder, offsets);
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_NEAR(testing::volume(*edited), v, v * 5e-4);
    testing::expect_sound(*edited);
  }
  std::vector<FaceOffset> too_far;
  for (const std::uint32_t s : sides) too_far.push_back({s, -5});
  const auto failed = offset_faces(cylinder, too_far);
  ASSERT_FALSE(failed);
  // With several faces at fault the first one offset is named.
  EXPECT_EQ(failed.error().message,
            fmt::format("offset: face {}: the offset (-5) is larger than the radius", sides.front()));
}

TEST(EditFaces, PolygonPrism) {
  // The benchmark's prism: a regular 98-gon of circumradius 50, 20 high.
  const auto prism = testing::polygon_prism(98, 50, 20);
  // The area is 98 / 2 * 50 * 50 * sin(2 pi / 98), about 7848.6, times the height 20.
  EXPECT_NEAR(testing::volume(prism), 156972.039, 1e-3);
  std::vector<FaceOffset> sides;
  // Faces 1 to 98 are the sides; 0 and 99 are the caps.
  for (std::uint32_t f = 1; f <= 98; ++f) sides.push_back({f, 1.0});
  const auto grown = offset_faces(prism, sides);
  ASSERT_TRUE(grown) << grown.error().message;
  // Moving the sides out by 1 lengthens the distance from centre to side, 50 * cos(pi / 98), by 1,
  // and the volume grows with the square of that ratio.
  EXPECT_NEAR(testing::volume(*grown), 163317.002, 1e-3);
  testing::expect_sound(*grown);
  const auto raised = move_faces(prism, std::vector<std::uint32_t>{99}, testing::translation_rows(0, 0, 5));
  ASSERT_TRUE(raised) << raised.error().message;
  EXPECT_NEAR(testing::volume(*raised), 156972.039 * 25 / 20, 1e-3);
}

TEST(EditFaces, CancellationWinsOverSuccess) {
  const api::BodyHandle body = block();
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  // A zero offset succeeds when nothing is cancelled, as the box cases show, so the error here
  // comes from the token alone.
  EXPECT_EQ(offset_faces(body, std::vector<FaceOffset>{{5, 0}}), std::unexpected(api::KernelError::cancelled()));
}

}  // namespace
}  // namespace lv::adapter
