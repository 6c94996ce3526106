#include "kernel/modeling/sections/loft_sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/sections/loop_matching.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using core::Point3;
using testing::circle;
using testing::expect_closed_chain;
using testing::expect_point;
using testing::profile_at;
using testing::rectangle;

using lv::core::kPi;

TEST(BuildLoft, RefusalsInOrder) {
  struct Case {
    std::vector<PlanarProfile> sections;
    const char* text;
  };
  const Case cases[] = {
      {{}, "a loft needs at least 2 sections (got 0)"},
      {{profile_at(0, rectangle(0, 0, 1, 1))}, "a loft needs at least 2 sections (got 1)"},
      {{profile_at(0, rectangle(0, 0, 4, 4), {circle(2, 2, 1)}), profile_at(1, rectangle(0, 0, 4, 4), {circle(2, 2, 1)}),
        profile_at(2, rectangle(0, 0, 4, 4), {circle(1, 1, 0.5), circle(3, 3, 0.5)})},
       "section 2 has 2 hole(s) but section 0 has 1; every section needs the same number"},
      {{profile_at(0, circle(0, 0, 2)), profile_at(0, circle(0, 0, 1))}, "sections 0 and 1 are at the same position"},
      {{profile_at(0, rectangle(0, 0, 1, 1)), profile_at(1, profile::Segments{{0, 0}, {}})},
       "profile path has no segments"},
      {{profile_at(0, circle(0, 0, 1)), profile_at(1, circle(0, 0, -1))}, "invalid circle radius -1"},
      {{profile_at(0, rectangle(0, 0, 1, 1), {circle(0.5, 0.5, 0.2)}),
        profile_at(1, rectangle(0, 0, 1, 1), {circle(0.5, 0.5, 0)})},
       "invalid circle radius 0"},
  };
  for (const auto& c : cases) {
    const auto r = build_loft(c.sections, false);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
  // A section standing on edge to the travel.
  PlanarProfile side = profile_at(0, rectangle(0, 0, 1, 1));
  side.plane = PlaneFrame{{0, 0.5, 4.5}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto along = build_loft({profile_at(0, rectangle(0, 0, 1, 1)), side}, false);
  ASSERT_FALSE(along.has_value());
  EXPECT_EQ(along.error(), "section 1 lies along the direction of travel (its plane must cross the loft/sweep path)");
}

// Values the kernel cannot model are refused by section, name and value
// before anything is built from them.
TEST(BuildLoft, RefusesSectionsOutsideTheModellingRange) {
  const std::string coordinates = " mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)";
  const std::string lengths = " mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)";
  PlanarProfile shifted = profile_at(1, rectangle(0, 0, 2e5, 1));
  shifted.plane.origin.x = 9e5;  // in range in the plane, beyond it in space
  struct Case {
    PlanarProfile second;
    std::string text;
  };
  const Case cases[] = {
      {profile_at(10, circle(1e300, 0, 1)), "section 1 point 1e300" + coordinates},
      {profile_at(1e300, circle(0, 0, 1)), "section 1 plane origin 1e300" + coordinates},
      {shifted, "section 1 point 1100000.0" + coordinates},
      {profile_at(10, rectangle(0, 0, 4, 4), {circle(2, 5e6, 1)}), "section 1 point 5000000.0" + coordinates},
      {profile_at(10, circle(0, 0, 1e-300)), "section 1 circle radius 1e-300" + lengths},
      {profile_at(10, circle(0, 0, 2e6)), "section 1 circle radius 2000000.0" + lengths},
      {profile_at(10, rectangle(-9e5, 0, 1.8e6, 1)), "section 1 size 1800000.0" + lengths},
      {profile_at(10, rectangle(0, 0, 1e-9, 1e-9)), "section 1 size 1e-9" + lengths},
  };
  for (const auto& c : cases) {
    PlanarProfile first = profile_at(0, rectangle(0, 0, 4, 4));
    if (!c.second.holes.empty()) first.holes.push_back(circle(2, 2, 1));
    const auto r = build_loft({first, c.second}, false);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
  // The first section is checked first, whatever the others hold.
  const auto both = build_loft({profile_at(0, circle(0, 0, 1e-7)), profile_at(10, circle(0, 0, 1e300))}, false);
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error(), "section 0 circle radius 1e-7" + lengths);
  // The edges of the range are in it.
  EXPECT_TRUE(build_loft({profile_at(0, circle(0, 0, 1e-6)), profile_at(1, circle(0, 0, 1e-6))}, false).has_value());
}

TEST(BuildLoft, RectanglesGiveIdentitySectionsAndCentroidDistances) {
  const auto r = build_loft({profile_at(0, rectangle(0, 0, 20, 10)), profile_at(30, rectangle(5, 0, 20, 10)),
                             profile_at(40, rectangle(5, 0, 20, 10))},
                            false);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->sections.size(), 3u);
  EXPECT_EQ(r->breaks, (std::vector<bool>{true, false, true}));
  ASSERT_EQ(r->params.size(), 3u);
  EXPECT_NEAR(r->params[1], std::hypot(5.0, 30.0), 1e-12);
  EXPECT_NEAR(r->params[2], std::hypot(5.0, 30.0) + 10.0, 1e-12);
  EXPECT_FALSE(r->closed);
  for (const auto& s : r->sections) {
    EXPECT_EQ(s.transform, core::Matrix4::identity());
    ASSERT_EQ(s.loops.size(), 1u);
    EXPECT_EQ(s.loops[0].size(), 4u);
    // Counter-clockwise seen against the travel (+z).
    EXPECT_GT(loop_centroid_and_area(s.loops[0]).area.z, 0.0);
  }
  // Start vertices face each other.
  expect_point(segment_start(r->sections[1].loops[0][0]), {5, 0, 30});
  const auto ruled = build_loft({profile_at(0, rectangle(0, 0, 20, 10)), profile_at(30, rectangle(5, 0, 20, 10)),
                                 profile_at(40, rectangle(5, 0, 20, 10))},
                                true);
  EXPECT_EQ(ruled->breaks, (std::vector<bool>{true, true, true}));
}

TEST(BuildLoft, RotatedSquareStartsAtTheBestMatchingVertex) {
  // The second square is the first turned by 100 degrees: its vertex that
  // lies 10 degrees past the first square's start vertex starts its loop.
  const auto square_turned = [](double degrees) {
    std::vector<core::Point2> pts;
    for (int k = 0; k < 4; ++k) {
      const double t = (degrees + 90.0 * k) * kPi / 180.0;
      pts.push_back({std::cos(t), std::sin(t)});
    }
    return testing::polygon(pts);
  };
  const auto r = build_loft({profile_at(0, square_turned(0)), profile_at(3, square_turned(100))}, false);
  ASSERT_TRUE(r.has_value()) << r.error();
  const double t = 10.0 * kPi / 180.0;
  expect_point(segment_start(r->sections[1].loops[0][0]), {std::cos(t), std::sin(t), 3}, 1e-12);
}

TEST(BuildLoft, CircleSeamFollowsItsNeighbour) {
  // Square first (the reference), then a circle: the circle's first arc
  // starts on the side where the square's start vertex lies.
  const auto r = build_loft({profile_at(0, testing::polygon({{2, 2}, {-2, 2}, {-2, -2}, {2, -2}})),
                             profile_at(5, circle(0, 0, 1))},
                            false);
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->sections[1].loops[0].size(), 4u);
  expect_point(segment_start(r->sections[1].loops[0][0]), {std::sqrt(0.5), std::sqrt(0.5), 5}, 1e-12);
  // All circles: section 0's seam on its x axis, the others following.
  const auto all = build_loft({profile_at(0, circle(0, 0, 10)), profile_at(20, circle(0, 0, 5))}, false);
  ASSERT_TRUE(all.has_value());
  expect_point(segment_start(all->sections[0].loops[0][0]), {10, 0, 0});
  expect_point(segment_start(all->sections[1].loops[0][0]), {5, 0, 20});
}

