/*
 * Tests the pocket check on blocks with slots, pockets and holes cut into them, with +z and -z as
 * setup directions. The pockets helper returns the issues for one model, and the tests compare
 * them with widths and depths that follow from the cutting blocks. The table covers reported
 * shapes and shapes that must stay silent; the second test varies the tool radius and the ratio
 * and adds a pocket that widens.
 */
#include "core/check/pocket_rules.hpp"

#include <gtest/gtest.h>

#include "core/check/tests/kernel_bodies.hpp"

namespace lv::check {
namespace {

using core::Vector3;
using testing::block;
using testing::cut;
using testing::kernel_model;

// The default radius of 1 means a 2 mm tool, and the default ratio allows a depth of up to 4 times
// the width.
std::vector<CheckIssue> pockets(const CheckModel& model, std::optional<double> tool_radius = 1.0, double ratio = 4.0) {
  const std::vector<Vector3> setups{Vector3::unit_z(), -Vector3::unit_z()};
  std::vector<CheckIssue> issues;
  check_pockets(model, setups, tool_radius, ratio, issues);
  return issues;
}

TEST(PocketRules, DeepAndNarrowPockets) {
  struct Case {
    std::string name;
    api::BodyHandle body;
    std::string rule;  // empty: no finding
    std::string message;
    std::string suggestion;
    double value;
    double limit;
    double size;
    double floor;
  };
  // The cutters end 1 above the block, so the pockets are open at the top. The first row has ratio
  // 30 / 10 = 3 and passes; the second has 50 / 10 = 5, and its suggestion comes from 4 x 10 = 40
  // and 50 / 4 = 12.5. The slot 80 deep breaks both limits, yet only the narrow finding is
  // expected.
  const Case cases[] = {
      {"10 x 20 x 30", cut(block({0, 0, 0}, {40, 40, 40}), block({15, 10, 10}, {25, 30, 41})), "", "", "", 0, 0, 0, 0},
      {"10 x 20 x 50", cut(block({0, 0, 0}, {40, 40, 60}), block({15, 10, 10}, {25, 30, 61})), "deep_pocket",
       "Pocket is 50 mm deep but only 10 mm wide (5× its width; keep ≤ 4×)",
       "Make it shallower (≤ 40 mm) or wider (≥ 12.5 mm); deep narrow pockets need long, slow, chatter-prone tools.",
       5, 4, 100, 10},
      {"1.5 mm slot", cut(block({0, 0, 0}, {40, 40, 20}), block({19, 10, 10}, {20.5, 30, 21})), "narrow_pocket",
       "Pocket/slot is 1.5 mm wide, narrower than the tool diameter 2 mm",
       "Widen it to ≥ 2 mm (or set params.toolRadius to a smaller cutter).", 1.5, 2, 20, 10},
      {"1.5 mm slot 80 deep", cut(block({0, 0, 0}, {40, 40, 90}), block({19, 10, 10}, {20.5, 30, 91})),
       "narrow_pocket", "Pocket/slot is 1.5 mm wide, narrower than the tool diameter 2 mm",
       "Widen it to ≥ 2 mm (or set params.toolRadius to a smaller cutter).", 1.5, 2, 160, 10},
      {"step open on one side", cut(block({0, 0, 0}, {40, 40, 40}), block({-1, -1, 10}, {41, 30, 41})), "", "", "", 0,
       0, 0, 0},
      {"blind hole", cut(block({0, 0, 0}, {40, 40, 40}), testing::cylinder({20, 20, 10}, Vector3::unit_z(), 3, 31)),
       "", "", "", 0, 0, 0, 0},
      {"roofed floor",
       cut(cut(block({0, 0, 0}, {40, 40, 40}), block({10, 10, 10}, {30, 30, 20})), block({11, 11, 19}, {14, 14, 41})),
       "", "", "", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckModel model = kernel_model(c.body);
    const std::vector<CheckIssue> issues = pockets(model);
    if (c.rule.empty()) {
      // The streamed message is evaluated only on failure, so front() is not called on an empty
      // list.
      EXPECT_TRUE(issues.empty()) << issues.front().message;
      continue;
    }
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].rule, c.rule);
    EXPECT_EQ(issues[0].severity, c.rule == "narrow_pocket" ? Severity::Error : Severity::Warning);
    EXPECT_EQ(issues[0].message, c.message);
    EXPECT_EQ(issues[0].suggestion, c.suggestion);
    EXPECT_NEAR(*issues[0].value, c.value, 1e-6);
    EXPECT_EQ(issues[0].limit, c.limit);
    // In the table the size is twice the depth: 50 gives 100, 10 gives 20 and 80 gives 160.
    EXPECT_NEAR(*issues[0].location.size, c.size, 1e-6);
    EXPECT_NEAR(issues[0].location.point.z, c.floor, 1e-9);
  }
}

TEST(PocketRules, SwitchesAndWidening) {
  const CheckModel deep = kernel_model(cut(block({0, 0, 0}, {40, 40, 60}), block({15, 10, 10}, {25, 30, 61})));
  // No tool radius: a slot is judged for depth only.
  const CheckModel slot = kernel_model(cut(block({0, 0, 0}, {40, 40, 20}), block({19, 10, 10}, {20.5, 30, 21})));
  // The table reports this slot as too narrow. Without a radius its depth decides: 10 / 1.5 is
  // about 6.67, above the limit of 4.
  const std::vector<CheckIssue> no_tool = pockets(slot, std::nullopt);
  ASSERT_EQ(no_tool.size(), 1u);
  EXPECT_EQ(no_tool[0].rule, "deep_pocket");
  EXPECT_NEAR(*no_tool[0].value, 10 / 1.5, 1e-6);
  // A larger ratio lets the deep pocket pass.
  EXPECT_TRUE(pockets(deep, 1.0, 5.0).empty());

  // A pocket that widens 20 mm above its floor: the depth is that of the
  // narrow part only.
  const CheckModel widening = kernel_model(
      cut(cut(block({0, 0, 0}, {60, 60, 80}), block({25, 10, 10}, {30, 50, 81})), block({5, 5, 30}, {55, 55, 81})));
  // The narrow part is 5 wide and runs from z = 10 to 30, a ratio of 4 against the limit of 2. The
  // part above is 50 wide and 50 deep, a ratio of 1, so one issue is expected.
  const std::vector<CheckIssue> issues = pockets(widening, 1.0, 2.0);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].rule, "deep_pocket");
  EXPECT_NEAR(*issues[0].value, 20.0 / 5.0, 0.5);
  // Measuring up to the block's top would give 70 / 5 = 14.
  EXPECT_LT(*issues[0].value, 70.0 / 5.0);
}

}  // namespace
}  // namespace lv::check
