/*
 * Tests the steps beneath the thread feature without any JSON: building a record from a resolved
 * size, measuring through threads on a body's wall, and sweeping the groove that a modeled thread
 * cuts. Records are put into state.cached_threads by hand, measure_through_threads rewrites them
 * in place, and a snapshot is compared. The groove tests need no state and work on a kernel alone,
 * checking the cut by its volume.
 */
#include "core/part/regen/thread_records.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>


namespace lv::part {
namespace {

// The bare name resolves to the coarse pitch, so records and messages read M8x1.25.
ThreadSize m8() {
  auto s = resolve_thread_size("M8", false);
  EXPECT_TRUE(s.has_value());
  return *s;
}

TEST(ThreadRecords, RecordAsMade) {
  const auto r = make_thread_record("h1", "b0", m8(), 12.0, "6H", true, {1, 2, 3}, {0, 0, -1}, false, true);
  EXPECT_EQ(r.feature, "h1");
  EXPECT_EQ(r.body, "b0");
  EXPECT_EQ(r.standard, "iso");
  EXPECT_EQ(r.designation, "M8x1.25");
  EXPECT_EQ(r.thread_class, "6H");
  EXPECT_EQ(r.major, 8.0);
  // The internal minor diameter is 8 - 1.082532 * 1.25 = 6.646835; the external one below uses the
  // factor 1.226869 instead.
  EXPECT_NEAR(r.minor, 6.646835, 1e-12);
  EXPECT_EQ(r.pitch, 1.25);
  EXPECT_EQ(r.length, 12.0);
  EXPECT_TRUE(r.internal && r.left_hand && !r.modeled && !r.through);
  // The wall radius stays 0 and the through flag unset until a caller fills them in, as
  // Plate::through does.
  EXPECT_EQ(r.wall, 0.0);
  auto unc = resolve_thread_size("1/4-20 UNC", true);
  ASSERT_TRUE(unc);
  const auto e = make_thread_record("t", "b", *unc, 5, "2A", false, {}, {0, 0, 1}, true, false);
  EXPECT_EQ(e.standard, "ansi");
  // In millimetres, 1/4 inch is 6.35 and 20 threads per inch give a pitch of 25.4 / 20 = 1.27.
  EXPECT_NEAR(e.minor, 6.35 - 1.226869 * 1.27, 1e-12);
}

// A 40 x 30 x 12 plate with a through hole of radius 3 about (10, 10).
struct Plate {
  // These three must stay declared before the state, which is initialized from them: members are
  // built in declaration order.
  interface::KernelObject kernel;
  PartDocument document = empty_part_document("plate");
  RegenEnv env;
  RegenState state{kernel, document, env, {}};
  Plate() {
    auto box = kernel.make_box({0, 0, 0}, {40, 30, 12});
    auto bore = kernel.make_cylinder({10, 10, -1}, {0, 0, 1}, 3.0, 14.0);
    EXPECT_TRUE(box && bore);
    auto plate = kernel.boolean(*box, *bore, boolean::BooleanOp::Cut);
    EXPECT_TRUE(plate.has_value());
    state.bodies.push_back({"b0", "Body 1", *plate});
  }
  // The length 99 matches nothing on the plate, so a measured length can be told from one left
  // alone.
  CachedThread through(core::Point3 origin, double wall, std::string body = "b0") {
    auto t = make_thread_record("h", body, m8(), 99.0, "6H", true, origin, {0, 0, -1}, false, false);
    t.through = true;
    t.wall = wall;
    return t;
  }
};

TEST(ThroughThreads, MeasuredOnTheWall) {
  Plate p;
  const double offset = 0.002;
  {
    // The inner block ends this borrow before the list is measured and read again.
    auto threads = p.state.cached_threads.borrow();
    threads->push_back(p.through({10, 10, 12}, 3.0));    // 0: before the first index
    threads->push_back(p.through({10, 10, 12}, 3.0));    // 1: measured 12
    // The radius tolerance lies between the two differences tried, 0.0002 and 0.0004.
    threads->push_back(p.through({10, 10, 12}, 3.0002));  // 2: within the radius tolerance
    threads->push_back(p.through({10, 10, 12}, 3.0004));  // 3: outside it
    threads->push_back(p.through({10 + offset, 10, 12}, 3.0));  // 4: axis off the wall's
    threads->push_back(p.through({10, 10, 12}, 3.0, "b9"));     // 5: no such body
    // The wall spans z = 0 to 12, but from this origin the axis runs down, away from it.
    threads->push_back(p.through({10, 10, 0}, 3.0));     // 6: wall behind the origin
    auto plain = p.through({10, 10, 12}, 3.0);
    plain.through = false;
    threads->push_back(plain);  // 7: not flagged
  }
  // Starting at 1 skips entry 0, which is otherwise the same as entry 1.
  measure_through_threads(p.state, 1);
  const auto threads = p.state.cached_threads.snapshot();
  struct Expect {
    bool through;
    double length;
  };
  // A measured thread loses its flag and gets the distance to the far end, from z = 12 down to 0.
  // Without a matching wall both values stay, as for 3, 4 and 5. Entry 6 does match a wall, so its
  // flag is cleared, but with nothing ahead it keeps its length of 99.
  const Expect expected[] = {{true, 99}, {false, 12}, {false, 12}, {true, 99},
                             {true, 99}, {true, 99},  {false, 99}, {false, 99}};
  ASSERT_EQ(threads.size(), std::size(expected));
  for (std::size_t i = 0; i < threads.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(threads[i].through, expected[i].through);
    EXPECT_NEAR(threads[i].length, expected[i].length, 1e-9);
  }
}

TEST(ThroughThreads, FirstIndexPastTheEndChangesNothing) {
  Plate p;
  p.state.cached_threads.borrow()->push_back(p.through({10, 10, 12}, 3.0));
  // The list holds one entry, so 1 is just past the end and 7 far past it. The entry would match
  // the wall if it were visited, so its flag shows that it wasn't.
  measure_through_threads(p.state, 1);
  measure_through_threads(p.state, 7);
  EXPECT_TRUE(p.state.cached_threads.snapshot()[0].through);
}

TEST(ThreadGrooveSweep, RefusalsComeBeforeTheKernel) {
  const interface::KernelObject kernel;
  // The radius is passed but the message gives the diameter: 3.0 is Ø6, below the minor 6.65.
  const auto r = sweep_thread_groove(kernel, m8(), true, {0, 0, 0}, {0, 0, 1}, 3.0, 12, true, false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "the hole (Ø6) is too small for M8x1.25: drill it to the tap drill Ø6.8 (minor Ø6.65)");
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

// A modeled M8 thread through a tap-drilled 12 mm plate removes the groove's
// section swept over the plate: 12 (2 pi / P) * integral over u from 3.4 to 4
// of u w(u) du, w the section's width at radius u.
TEST(ThreadGrooveSweep, ModeledThreadRemovesTheGrooveVolume) {
  const interface::KernelObject kernel;
  auto box = kernel.make_box({0, 0, 0}, {40, 30, 12});
  auto bore = kernel.make_cylinder({10, 10, -1}, {0, 0, 1}, 3.4, 14.0);
  ASSERT_TRUE(box && bore);
  auto plate = kernel.boolean(*box, *bore, boolean::BooleanOp::Cut);
  ASSERT_TRUE(plate.has_value());
  // The sweep starts at the top face and runs one pitch past the bottom, to z = -1.25, so the
  // groove leaves through the lower face instead of ending inside the plate.
  auto groove = sweep_thread_groove(kernel, m8(), true, {10, 10, 12}, {0, 0, -1}, 3.4, 12 + 1.25, true, false);
  ASSERT_TRUE(groove.has_value()) << groove.error();
  auto threaded = kernel.boolean(*plate, *groove, boolean::BooleanOp::Cut);
  ASSERT_TRUE(threaded.has_value()) << threaded.error().message;
  const auto before = kernel.body_mass_properties(*plate);
  const auto after = kernel.body_mass_properties(*threaded);
  ASSERT_TRUE(before && after);
  // Taken from the plate, not from the groove's own volume, which includes the part beyond the
  // plate.
  const double removed = before->volume - after->volume;
  // The width grows from P / 8 = 0.156 at radius 4 to 0.849 at 3.4 with 60 degree flanks. The
  // integral is then 1.0951, and 60.319 * 1.0951 = 66.056. One percent allows about 0.66 either
  // way.
  EXPECT_NEAR(removed, 66.056, 0.01 * 66.056);
  const auto validity = kernel.check_validity(*threaded);
  ASSERT_TRUE(validity.has_value());
  EXPECT_TRUE(validity->valid) << validity->problem.value_or("");
}

}  // namespace
}  // namespace lv::part
