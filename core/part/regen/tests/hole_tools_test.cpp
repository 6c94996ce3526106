/*
 * Checks the text lines that describe a hole on a drawing and the distance from a point to the far
 * side of a body. The callout cases build resolved holes by hand and need no kernel, while the
 * reach cases measure a real box placed straight into a regeneration state.
 */
#include "core/part/regen/hole_tools.hpp"

#include <gtest/gtest.h>


namespace lv::part {
namespace {

ThreadSize size(std::string_view text) {
  auto s = resolve_thread_size(text, false);
  EXPECT_TRUE(s.has_value());
  return *s;
}

TEST(HoleCallouts, Lines) {
  using Lines = std::vector<std::string>;
  ResolvedHole plain{.diameter = 5.0};
  ResolvedHole clearance{.diameter = 6.6};
  ResolvedHole tapped_blind{.diameter = 5.0};
  tapped_blind.thread = tapped_thread_spec(size("M6"), std::nullopt, std::nullopt, 12.0, false);
  ResolvedHole tapped_through{.diameter = 5.0};
  // Without a length the thread's own line says THRU whatever the hole does, which is why the
  // blind case with this thread reads "Ø5 ↧8.25" and then "THRU".
  tapped_through.thread = tapped_thread_spec(size("M6"), std::nullopt, std::nullopt, std::nullopt, false);
  ResolvedHole tapped_through_length = tapped_blind;
  ResolvedHole counterbored{.counterbore = HoleCounterboreSpec{11, 6.5}, .diameter = 6.6};
  ResolvedHole entries{.countersink = HoleCountersinkSpec{12.4, 90},
                       .counterdrill = HoleCounterdrillSpec{9.6, 3.2, 118},
                       .diameter = 6.4};
  struct Case {
    const char* name;
    const ResolvedHole* hole;
    // Both flags are false for an up-to hole: its line then carries the diameter alone, and the
    // depth of 7 is not printed.
    bool through, blind;
    double depth;
    Lines expected;
  };
  // A through tapped hole without a thread length needs no drill line, so one line remains. Depths
  // are rounded for print: 10.004 shows as 10, while 8.25 keeps both decimals.
  const Case cases[] = {
      {"blind plain", &plain, false, true, 15, {"Ø5 ↧15"}},
      {"through clearance", &clearance, true, false, 0, {"Ø6.6 THRU"}},
      {"up-to hole without bottom flag", &plain, false, false, 7, {"Ø5"}},
      {"blind tapped", &tapped_blind, false, true, 15, {"Ø5 ↧15", "M6x1.0 - 6H ↧12"}},
      {"through tapped without length", &tapped_through, true, false, 0, {"M6x1.0 - 6H THRU"}},
      {"through tapped with length", &tapped_through_length, true, false, 0, {"Ø5 THRU", "M6x1.0 - 6H ↧12"}},
      {"blind tapped without length", &tapped_through, false, true, 8.25, {"Ø5 ↧8.25", "M6x1.0 - 6H THRU"}},
      {"counterbore", &counterbored, true, false, 0, {"Ø6.6 THRU", "⌴Ø11 ↧6.5"}},
      {"countersink then counterdrill", &entries, false, true, 10.004,
       {"Ø6.4 ↧10", "⌵Ø12.4 X 90°", "Ø9.6 ↧3.2 X 118°"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(callout_lines(*c.hole, c.through, c.blind, c.depth), c.expected);
  }
}

TEST(HoleReach, AlongTheDrillingAxis) {
  const interface::KernelObject kernel;
  const PartDocument document = empty_part_document("plate");
  const RegenEnv env;
  RegenState state(kernel, document, env, {});
  auto box = kernel.make_box({0, 0, 0}, {40, 30, 12});
  ASSERT_TRUE(box.has_value());
  state.bodies.push_back({"b0", "Body 1", *box});
  EXPECT_NEAR(body_reach_along(state, 0, {10, 10, 12}, {0, 0, -1}), 12.0, 1e-9);
  // Reach counts from the point, not from the surface: 8 mm of air above the top at z = 12 plus 12
  // mm of box give 20.
  EXPECT_NEAR(body_reach_along(state, 0, {10, 10, 20}, {0, 0, -1}), 20.0, 1e-9);
  // Entirely behind the point.
  EXPECT_EQ(body_reach_along(state, 0, {10, 10, -5}, {0, 0, -1}), 0.0);
  // No such body.
  EXPECT_EQ(body_reach_along(state, 3, {10, 10, 12}, {0, 0, -1}), 0.0);
}

}  // namespace
}  // namespace lv::part