TEST(BuildLoft, TriangleToSquareSplitsAtCommonPositions) {
  const double s3 = std::sqrt(3.0);
  const auto r = build_loft({profile_at(0, testing::polygon({{-1, -s3 / 3}, {1, -s3 / 3}, {0, 2 * s3 / 3}})),
                             profile_at(10, rectangle(-1, -1, 2, 2))},
                            false);
  ASSERT_TRUE(r.has_value()) << r.error();
  const std::vector<double> expected{0, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75};
  for (const auto& s : r->sections) {
    ASSERT_EQ(s.loops[0].size(), 6u);
    expect_closed_chain(s.loops[0]);
    const auto p = loop_vertex_parameters({s.loops[0]})[0];
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(p[i], expected[i], 1e-9);
  }
}

TEST(BuildLoft, HolesAreOrientedAndMatchedByIndex) {
  const auto r = build_loft({profile_at(0, rectangle(0, 0, 10, 10), {circle(5, 5, 2)}),
                             profile_at(10, rectangle(0, 0, 10, 10), {rectangle(4, 4, 2, 2)})},
                            false);
  ASSERT_TRUE(r.has_value()) << r.error();
  for (const auto& s : r->sections) {
    ASSERT_EQ(s.loops.size(), 2u);
    EXPECT_GT(loop_centroid_and_area(s.loops[0]).area.z, 0.0);
    EXPECT_LT(loop_centroid_and_area(s.loops[1]).area.z, 0.0);
    EXPECT_EQ(s.loops[1].size(), 4u);
  }
  const auto bad = build_loft({profile_at(0, rectangle(0, 0, 10, 10), {profile::Segments{{4, 4}, {}}}),
                               profile_at(10, rectangle(0, 0, 10, 10), {rectangle(4, 4, 2, 2)})},
                              false);
  EXPECT_EQ(bad.error(), "profile path has no segments");
}

}  // namespace
}  // namespace lv::sections
