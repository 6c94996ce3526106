/*
 * Runs regen_thread_feature end to end: a JSON record becomes a Thread, the kernel makes a small
 * body in a SolidFixture, and the call's note or error is compared with the expected text. The
 * body has to be in the state first, since the record selects its faces from it. The effects are
 * then read from state.cached_threads and from the body itself, which a cosmetic thread leaves
 * alone and a modeled one cuts. Most messages are compared whole, so their wording and rounding
 * are under test too.
 */
#include "core/part/regen/thread_feature_regen.hpp"

#include <gtest/gtest.h>

#include "core/part/regen/tests/solid_fixture.hpp"

namespace lv::part {
namespace {

using testing::read_record;
using testing::SolidFixture;

// A record that can't be read is reported as a failure but doesn't stop the test, which goes on
// with a default Thread.
Thread thread(std::string_view text) { return read_record<Thread>(read_thread, text); }

TEST(ThreadFeature, CosmeticShaftThreadIsRecorded) {
  SolidFixture f;
  f.add(f.kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 4, 20));
  // Keeps the address, not the shape: a cosmetic thread must leave the very same body object in
  // place, not an equal copy.
  const auto before = f.state.bodies[0].handle.get();
  // The record names no size, so it follows from the shaft: radius 4 gives Ø8 and so M8. With no
  // length either, the thread takes the full 20 of the face.
  const auto note = regen_thread_feature(f.state, "t1", thread(R"({"faces":{"surface":"cylinder"}})"));
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ(*note, "M8x1.25 - 6g external, 20 long (cosmetic)");
  EXPECT_EQ(f.state.bodies[0].handle.get(), before);
  const auto threads = f.state.cached_threads.snapshot();
  ASSERT_EQ(threads.size(), 1u);
  const CachedThread& t = threads[0];
  EXPECT_EQ(t.feature, "t1");
  EXPECT_EQ(t.body, "b0");
  EXPECT_FALSE(t.internal);
  EXPECT_EQ(t.thread_class, "6g");
  EXPECT_EQ(t.wall, 4.0);
  EXPECT_NEAR(t.length, 20.0, 1e-9);
  EXPECT_FALSE(t.through);
  // Both ends of a free cylinder are open: the thread starts at the top and
  // runs down the axis.
  EXPECT_NEAR(t.origin.z, 20.0, 1e-9);
  EXPECT_NEAR(t.axis.z, -1.0, 1e-12);
}

TEST(ThreadFeature, HoleWallStartsAtItsOpenEnd) {
  SolidFixture f;
  // A blind Ø6.8 hole 10 deep from the top of a 12 mm block.
  auto block = f.kernel.make_box({0, 0, 0}, {20, 20, 12});
  // The bore spans z = 2 to 13, one past the top at 12, so the cut opens the top and leaves a
  // floor at 2.
  auto bore = f.kernel.make_cylinder({10, 10, 2}, {0, 0, 1}, 3.4, 11);
  ASSERT_TRUE(block && bore);
  f.add(f.kernel.boolean(*block, *bore, boolean::BooleanOp::Cut));
  struct Case {
    const char* record;
    const char* note;
    double origin_z;
    double axis_z;
  };
  // The offset moves the origin along the axis from the open end: 12 - 1 = 11. Reversing starts at
  // the floor, z = 2, and runs up.
  const Case cases[] = {
      {R"({"faces":{"surface":"cylinder"},"size":"M8"})", "M8x1.25 - 6H internal, 10 long (cosmetic)", 12, -1},
      {R"({"faces":{"surface":"cylinder"},"size":"M8","offset":1,"length":4,"threadClass":"5H"})",
       "M8x1.25 - 5H internal, 4 long (cosmetic)", 11, -1},
      {R"({"faces":{"surface":"cylinder"},"size":"M8","reverse":true})", "M8x1.25 - 6H internal, 10 long (cosmetic)", 2,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // The cases share one fixture, so the list is emptied first: at(0) below must read this case's
    // record.
    f.state.cached_threads.replace({});
    const auto note = regen_thread_feature(f.state, "t", thread(c.record));
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_EQ(*note, c.note);
    const auto t = f.state.cached_threads.snapshot().at(0);
    EXPECT_TRUE(t.internal);
    EXPECT_NEAR(t.origin.z, c.origin_z, 1e-9);
    EXPECT_NEAR(t.axis.z, c.axis_z, 1e-12);
    EXPECT_NEAR(t.origin.x, 10, 1e-9);
  }
}

TEST(ThreadFeature, Refusals) {
  struct Case {
    const char* name;
    int body;  // 0: Ø8 hole through a plate, 1: Ø8.5 shaft, 2: Ø6.4 shaft, 3: tube, 4: Ø8 shaft 20 long
    const char* record;
    const char* error;
  };
  // The limits themselves are refused: a Ø8 hole equals the major diameter, and an offset of 20 on
  // a face 20 long leaves nothing. The external minor diameter is 8 - 1.226869 * 1.25 = 6.466,
  // shown as 6.47, so the Ø6.4 shaft falls below it. A null error means that just the start or the
  // end of the message is checked.
  const Case cases[] = {
      {"hole at the major diameter", 0, R"({"faces":{"surface":"cylinder"},"size":"M8"})",
       "the hole Ø8 is not smaller than the major diameter of M8x1.25 (Ø8); an internal thread needs the tap drill Ø6.8"},
      {"shaft too thick", 1, R"({"faces":{"surface":"cylinder"},"size":"M8"})",
       "the shaft Ø8.5 does not fit M8x1.25 (major Ø8, minor Ø6.47)"},
      {"shaft at the minor diameter", 2, R"({"faces":{"surface":"cylinder"},"size":"M8x1.25"})",
       "the shaft Ø6.4 does not fit M8x1.25 (major Ø8, minor Ø6.47)"},
      {"wall and shaft", 3, R"({"faces":{"surface":"cylinder"},"size":"M8"})", nullptr},
      {"a plane", 4, R"({"faces":{"plane":"max_z"}})",
       "face 5 is a plane, not a cylinder; threads go on cylindrical faces (hole walls or shafts)"},
      {"unknown size", 4, R"({"faces":{"surface":"cylinder"},"size":"M7.3"})", nullptr},
      {"negative offset", 4, R"({"faces":{"surface":"cylinder"},"offset":-1})", "offset must be ≥ 0 (got -1)"},
      {"offset too far", 4, R"({"faces":{"surface":"cylinder"},"offset":1e300})",
       "offset 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {"offset at the face length", 4, R"({"faces":{"surface":"cylinder"},"offset":20})",
       "the thread has no length (offset ≥ face length)"},
      {"too long", 4, R"({"faces":{"surface":"cylinder"},"offset":5,"length":15.5})",
       "offset + length (20.5) exceeds the cylindrical face (20 long)"},
      {"zero length", 4, R"({"faces":{"surface":"cylinder"},"length":0})", "length must be > 0 (got 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolidFixture f;
    switch (c.body) {
      case 0: f.add_holed_plate({0, 0, 0}, {20, 20, 10}, 10, 10, 4); break;
      case 1: f.add(f.kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 4.25, 10)); break;
      case 2: f.add(f.kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 3.2, 10)); break;
      // The selection by surface matches both walls of the tube, the outer at radius 4 and the
      // inner at 3.4, so it can't stand for one cylinder.
      case 3: {
        auto outer = f.kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 4, 10);
        auto inner = f.kernel.make_cylinder({0, 0, -1}, {0, 0, 1}, 3.4, 12);
        f.add(f.kernel.boolean(*outer, *inner, boolean::BooleanOp::Cut));
        break;
      }
      default: f.add(f.kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 4, 20)); break;
    }
    const auto note = regen_thread_feature(f.state, "t", thread(c.record));
    ASSERT_FALSE(note.has_value());
    if (c.error != nullptr) {
      EXPECT_EQ(note.error(), c.error);
    } else if (c.body == 3) {
      EXPECT_TRUE(note.error().ends_with("belong to different cylinders; select one hole wall or one shaft"))
          << note.error();
    } else {
      // Searching backwards from position 0 can match nowhere but at the start, so this is a
      // prefix test.
      EXPECT_EQ(note.error().rfind("size: ", 0), 0u) << note.error();
    }
    // A refusal must leave no record behind.
    EXPECT_TRUE(f.state.cached_threads.snapshot().empty());
  }
}

TEST(ThreadFeature, ModeledShaftThreadCutsTheBody) {
  SolidFixture f;
  f.add(f.kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 4, 8));
  const double before = f.volume();
  const auto note =
      regen_thread_feature(f.state, "t", thread(R"({"faces":{"surface":"cylinder"},"modeled":true,"length":3})"));
  ASSERT_TRUE(note.has_value()) << note.error();
  EXPECT_EQ(*note, "M8x1.25 - 6g external, 3 long (modeled)");
  // A loose bound on the roughly 402 of the full shaft: it shows that material was cut away, not
  // how much.
  EXPECT_LT(f.volume(), before - 1.0);
  f.expect_valid();
  EXPECT_TRUE(f.state.cached_threads.snapshot().at(0).modeled);
}

}  // namespace
}  // namespace lv::part
