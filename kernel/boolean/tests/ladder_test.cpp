#include <gtest/gtest.h>

#include <numbers>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/ladder.hpp"

namespace lv::boolean {
namespace {

TEST(LadderRungList, FinestUnscaledRungLast) {
  const double d = 50;
  const std::vector<Rung> expected{{1, 0.002}, {0, 2e-05 * d}, {1, 0.004}, {1, 0.001},  {0, 0.0001 * d},
                                   {1, 0.01},  {1, 0.03},      {1, 0.0004}, {0, 2e-06 * d}};
  EXPECT_EQ(ladder_rung_list(d), expected);
}

TEST(BooleanLadder, AcceptedAtTheFirstRung) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
  ladder_stats() = {};
  const auto r = boolean_ladder(LadderOperation::Union, test::solid(a), test::solid(b));
  ASSERT_TRUE(r) << boolean_error_display(r.error());
  EXPECT_EQ(ladder_stats(), (LadderStats{9, 1, 0, false}));
  // Back in model units.
  EXPECT_NEAR(solid_volume_by_mesh(r->boundaries, 0.01), 2000 - 125, 1e-6);
  const auto cyl = *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20);
  const auto cut = boolean_ladder(LadderOperation::Cut, test::solid(a), test::solid(cyl));
  ASSERT_TRUE(cut) << boolean_error_display(cut.error());
  EXPECT_NEAR(solid_volume_by_mesh(cut->boundaries, 0.001), 1000 - 40 * std::numbers::pi, 0.05);
}

TEST(BooleanLadder, NoPlausibleRung) {
  // Disjoint boxes intersected: every rung gives a solid without volume.
  const auto a = *modeling::make_box({0, 0, 0}, {1, 1, 1});
  const auto b = *modeling::make_box({5, 0, 0}, {6, 1, 1});
  const auto r = boolean_ladder(LadderOperation::Intersection, test::solid(a), test::solid(b));
  ASSERT_FALSE(r);
  EXPECT_EQ(boolean_error_display(r.error()), "invalid output shell for `normalized boolean`: no boundary shells.");
  EXPECT_EQ(ladder_stats(), (LadderStats{9, 9, 0, false}));
}

}  // namespace
}  // namespace lv::boolean

#include <cstdlib>

namespace lv::boolean {
namespace {

TEST(BooleanLadderTrace, LinesOfAnAcceptedFirstRung) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMOVESSA_LADDER_TRACE", "", 1);
        const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
        const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
        std::exit(boolean_ladder(LadderOperation::Union, test::solid(a), test::solid(b)) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "PHASE sew [0-9]+\\.[0-9]{3}s\n"
      "LADDER volumes\\+first rung [0-9]+\\.[0-9]{3}s\n"
      "LADDER check volume [0-9]+\\.[0-9]{3}s\n"
      "LADDER rung normalized=true tol=0\\.002 [0-9]+\\.[0-9]{3}s polygons=[0-9]+ pairs=[0-9]+ "
      "pair_polygons=[0-9]+ -> ok\n");
}

}  // namespace
}  // namespace lv::boolean
