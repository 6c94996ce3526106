/*
 * Runs the offset, move, resize and delete face features on small real solids and checks the note
 * each returns, the volume that results and, for refusals, the exact error text. A test builds a
 * body in a fixture, reads a JSON record into the feature's struct, calls the regen function on
 * the fixture's state and then measures the body held by that same state. Handle pointers taken
 * before a call show whether the body was replaced. The last test puts a recording kernel in front
 * of the real one, so that the edit lists can be checked and not only the shape they give.
 */
#include "core/part/regen/face_edit_regen.hpp"

#include <numbers>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "core/part/regen/tests/regen_fixture.hpp"
#include "core/part/regen/tests/solid_fixture.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using testing::read_record;
using testing::SolidFixture;

using lv::core::kPi;
// Faces an edit rebuilds (a resized wall, a fillet that follows two planes)
// are new fitted edges and surfaces, true to the kernel's fitting tolerance;
// that, not the integration, bounds their volumes.
constexpr double kRefitted = 1e-6;

TEST(FaceEditFeatures, OffsetAndMoveOfPlanarFaces) {
  struct Case {
    const char* name;
    bool move;
    const char* record;
    // The box measures 10 x 20 x 30 = 6000 and its top 200, so a distance d must give 6000 + 200
    // d: 5 gives 7000, 2 gives 6400 and -3 gives 5400.
    double volume;
    const char* note;
  };
  // In the last case the direction has length 5, and only its line counts: the note shows the unit
  // vector and the volume falls by 3 x 200, not by 15 x 200.
  const Case cases[] = {
      {"offset top", false, R"({"faces":{"plane":"max_z"},"distance":5})", 7000, "offset 1 face(s) [5] by 5"},
      {"move top by its normal", true, R"({"faces":{"plane":"max_z"},"distance":2})", 6400,
       "moved 1 face(s) [5] by 2 along [0.0000, 0.0000, 1.0000]"},
      {"move with a direction", true, R"({"faces":{"plane":"max_z"},"distance":-3,"direction":[0,0,5]})", 5400,
       "moved 1 face(s) [5] by -3 along [0.0000, 0.0000, 1.0000]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolidFixture f;
    f.add_box({0, 0, 0}, {10, 20, 30});
    const auto note = c.move ? regen_move_face_feature(f.state, read_record<MoveFace>(read_move_face, c.record))
                             : regen_offset_face_feature(f.state, read_record<OffsetFace>(read_offset_face, c.record));
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_EQ(*note, c.note);
    // Planes stay planes here, so the volume is held to 1e-9 and not to the wider kRefitted.
    EXPECT_NEAR(f.volume(), c.volume, c.volume * 1e-9);
    f.expect_valid();
  }
}

TEST(FaceEditFeatures, ResizeAndDeleteHoleWall) {
  const double plate = 40 * 30 * 5;
  struct Case {
    const char* name;
    const char* record;
    double volume;
    const char* note;
    // Whether the feature must leave a new body handle; a resize to the present size must keep the
    // old one.
    bool changed;
  };
  // The hole takes pi r² x 5 out of the 6000 plate: diameter 12 is r 6, so 180 pi, and diameter 10
  // is r 5, so 125 pi.
  const Case cases[] = {
      {"resize 10 to 12", R"({"faces":{"surface":"cylinder"},"diameter":12})", plate - 180 * kPi,
       "4 face(s) [6, 7, 8, 9]: Ø10 → Ø12", true},
      {"already at the size", R"({"faces":{"surface":"cylinder"},"diameter":10})", plate - 125 * kPi, "already Ø10",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolidFixture f;
    // The last three numbers are the hole's centre and its radius: radius 5 is the Ø10 of the
    // notes.
    f.add_holed_plate({0, 0, 0}, {40, 30, 5}, 20, 15, 5);
    const auto before = f.state.bodies[0].handle.get();
    const auto note = regen_resize_hole_feature(f.state, read_record<ResizeHole>(read_resize_hole, c.record));
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_EQ(*note, c.note);
    EXPECT_NEAR(f.volume(), c.volume, kRefitted * c.volume);
    // Identity is compared, not shape: a rebuilt body of equal volume would still count as
    // changed.
    EXPECT_EQ(f.state.bodies[0].handle.get() != before, c.changed);
    f.expect_valid();
  }
  // Deleting the wall takes all four of its faces at once and fills the hole, so the full plate
  // volume must come back, and to 1e-9 since only flat faces are left.
  SolidFixture f;
  f.add_holed_plate({0, 0, 0}, {40, 30, 5}, 20, 15, 5);
  const auto note = regen_delete_face_feature(
      f.state, read_record<DeleteFace>(read_delete_face, R"({"faces":{"surface":"cylinder"}})"));
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ(*note, "removed 4 face(s) [6, 7, 8, 9]; openings closed");
  EXPECT_NEAR(f.volume(), plate, plate * 1e-9);
  f.expect_valid();
}

TEST(FaceEditFeatures, ResizeOfAShaftGrowsIt) {
  SolidFixture f;
  // Radius 5 and height 10 is 250 pi; diameter 12 must make it 36 x 10 = 360 pi. The diameter is a
  // target for holes and shafts alike, so the same record that takes material from the plate adds
  // it here.
  f.add(f.kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 5, 10));
  const auto note = regen_resize_hole_feature(
      f.state, read_record<ResizeHole>(read_resize_hole, R"({"faces":{"surface":"cylinder"},"diameter":12})"));
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_NEAR(f.volume(), 360 * kPi, kRefitted * 360 * kPi);
}

TEST(FaceEditFeatures, Refusals) {
  struct Case {
    const char* name;
    int kind;  // 0 offset, 1 move, 2 resize
    const char* record;
    const char* error;
  };
  // Two resize rows give a bad diameter and also select a plane. The error names the diameter, so
  // the value is checked before the kind of face; a change in the order of those checks shows up
  // here.
  const Case cases[] = {
      {"offset by 0", 0, R"({"faces":{"plane":"max_z"},"distance":0})", "distance must be non-zero"},
      {"move by 0", 1, R"({"faces":{"plane":"max_z"},"distance":0})", "distance must be non-zero"},
      {"offset too far", 0, R"({"faces":{"plane":"max_z"},"distance":-1e300})", "distance -1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {"resize too small", 2, R"({"faces":{"plane":"max_z"},"diameter":1e-9})", "diameter 1e-9 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {"move bad distance", 1, R"({"faces":{"plane":"max_z"},"distance":"q"})",
       "distance: in expression \"q\": unknown name 'q'"},
      {"move two normals", 1, R"({"faces":{"ids":[1,5]},"distance":2})",
       "give a direction (the selected faces are not planar faces with one common normal)"},
      {"move zero direction", 1, R"({"faces":{"plane":"max_z"},"distance":2,"direction":[0,0,0]})",
       "direction must be non-zero"},
      {"move bad direction", 1, R"({"faces":{"plane":"max_z"},"distance":2,"direction":[0,"u",0]})",
       "direction: in expression \"u\": unknown name 'u'"},
      {"resize negative", 2, R"({"faces":{"plane":"max_z"},"diameter":-2})", "diameter must be > 0 (got -2)"},
      {"resize a plane", 2, R"({"faces":{"plane":"max_z"},"diameter":12})",
       "face 5 is a plane, not a cylinder; resize_hole works on cylindrical faces (narrow the selector, e.g. "
       "surface: \"cylinder\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolidFixture f;
    f.add_box({0, 0, 0}, {10, 20, 30});
    const auto before = f.state.bodies[0].handle.get();
    // Starts as a success holding an empty string, so a kind that assigned nothing would fail the
    // assertion below.
    std::expected<std::string, std::string> note;
    switch (c.kind) {
      case 0: note = regen_offset_face_feature(f.state, read_record<OffsetFace>(read_offset_face, c.record)); break;
      case 1: note = regen_move_face_feature(f.state, read_record<MoveFace>(read_move_face, c.record)); break;
      default: note = regen_resize_hole_feature(f.state, read_record<ResizeHole>(read_resize_hole, c.record)); break;
    }
    ASSERT_FALSE(note.has_value());
    EXPECT_EQ(note.error(), c.error);
    // A refusal must leave the state as it was: the body still has the very same handle.
    EXPECT_EQ(f.state.bodies[0].handle.get(), before);
  }
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

// A 10 mm cube whose edge between the top and the +x side is rounded r 2.
struct RoundedCube : testing::SolidFixture {
  // Id of the one face that is not planar, the rounding; kept because the offset's note has to
  // name it.
  std::uint32_t fillet_face = 0;
  RoundedCube() {
    auto cube = kernel.make_box({0, 0, 0}, {10, 10, 10});
    auto edges = kernel.list_edges(*cube);
    std::uint32_t edge = 0;
    for (const auto& e : *edges) {
      // An edge without points starts as false; otherwise the loop below would run zero times and
      // let it match.
      bool top_right = !e.points.empty();
      // Exact comparison works because the corners are the whole numbers the cube was made from.
      // Every point must lie on both planes, which leaves the one edge along y.
      for (const auto& p : e.points) top_right = top_right && p.x == 10 && p.z == 10;
      if (top_right) edge = e.edge_id;
    }
    add(kernel.blend_edges(*cube, std::vector<std::uint32_t>{edge}, false, 2.0));
    const auto faces = kernel.list_faces(state.bodies[0].handle);
    for (const auto& f : *faces) {
      if (!f.planar) fillet_face = f.face_id;
    }
  }
};

TEST(FaceEditFeatures, TangentFacesFollowTheOffset) {
  // Rounding removes a 2 x 2 square less a quarter circle of radius 2, an area of 4 - pi, along 10
  // mm of edge: about 8.58. Both offsets keep the radius and the length along y, so the same loss
  // is taken from 1100 and from 1210.
  const double fillet_loss = (4 - kPi) * 10;
  struct Case {
    const char* name;
    const char* record;
    double volume;
  };
  const Case cases[] = {
      // The fillet follows the one plane it touches.
      {"top only", R"({"faces":{"normal":"+Z"},"distance":1,"tangent":true})", 10 * 10 * 11 - fillet_loss},
      // Both planes of the fillet move out: it moves by the sum of both.
      {"top and side", R"({"faces":{"near":[[4,5,10],[10,5,4]]},"distance":1,"tangent":true})",
       11 * 10 * 11 - fillet_loss},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoundedCube f;
    const double before = f.volume();
    EXPECT_NEAR(before, 1000 - fillet_loss, 1000 * 1e-9);
    const auto note = regen_offset_face_feature(f.state, read_record<OffsetFace>(read_offset_face, c.record));
    ASSERT_TRUE(note.has_value()) << note.error();
    // Only the tail is compared. It must list the fillet, which the selector did not pick, as a
    // face that follows.
    EXPECT_TRUE(note->ends_with(fmt::format("by 1; tangent face(s) [{}] follow", f.fillet_face))) << *note;
    EXPECT_NEAR(f.volume(), c.volume, c.volume * kRefitted);
    f.expect_valid();
  }
}

}  // namespace
}  // namespace lv::part


namespace lv::part {
namespace {

// A kernel that records the face edit lists it is given.
class RecordingKernel : public testing::ForwardingKernel {
 public:
  // The spans are only views of the caller's data, so they are copied. Assigning instead of
  // appending means that the lists describe the latest call alone.
  std::expected<api::BodyHandle, api::KernelError> edit_faces(const api::BodyHandle& body,
                                                              std::span<const adapter::FaceOffset> offsets,
                                                              std::span<const adapter::FaceMove> moves) const override {
    edit_offsets.assign(offsets.begin(), offsets.end());
    edit_moves.assign(moves.begin(), moves.end());
    return real.edit_faces(body, offsets, moves);
  }
  std::expected<api::BodyHandle, api::KernelError> offset_faces(
      const api::BodyHandle& body, std::span<const adapter::FaceOffset> offsets) const override {
    ++offset_calls;
    return real.offset_faces(body, offsets);
  }
  mutable std::vector<adapter::FaceOffset> edit_offsets;
  mutable std::vector<adapter::FaceMove> edit_moves;
  mutable int offset_calls = 0;
};

TEST(FaceEditFeatures, KernelEditLists) {
  // Shared by both blocks, so what the first one records is still there when the second begins.
  const RecordingKernel kernel;
  {
    SCOPED_TRACE("a planar face is moved by its normal, not offset");
    testing::RegenFixture f(kernel);
    f.add_body(*kernel.real.make_box({0, 0, 0}, {10, 20, 30}));
    const auto note = regen_offset_face_feature(
        *f.state, read_record<OffsetFace>(read_offset_face, R"({"faces":{"plane":"max_z"},"distance":5})"));
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_TRUE(kernel.edit_offsets.empty());
    ASSERT_EQ(kernel.edit_moves.size(), 1u);
    EXPECT_EQ(kernel.edit_moves[0].face, 5u);
    // Row by row, with the shift in the fourth column: the 12th number, 5, moves z.
    const std::array<double, 16> shift{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1};
    EXPECT_EQ(kernel.edit_moves[0].transform, shift);
    EXPECT_NEAR(f.volume(0), 7000, 7000 * 1e-9);
  }
  {
    SCOPED_TRACE("a hole wall is offset against its normal; resizing to the same size calls nothing");
    testing::RegenFixture f(kernel);
    auto box = kernel.real.make_box({0, 0, 0}, {40, 30, 5});
    // The bore runs from z -1 to 6, past both sides of the 5 mm plate, so that the cut goes right
    // through.
    auto bore = kernel.real.make_cylinder({20, 15, -1}, {0, 0, 1}, 5, 7);
    f.add_body(*kernel.real.boolean(*box, *bore, boolean::BooleanOp::Cut));
    const auto same = regen_resize_hole_feature(
        *f.state, read_record<ResizeHole>(read_resize_hole, R"({"faces":{"surface":"cylinder"},"diameter":10})"));
    ASSERT_TRUE(same.has_value()) << same.error();
    EXPECT_EQ(*same, "already Ø10");
    EXPECT_EQ(kernel.offset_calls, 0);
    const auto offset = regen_offset_face_feature(
        *f.state, read_record<OffsetFace>(read_offset_face, R"({"faces":{"surface":"cylinder"},"distance":-1})"));
    ASSERT_TRUE(offset.has_value()) << offset.error();
    // Held the move of the first block until this edit replaced it with an empty list.
    EXPECT_TRUE(kernel.edit_moves.empty());
    ASSERT_EQ(kernel.edit_offsets.size(), 4u);
    // On a hole wall the solid's outward normal points to the axis, so -1 widens the hole from
    // radius 5 to 6. The sign must reach the kernel unchanged for each of the four faces.
    for (const auto& o : kernel.edit_offsets) EXPECT_EQ(o.distance, -1.0);
  }
}

}  // namespace
}  // namespace lv::part
