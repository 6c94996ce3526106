/*
 * Passes profiles and sketch entities to the region builder and checks the nesting of the
 * resulting loops, the warning and the error texts. Closed outlines become regions with holes. A
 * closed spline gives an approximated region and, beside it, an exact one made of cubics. The
 * tests are independent of each other.
 */
#include "core/part/sketch/sketch_regions.hpp"

#include <gtest/gtest.h>

namespace lv::part {
namespace {

// Four fit points around the origin, small enough to lie inside the outer profiles used below.
// Being closed, the curve has four spans, the last running back to the first point.
SplineEntity closed_spline(bool construction = false) {
  SplineEntity s;
  s.id = "s";
  s.points = {{-5, -3}, {5, -3}, {4, 4}, {-4, 3}};
  s.closed = true;
  s.construction = construction;
  return s;
}

TEST(SketchRegions, ExactLoopsReplaceTheApproximatedOnes) {
  const std::vector<Profile> profiles{RectProfile{std::nullopt, std::nullopt, 40.0, 30.0}};
  const auto r = sketch_profile_regions(profiles, {closed_spline()}, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->regions.size(), 1u);
  ASSERT_EQ(r->regions[0].holes.size(), 1u);
  ASSERT_TRUE(r->exact_regions.has_value());
  // Exact regions are looked up by the same index as the approximated ones.
  const auto& exact = (*r->exact_regions)[0];
  EXPECT_EQ(exact.outer, r->regions[0].outer);  // ready-made: no exact variant
  const auto& hole = std::get<PathLoop>(exact.holes[0]);
  EXPECT_EQ(hole.segments.size(), 4u);  // one cubic per fit segment
  for (const auto& s : hole.segments) EXPECT_TRUE(std::holds_alternative<CubicTo>(s));
  for (const auto& s : std::get<PathLoop>(r->regions[0].holes[0]).segments)
    EXPECT_FALSE(std::holds_alternative<CubicTo>(s));
  EXPECT_FALSE(r->warning.has_value());
}

TEST(SketchRegions, ConstructionSplineMakesNoExactPassAndWarnsOfOpenCurves) {
  // The lines meet at (1,1) but don't return to (0,0), so they bound nothing and both are named in
  // the warning. The construction spline is neither a hole nor part of the warning.
  std::vector<SketchEntity> entities{closed_spline(true), LineEntity{"a", {0, 0}, {1, 1}},
                                     LineEntity{"b", {1, 1}, {2, 0}}};
  const auto r = sketch_profile_regions({CircleProfile{{0.0, 0.0}, 50.0}}, entities, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_FALSE(r->exact_regions.has_value());
  EXPECT_EQ(r->warning, "open segments not used as profiles: a, b");
  ASSERT_EQ(r->regions.size(), 1u);
  // A ready-made circle stays a whole circle in the loop list and the region.
  EXPECT_EQ(r->loops.at(0), (ProfileLoop{CircleLoop{{0, 0}, 50}}));
  EXPECT_EQ(r->regions[0].outer, r->loops[0]);
}

TEST(SketchRegions, FailuresAndEmptySketch) {
  // The centers are 10 apart, between the radius difference 5 and the sum 15, so the circles
  // cross. The given profile is number 0 and the one from the entity number 1.
  const auto overlap = sketch_profile_regions({CircleProfile{{0.0, 0.0}, 10.0}},
                                              {CircleEntity{"c", {10, 0}, 5}}, {});
  ASSERT_FALSE(overlap.has_value());
  EXPECT_EQ(overlap.error(), "profiles 0 and 1 overlap; profiles must be disjoint or fully nested");
  const auto bad = sketch_profile_regions({CircleProfile{{0.0, 0.0}}}, {}, {});
  EXPECT_EQ(bad.error(), "profile 0: circle needs a radius or diameter");
  // A lone point encloses nothing, which is a success with no regions.
  const auto empty = sketch_profile_regions({}, {PointEntity{"p"}}, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->regions.empty());
}

}  // namespace
}  // namespace lv::part

namespace lv::part {
namespace {

TEST(SketchRegions, LetteringNestsCountersAsHoles) {
  TextEntity t;
  t.id = "t";
  t.text = "oB8 i";
  t.height = 10;
  const auto r = sketch_profile_regions({}, {t}, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  // o: one counter; B: two; 8: two; i: stem and dot, no counter.
  std::vector<std::size_t> holes;
  for (const auto& region : r->regions) holes.push_back(region.holes.size());
  // The order counts too: regions follow the text, and the space adds none.
  EXPECT_EQ(holes, (std::vector<std::size_t>{1, 2, 2, 0, 0}));
}

}  // namespace
}  // namespace lv::part
