/*
 * Checks how closed loops are sorted into regions, each an outer loop with the holes directly
 * inside it, and how regions are matched to exact versions of their loops. Most tests pass literal
 * loops to nest_profiles and compare the regions or the error text. The last one chains the steps:
 * a list is extended, a clone of it is nested, and the regions are mapped back through that list,
 * so list and record must agree in order.
 */
#include "core/part/sketch/nesting.hpp"

#include <gtest/gtest.h>

namespace lv::part {
namespace {

ProfileLoop square(double x, double y, double size) {
  return PathLoop{{x, y},
                  {LineTo{{x + size, y}}, LineTo{{x + size, y + size}}, LineTo{{x, y + size}}, LineTo{{x, y}}}};
}

TEST(Nesting, RegionsAndHoles) {
  const ProfileLoop rect = square(0, 0, 100);
  const ProfileLoop hole = CircleLoop{{50, 50}, 10};
  // Both list orders must give the same region, so the roles cannot come from the position in the
  // list.
  for (bool hole_first : {false, true}) {
    SCOPED_TRACE(hole_first);
    std::vector<ProfileLoop> loops = hole_first ? std::vector{hole, rect} : std::vector{rect, hole};
    const auto r = nest_profiles(loops);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].outer, rect);
    EXPECT_EQ((*r)[0].holes, std::vector{hole});
  }
  // Three nested squares: the middle one is a hole, the inner one an island.
  const auto nested = nest_profiles({square(0, 0, 10), square(1, 1, 8), square(2, 2, 6)});
  ASSERT_TRUE(nested.has_value());
  ASSERT_EQ(nested->size(), 2u);
  EXPECT_EQ((*nested)[0].holes, std::vector{square(1, 1, 8)});
  EXPECT_EQ((*nested)[1].outer, square(2, 2, 6));
  EXPECT_TRUE((*nested)[1].holes.empty());
  // Separate loops keep list order.
  const auto apart = nest_profiles({square(20, 0, 5), square(0, 0, 5)});
  ASSERT_EQ(apart->size(), 2u);
  EXPECT_EQ((*apart)[0].outer, square(20, 0, 5));
  // A circle touching a side from inside is still a hole.
  const auto touching = nest_profiles({square(0, 0, 20), CircleLoop{{5, 10}, 5}});
  // The circle's leftmost point is at x = 5 - 5 = 0, exactly on the square's left side, and such
  // contact must not be reported as overlap.
  ASSERT_TRUE(touching.has_value()) << touching.error();
  EXPECT_EQ((*touching)[0].holes.size(), 1u);
}

TEST(Nesting, Failures) {
  // The small circle reaches from x = 5 to x = 15, across the big one's edge at x = 10.
  const ProfileLoop big = CircleLoop{{0, 0}, 10}, small = CircleLoop{{10, 0}, 5};
  struct Case {
    std::vector<ProfileLoop> loops;
    std::string message;
  };
  // Indices in the messages refer to the caller's list. With the circles swapped the message says
  // "1 and 0", the larger one still named first.
  const Case cases[] = {
      {{big, small}, "profiles 0 and 1 overlap; profiles must be disjoint or fully nested"},
      {{small, big}, "profiles 1 and 0 overlap; profiles must be disjoint or fully nested"},
      {{big, PathLoop{{0, 0}, {LineTo{{1, 0}}, LineTo{{0, 0}}}}}, "profile 1 encloses no area"},
      // Two squares of exactly equal area that cross each other.
      {{square(0, 0, 10), square(5, 5, 10)}, "profiles 0 and 1 overlap; profiles must be disjoint or fully nested"},
  };
  for (const auto& c : cases) {
    const auto r = nest_profiles(c.loops);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
}

TEST(Nesting, TriangleWithCornersOnTheSquareStaysSeparate) {
  const ProfileLoop triangle = PathLoop{{5, 0}, {LineTo{{10, 5}}, LineTo{{0, 5}}, LineTo{{5, 0}}}};
  const auto r = nest_profiles({square(0, 0, 10), triangle});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE((*r)[0].holes.empty());
}

TEST(Nesting, DuplicateLoopsCountOnce) {
  // The same outline drawn twice (once starting elsewhere) is one region, and
  // a hole inside it is not doubled.
  const ProfileLoop a = square(0, 0, 10);
  // Same corners and direction as a, but starting at the opposite corner. The result must keep a,
  // the first copy.
  const ProfileLoop b = PathLoop{{10, 10}, {LineTo{{0, 10}}, LineTo{{0, 0}}, LineTo{{10, 0}}, LineTo{{10, 10}}}};
  const ProfileLoop hole = CircleLoop{{5, 5}, 2};
  const auto r = nest_profiles({a, hole, b, CircleLoop{{5, 5}, 2}});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].outer, a);
  EXPECT_EQ((*r)[0].holes, std::vector{hole});
}

TEST(Nesting, ExactLookup) {
  const ProfileLoop ready = square(0, 0, 100);
  const ProfileLoop approx = CircleLoop{{50, 50}, 10};
  const ProfileLoop exact = PathLoop{{60, 50}, {CubicTo{{60, 60}, {40, 60}, {40, 50}}, CubicTo{{40, 40}, {60, 40}, {60, 50}}}};
  std::vector<ProfileLoop> list{ready};
  append_profile_loops(list, SketchLoops{{approx}, {"x"}});
  ASSERT_EQ(list.size(), 2u);
  const auto regions = nest_profiles(clone_profile_list(list));
  ASSERT_TRUE(regions.has_value());
  // One ready loop precedes the exact ones, so the circle at list index 1 maps to loops[1 - 1],
  // while the square at index 0 stays as it is.
  const ExactLoopRecord record{1, {exact}};
  const auto mapped = map_regions_to_exact(*regions, list, record);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ((*mapped)[0].outer, ready);
  EXPECT_EQ((*mapped)[0].holes, std::vector{exact});
  // A loop missing from the list, or beyond the exact loops, fails.
  EXPECT_FALSE(lookup_exact_loop(square(1, 1, 1), list, 1, record.loops).has_value());
  EXPECT_FALSE(map_regions_to_exact(*regions, list, ExactLoopRecord{1, {}}).has_value());
}

}  // namespace
}  // namespace lv::part
