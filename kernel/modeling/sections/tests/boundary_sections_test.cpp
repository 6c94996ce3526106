#include "kernel/modeling/sections/boundary_sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kernel/modeling/sections/loft_sections.hpp"
#include "kernel/modeling/sections/loop_distance.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using core::Point3;
using testing::circle;
using testing::expect_point;
using testing::profile_at;
using testing::rectangle;

std::vector<PlanarProfile> squares(std::vector<double> heights) {
  std::vector<PlanarProfile> out;
  for (double h : heights) out.push_back(profile_at(h, rectangle(0, 0, 10, 10)));
  return out;
}

GuideCurve polyline(std::vector<Point3> points) {
  GuideCurve g;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) g.push_back(segment::Line{points[i], points[i + 1]});
  return g;
}

// The scale of two 10 mm squares 20 apart: their box diagonal.
const double kScale = std::sqrt(10.0 * 10 + 10 * 10 + 20 * 20);

TEST(BuildBoundarySurface, RefusalsInOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PlanarProfile holed = profile_at(20, rectangle(0, 0, 10, 10), {circle(5, 5, 1)});
  PlanarProfile bad = profile_at(20, rectangle(0, 0, 10, 10));
  bad.plane.origin.y = nan;
  struct Case {
    std::vector<PlanarProfile> sections;
    std::vector<GuideCurve> guides;
    std::string text;
  };
  const GuideCurve corner = polyline({{0, 0, -1}, {0, 0, 21}});
  const std::vector<Case> cases{
      {{}, {corner}, "a boundary needs at least 2 sections (got 0)"},
      {{bad}, {}, "a boundary needs at least 2 sections (got 1)"},
      {{profile_at(0, rectangle(0, 0, 10, 10)), bad}, {}, "section 1 has coordinates that are not finite"},
      {squares({0, 20}), {corner, polyline({{0, 0, 0}, {nan, 0, 20}})}, "guide 1 has coordinates that are not finite"},
      {{profile_at(0, rectangle(0, 0, 10, 10)), holed}, {corner},
       "guides work with single-loop sections, but section 1 has 1 hole(s)"},
      {{profile_at(0, circle(0, 0, 2)), profile_at(0, circle(0, 0, 1))}, {corner}, "sections 0 and 1 are at the same position"},
      {squares({0, 20}), {GuideCurve{}}, "guide 0 has no curve"},
      {squares({0, 20}), {polyline({{0, 0, -1}, {0, 0, 5}}), corner},
       "guide 0 does not intersect section 1: it never reaches the section plane (extend it to touch every section)"},
      {squares({5, 2, 8}), {corner},
       "guide 0 must run from the first section to the last, crossing the sections in order"},
      {squares({0, 20}), {corner, polyline({{0, 1e-9, -1}, {0, 1e-9, 21}})}, "guides 0 and 1 meet section 0 at the same point"},
  };
  for (const auto& c : cases) {
    const auto r = build_boundary_surface(c.sections, c.guides);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

TEST(BuildBoundarySurface, RefusesSectionsAndGuidesOutsideTheModellingRange) {
  const std::string coordinates = " mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)";
  const GuideCurve corner = polyline({{0, 0, -1}, {0, 0, 21}});
  const auto section = build_boundary_surface({profile_at(0, rectangle(0, 0, 10, 10)), profile_at(20, circle(3e6, 0, 1))},
                                              {corner});
  ASSERT_FALSE(section.has_value());
  EXPECT_EQ(section.error(), "section 1 point 3000000.0" + coordinates);
  const auto guide = build_boundary_surface(squares({0, 20}), {corner, polyline({{10, 0, -1}, {10, 0, 20}, {-1e300, 0, 21}})});
  ASSERT_FALSE(guide.has_value());
  EXPECT_EQ(guide.error(), "guide 1 point -1e300" + coordinates);
}

TEST(BuildBoundarySurface, WithoutGuidesItIsTheSmoothLoft) {
  const std::vector<PlanarProfile> sections{profile_at(0, rectangle(0, 0, 10, 10), {circle(5, 5, 1)}),
                                            profile_at(20, rectangle(1, 1, 8, 8), {circle(5, 5, 2)})};
  const auto r = build_boundary_surface(sections, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto loft = *build_loft(sections, false);
  ASSERT_EQ(r->loops.size(), 2u);
  EXPECT_EQ(r->loops[1], loft.sections[1].loops);
  EXPECT_EQ(r->params, loft.params);
  expect_point(core::to_point(r->normals[0]), {0, 0, 1});
  EXPECT_TRUE(r->guides.empty());
  EXPECT_GT(r->size, 20.0);
}

TEST(BuildBoundarySurface, GuideChainsAndOutlineTolerances) {
  const double s = kScale;
  const auto joined = build_boundary_surface(
      squares({0, 20}), {GuideCurve{segment::Line{{0, 0, -1}, {0, 0, 10}}, segment::Line{{0, 0, 10 + 5e-7 * s}, {0, 0, 21}}}});
  EXPECT_TRUE(joined.has_value()) << joined.error();
  const auto gap = build_boundary_surface(
      squares({0, 20}), {GuideCurve{segment::Line{{0, 0, -1}, {0, 0, 10}}, segment::Line{{0, 0, 10 + 20e-7 * s}, {0, 0, 21}}}});
  EXPECT_EQ(gap.error(), "guide 0 is not one connected chain of curves");

  // Crossing the plane off the outline: snapped at 0.5e-4 s, refused at 2e-4 s.
  const double near = 0.5e-4 * s;
  const auto snapped = build_boundary_surface(squares({0, 20}), {polyline({{-near, 5, -1}, {-near, 5, 21}})});
  ASSERT_TRUE(snapped.has_value()) << snapped.error();
  expect_point(segment_start(snapped->loops[0][0][snapped->guides[0].vertex]), {0, 5, 0}, 1e-9);
  const double far = 2e-4 * s;
  const auto off = build_boundary_surface(squares({0, 20}), {polyline({{-far, 5, -1}, {-far, 5, 21}})});
  EXPECT_EQ(off.error(), "guide 0 does not intersect section 0: it crosses the section plane 0.0049 mm away from the "
                         "outline (it must pass through the outline)");
}

TEST(BuildBoundarySurface, GuidesSplitAndOrderTheSections) {
  // One guide down the middle of a side, given from the last section to the
  // first: reversed, its vertex 0 in every rebuilt loop.
  const auto one = build_boundary_surface(squares({0, 20}), {polyline({{5, 0, 21}, {5, 0, -1}})});
  ASSERT_TRUE(one.has_value()) << one.error();
  const BoundaryGuide& g = one->guides[0];
  EXPECT_EQ(g.vertex, 0u);
  EXPECT_LT(g.params[0], g.params[1]);
  expect_point(segment_start(g.segments.front()), {5, 0, -1});
  for (const auto& loops : one->loops) {
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(loops[0].size(), 5u);
  }
  expect_point(segment_start(one->loops[1][0][0]), {5, 0, 20}, 1e-9);

  // Three guides on a square and a circle: three patches of equal counts.
  const std::vector<PlanarProfile> mixed{profile_at(0, rectangle(-5, -5, 10, 10)), profile_at(20, circle(0, 0, 5))};
  const double r = 5 / std::sqrt(2.0);
  const auto three = build_boundary_surface(
      mixed, {polyline({{5, 5, -1}, {5, 5, 0}, {r, r, 20}, {r, r, 21}}), polyline({{-5, 5, -1}, {-5, 5, 0}, {-r, r, 20}, {-r, r, 21}}),
              polyline({{-5, -5, -1}, {-5, -5, 0}, {-r, -r, 20}, {-r, -r, 21}})});
  ASSERT_TRUE(three.has_value()) << three.error();
  ASSERT_EQ(three->loops[0][0].size(), three->loops[1][0].size());
  for (const auto& guide : three->guides) {
    for (std::size_t k = 0; k < 2; ++k) {
      const auto t = cumulative_lengths(guide.segments);
      expect_point(segment_start(three->loops[k][0][guide.vertex]),
                   loop_point_at_distance(guide.segments, t.table, guide.params[k]), 1e-6);
    }
  }

  // Crossing guides: the order on section 2 differs from section 0's.
  const auto crossing = build_boundary_surface(
      squares({0, 10, 20}), {polyline({{0, 0, -1}, {0, 0, 21}}), polyline({{10, 0, -1}, {10, 0, 10}, {10, 10, 20}, {10, 10, 21}}),
                             polyline({{10, 10, -1}, {10, 10, 10}, {10, 0, 20}, {10, 0, 21}})});
  EXPECT_EQ(crossing.error(),
            "the guides meet section 2 in a different order around the outline than section 0 (guides must not cross "
            "each other)");
}

}  // namespace
}  // namespace lv::sections
