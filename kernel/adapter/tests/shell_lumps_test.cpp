/*
 * Checks the grouping of a solid's shells into lumps at two levels: first on bare containment
 * lists, then on solids built from nested cubes. A lump is one outer shell followed by its voids,
 * and outer_indices gives each outer shell's position in the input. No value comes back when there
 * is nothing to split or the nesting is contradictory.
 */
#include "kernel/adapter/shell_lumps.hpp"

#include <gtest/gtest.h>

#include "kernel/adapter/tests/lump_fixtures.hpp"

namespace lv::adapter {
namespace {

TEST(ShellLumps, GroupingByContainers) {
  using Lists = std::vector<std::vector<std::size_t>>;
  struct Case {
    const char* name;
    Lists containers;
    std::optional<LumpGrouping> expected;
  };
  // Entry i lists the shells that contain shell i. The expected groupings follow the nesting
  // depth: an even number of containers makes an outer shell, an odd number a void, and a void
  // joins the container one level less deep. In "void of the island", shell 3 has three containers
  // and joins shell 2, which has two, so the lumps are {0, 1} and {2, 3}.
  const Case cases[] = {
      {"no shell", {}, std::nullopt},
      {"one shell", {{}}, std::nullopt},
      {"two disjoint", {{}, {}}, LumpGrouping{{0, 1}, {{0}, {1}}}},
      {"outer then void", {{}, {0}}, LumpGrouping{{0}, {{0, 1}}}},
      {"void then outer", {{1}, {}}, LumpGrouping{{1}, {{1, 0}}}},
      {"island in a void", {{}, {0}, {0, 1}}, LumpGrouping{{0, 2}, {{0, 1}, {2}}}},
      {"void of the island", {{}, {0}, {0, 1}, {0, 1, 2}}, LumpGrouping{{0, 2}, {{0, 1}, {2, 3}}}},
      {"voids join in index order", {{}, {3}, {0}, {}, {0}}, LumpGrouping{{0, 3}, {{0, 2, 4}, {3, 1}}}},
      {"mutual containment", {{1}, {0}}, std::nullopt},
      {"void without a parent one level up", {{}, {2}, {0}}, std::nullopt},
      // A container index beyond the shells is no parent.
      {"stray container", {{}, {7}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(group_shells_into_lumps(c.containers), c.expected);
  }
}

TEST(ShellLumps, SplitsSolidsByNesting) {
  using testing::cube_shell;
  const topology::Shell outer = cube_shell(10, {0, 0, 0});
  const topology::Shell cavity = cube_shell(6, {2, 2, 2}, true);
  const topology::Shell island = cube_shell(2, {4, 4, 4});
  const topology::Shell apart = cube_shell(1, {20, 0, 0});

  // One shell is already one lump, so there is no split to report.
  EXPECT_FALSE(split_solid_into_lumps(testing::solid_of_shells({outer})).has_value());

  const auto disjoint = split_solid_into_lumps(testing::solid_of_shells({apart, outer}));
  ASSERT_TRUE(disjoint.has_value());
  // Lumps keep the stored order, even though the small cube comes before the large one here.
  EXPECT_EQ(disjoint->outer_indices, (std::vector<std::uint64_t>{0, 1}));
  ASSERT_EQ(disjoint->lumps.size(), 2u);
  EXPECT_EQ(disjoint->lumps[0].boundaries.size(), 1u);
  EXPECT_EQ(disjoint->lumps[1].boundaries.size(), 1u);

  // Stored as [void, outer]: one lump, outer first; the lump's shells share
  // their faces' geometry with the input.
  const auto nested = split_solid_into_lumps(testing::solid_of_shells({cavity, outer}));
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(nested->outer_indices, (std::vector<std::uint64_t>{1}));
  ASSERT_EQ(nested->lumps.size(), 1u);
  ASSERT_EQ(nested->lumps[0].boundaries.size(), 2u);
  // Comparing identities, not coordinates, shows that the faces are shared and that the outer
  // shell was moved ahead of the void.
  EXPECT_EQ(nested->lumps[0].boundaries[0].faces[0].identity(), outer.faces[0].identity());
  EXPECT_EQ(nested->lumps[0].boundaries[1].faces[0].identity(), cavity.faces[0].identity());

  // An island inside the cavity is a lump of its own.
  const auto islands = split_solid_into_lumps(testing::solid_of_shells({outer, cavity, island}));
  ASSERT_TRUE(islands.has_value());
  // These are positions in the input solid: the cavity at 1 is no outer shell, so the list jumps
  // from 0 to 2.
  EXPECT_EQ(islands->outer_indices, (std::vector<std::uint64_t>{0, 2}));
  ASSERT_EQ(islands->lumps.size(), 2u);
  EXPECT_EQ(islands->lumps[0].boundaries.size(), 2u);
  EXPECT_EQ(islands->lumps[1].boundaries[0].faces[0].identity(), island.faces[0].identity());
}

}  // namespace
}  // namespace lv::adapter
