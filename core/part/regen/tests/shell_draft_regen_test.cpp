/*
 * Runs shells and drafts, written as JSON records, on solids and compares the volume, the note and
 * the error text. A test places one body in the fixture, reads the record, and lets the feature
 * rework that body in place. Expected volumes are worked out by hand, so a wall or a tilt on the
 * wrong side shows up as a wrong number. Refusals must leave the body's handle as it was.
 */
#include "core/part/regen/shell_draft_regen.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/part/regen/tests/solid_fixture.hpp"

namespace lv::part {
namespace {

using testing::read_record;
using testing::SolidFixture;

Shell shell(std::string_view text) { return read_record<Shell>(read_shell, text); }
Draft draft(std::string_view text) { return read_record<Draft>(read_draft, text); }

TEST(ShellFeature, OpenAndClosed) {
  struct Case {
    const char* record;
    double volume;
    const char* note;
  };
  // Side 10, wall 1, open at the top: 1000 - 8 * 8 * 9 = 424. Closed: 1000 - 8 * 8 * 8 = 488. The
  // second thickness goes through the scope, and the note prints its value 1, not the name t.
  const Case cases[] = {
      {R"({"thickness":1,"openFaces":{"plane":"max_z"}})", 424, "hollowed (wall 1), open face(s) [5]"},
      {R"({"thickness":"t"})", 488, "hollowed (wall 1), closed with an internal void"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    ParameterScope scope;
    scope.values["t"] = 1.0;
    SolidFixture f(scope);
    f.add_box({0, 0, 0}, {10, 10, 10});
    const auto note = regen_shell_feature(f.state, shell(c.record));
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_EQ(*note, c.note);
    EXPECT_NEAR(f.volume(), c.volume, c.volume * 1e-9);
    f.expect_valid();
    EXPECT_EQ(f.state.bodies[0].id, "b0");
  }
}

TEST(ShellFeature, Refusals) {
  struct Case {
    const char* record;
    const char* error;
  };
  // 1e-7 is above zero but below the smallest length of 1e-6, so it passes the first check and
  // fails the second. A null error means the full text is not compared; for openFaces the start is
  // still checked below.
  const Case cases[] = {
      {R"({"thickness":0})", "thickness must be > 0 (got 0)"},
      {R"({"thickness":1e-7})", "thickness 1e-7 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {R"({"thickness":"w"})", "thickness: in expression \"w\": unknown name 'w'"},
      {R"({"thickness":1,"target":"b7"})", nullptr},
      {R"({"thickness":1,"openFaces":{"radius":3}})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    SolidFixture f;
    f.add_box({0, 0, 0}, {10, 10, 10});
    const auto before = f.state.bodies[0].handle;
    const auto note = regen_shell_feature(f.state, shell(c.record));
    ASSERT_FALSE(note.has_value());
    if (c.error != nullptr) {
      EXPECT_EQ(note.error(), c.error);
    }
    if (std::string_view(c.record).find("openFaces") != std::string_view::npos) {
      EXPECT_EQ(note.error().rfind("openFaces", 0), 0u) << note.error();
    }
    // The pointers are compared, so an equal copy put in place of the body would fail too.
    EXPECT_EQ(f.state.bodies[0].handle.get(), before.get());
  }
}

TEST(DraftFeature, TiltsThePlanarFace) {
  SolidFixture f;
  f.add_box({0, 0, 0}, {10, 10, 10});
  const auto note = regen_draft_feature(f.state, draft(R"({"faces":{"plane":"max_x"},"angle":5})"));
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ(*note, "drafted 1 face(s) [2] by 5°");
  // Tilting the face about its bottom edge removes a wedge of 0.5 * 10 * 10 * tan(5°) * 10, about
  // 43.7 of the 1000.
  EXPECT_NEAR(f.volume(), 1000.0 - 500.0 * std::tan(5.0 * std::numbers::pi / 180.0), 1e-9 * 1000.0);
  f.expect_valid();
}

TEST(DraftFeature, NeutralPlaneFromThePull) {
  // The neutral plane lies where the pull starts: the face tilted about its
  // bottom edge (pull +Z) loses volume, about its top edge (pull -Z) too, by
  // the same amount for a face spanning z 10 to 40; an explicit neutral
  // plane in the middle keeps the volume.
  const double tilt = 0.5 * 30 * 30 * std::tan(5 * 3.141592653589793 / 180) * 10;
  struct Case {
    const char* record;
    double volume;
  };
  // The wedge is about 393.7 of the box's 3000. With the neutral plane at z = 25, halfway from 10
  // to 40, the half above loses what the half below gains. A negative angle leans the face
  // outwards and adds the same wedge.
  const Case cases[] = {
      {R"({"faces":{"plane":"max_x"},"angle":5})", 3000 - tilt},
      {R"({"faces":{"plane":"max_x"},"angle":5,"pull":"-Z"})", 3000 - tilt},
      {R"({"faces":{"plane":"max_x"},"angle":5,"neutral":25})", 3000},
      {R"({"faces":{"plane":"max_x"},"angle":-5})", 3000 + tilt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    SolidFixture f;
    f.add_box({0, 0, 10}, {10, 10, 40});
    const auto note = regen_draft_feature(f.state, draft(c.record));
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_NEAR(f.volume(), c.volume, 1e-6 * c.volume);
  }
}

TEST(DraftFeature, Refusals) {
  struct Case {
    const char* record;
    const char* error;
  };
  // The limits are exclusive: 89 and -89 are themselves refused. The last record asks for cylinder
  // faces, the wall of the hole, which is why a holed plate is used.
  const Case cases[] = {
      {R"({"faces":{"plane":"max_x"},"angle":89})", "angle must be non-zero and between -89 and 89 degrees (got 89)"},
      {R"({"faces":{"plane":"max_x"},"angle":-89})", "angle must be non-zero and between -89 and 89 degrees (got -89)"},
      {R"({"faces":{"plane":"max_x"},"angle":0})", "angle must be non-zero and between -89 and 89 degrees (got 0)"},
      {R"({"faces":{"plane":"max_x"},"angle":"a"})", "angle: in expression \"a\": unknown name 'a'"},
      {R"({"faces":{"plane":"max_x"},"angle":5,"neutral":"n"})", "neutral: in expression \"n\": unknown name 'n'"},
      {R"({"faces":{"plane":"max_x"},"angle":5,"neutral":-5e6})",
       "neutral -5000000.0 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {R"({"faces":{"surface":"cylinder"},"angle":5})", "face(s) [6, 7, 8, 9] are not planar; only planar faces can be drafted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    SolidFixture f;
    f.add_holed_plate({0, 0, 0}, {40, 30, 5}, 20, 15, 5);
    const auto before = f.state.bodies[0].handle;
    const auto note = regen_draft_feature(f.state, draft(c.record));
    ASSERT_FALSE(note.has_value());
    EXPECT_EQ(note.error(), c.error);
    EXPECT_EQ(f.state.bodies[0].handle.get(), before.get());
  }
}

}  // namespace
}  // namespace lv::part
