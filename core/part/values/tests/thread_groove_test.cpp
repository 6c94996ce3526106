/*
 * Checks the plan for cutting a thread groove: its inner and outer radius and width, the number of
 * turns, and where the helix starts. The cases use one M8 size, fit it to a hole or a shaft of a
 * given radius, and vary the length and the run-out. Hand-worked numbers fix the accepted plans,
 * and exact messages fix the refusals for radii or lengths that do not suit the thread.
 */
#include "core/part/values/thread_groove.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace {

using lv::core::Point3;
using lv::core::Vector3;
using lv::part::plan_thread_groove;

lv::part::ThreadSize m8() {
  auto s = lv::part::resolve_thread_size("M8", false);
  EXPECT_TRUE(s.has_value());
  return *s;
}

TEST(ThreadGroove, WorkedPlans) {
  struct Case {
    const char* name;
    bool internal;
    double r;
    double length;
    bool run_out;
    double inner, wi, outer, wo, turns, offset;
  };
  // The width grows with the radial depth from 0.15625, an eighth of the 1.25 pitch. For the hole
  // the depth is 4 - 3.3375 = 0.6625, which adds about 0.765 and gives 0.9212.
  const double wi_internal = 2 * 0.5773502691896256 * (4 - 3.3375) + 0.15625;
  const double wo_external = 2 * 0.5773502691896256 * (4.0625 - 3.233206875) + 0.15625;
  // The groove passes the wall by 0.0625: 3.4 - 0.0625 = 3.3375 in the hole, 4 + 0.0625 on the
  // shaft. With run-out the offset is what the turns exceed the length by: 11.5 * 1.25 - 12 =
  // 2.375. Without it, the offset is half the width at the wall. Length 10.1 keeps its 8.45 turns,
  // while length 12 would come to 9.97 and is planned as 9.5.
  const Case cases[] = {
      {"tapped hole with run-out", true, 3.4, 12, true, 3.3375, wi_internal, 4, 0.15625, 11.5, 2.375},
      {"tapped hole without run-out", true, 3.4, 12, false, 3.3375, wi_internal, 4, 0.15625, 9.5, wi_internal / 2},
      {"fraction inside the kept band", true, 3.4, 10.1, false, 3.3375, wi_internal, 4, 0.15625,
       (10.1 + wi_internal / 2) / 1.25, wi_internal / 2},
      {"shaft without run-out", false, 4, 12, false, 3.233206875, 0.15625, 4.0625, wo_external, 9.7, wo_external / 2},
      {"short thread with run-out", true, 3.4, 0.1, true, 3.3375, wi_internal, 4, 0.15625, 1.5, 1.25 * 1.42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The axis points down, so a start behind the origin has a larger z, and the non-zero origin
    // shows whether it is added in.
    const auto plan = plan_thread_groove(m8(), c.internal, {1, 2, 3}, {0, 0, -1}, c.r, c.length, c.run_out);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_NEAR(plan->inner_radius, c.inner, 1e-12);
    EXPECT_NEAR(plan->inner_width, c.wi, 1e-12);
    EXPECT_NEAR(plan->outer_radius, c.outer, 1e-12);
    EXPECT_NEAR(plan->outer_width, c.wo, 1e-12);
    EXPECT_NEAR(plan->turns, c.turns, 1e-9);
    EXPECT_NEAR(plan->start_offset, c.offset, 1e-9);
    EXPECT_NEAR(plan->helix_radius, (c.inner + c.outer) / 2, 1e-12);
    // The helix starts behind the origin along the axis.
    EXPECT_NEAR(plan->start.z, 3 + c.offset, 1e-12);
    EXPECT_DOUBLE_EQ(plan->reference.x, 1.0);
  }
  EXPECT_NEAR(wi_internal, 0.9212, 1e-4);
  const auto tapped = plan_thread_groove(m8(), true, {0, 0, 0}, {0, 0, 1}, 3.4, 12, false);
  EXPECT_NEAR(tapped->start_offset, 0.4606, 1e-4);
}

TEST(ThreadGroove, ReferenceDirectionAvoidsTheAxis) {
  const double s = std::sqrt(0.5);
  const auto plan = plan_thread_groove(m8(), true, {0, 0, 0}, {s, s, 0}, 3.4, 12, true);
  ASSERT_TRUE(plan.has_value());
  EXPECT_NEAR(lv::core::dot(plan->reference, Vector3{s, s, 0}), 0.0, 1e-15);
  // The reference is X less its part along the axis: (1, 0, 0) - (0.5, 0.5, 0) = (0.5, -0.5, 0),
  // scaled to unit length.
  EXPECT_NEAR(plan->reference.x, s, 1e-15);
  // Along X nothing would remain of that difference, so Y is used instead.
  const auto along_x = plan_thread_groove(m8(), true, {0, 0, 0}, {-1, 0, 0}, 3.4, 12, true);
  EXPECT_EQ(along_x->reference.y, 1.0);
}

TEST(ThreadGroove, Refusals) {
  struct Case {
    const char* name;
    bool internal;
    double r;
    double length;
    bool run_out;
    std::string expected;
  };
  // Radii go in and diameters come out in the messages. The limits themselves are refused: a hole
  // of exactly Ø8 is not smaller than the major diameter. Length 0.1 fails only without run-out,
  // as it has a valid plan with it above. A NaN length must end in a refusal too.
  const Case cases[] = {
      {"hole too small", true, 3, 12, true, "the hole (Ø6) is too small for M8x1.25: drill it to the tap drill Ø6.8 (minor Ø6.65)"},
      {"hole at the major diameter", true, 4, 12, true,
       "the hole (Ø8) is not smaller than the thread's major diameter (Ø8); use the tap drill Ø6.8"},
      {"shaft too large", false, 4.25, 12, false, "the shaft (Ø8.5) is too large for M8x1.25 (major Ø8)"},
      {"shaft at the minor diameter", false, 3.2, 12, false,
       "the shaft (Ø6.4) is not larger than the thread's minor diameter (Ø6.47)"},
      {"too long", true, 3.4, 600, true, "the thread is too long to model (481 turns > 400); use a cosmetic thread"},
      {"too short", true, 3.4, 0.1, false, "the thread is shorter than half a pitch"},
      {"length not a number", true, 3.4, std::nan(""), false, "the thread is shorter than half a pitch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = plan_thread_groove(m8(), c.internal, {0, 0, 0}, {0, 0, 1}, c.r, c.length, c.run_out);
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), c.expected);
  }
}

TEST(ThreadGroove, ClassesAndMinor) {
  EXPECT_EQ(lv::part::thread_class_code(false, true), "6H");
  EXPECT_EQ(lv::part::thread_class_code(false, false), "6g");
  EXPECT_EQ(lv::part::thread_class_code(true, true), "2B");
  EXPECT_EQ(lv::part::thread_class_code(true, false), "2A");
  // This is the value that the hole refusal above rounds to Ø6.65; a shaft has its own minor,
  // shown there as Ø6.47.
  EXPECT_NEAR(lv::part::thread_minor_diameter(m8(), true), 6.646835, 1e-12);
}

}  // namespace
