/*
 * Checks the sections built for a tapered extrusion at both ends of its range: the levels, break
 * flags and offset corner positions of accepted input, and the exact error text of refused input.
 * One test reads the sections directly, the other runs a table of bad calls.
 */
#include "kernel/modeling/sections/taper_sections.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using testing::circle;
using testing::expect_point;
using testing::profile_at;
using testing::rectangle;

TEST(BuildTaperedExtrusion, LevelsAndOffsets) {
  // A positive angle shrinks the sections away from the profile plane on
  // both sides; the hole grows.
  const PlanarProfile p = profile_at(0, rectangle(-10, -10, 20, 20), {circle(0, 0, 2)});
  // The expected inset is distance times the tangent of the angle, about 0.1763 here: 0.88 at
  // level -5 and 1.76 at level 10.
  const double t = std::tan(10.0 * 0.017453292519943295);
  const auto r = build_tapered_extrusion(p, -5, 10, 10.0);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The range straddles the profile plane, so level 0 appears as a section of its own between the
  // ends.
  EXPECT_EQ(r->params, (std::vector<double>{-5, 0, 10}));
  EXPECT_EQ(r->breaks, (std::vector<bool>{true, true, true}));
  ASSERT_EQ(r->sections.size(), 3u);
  expect_point(segment_start(r->sections[0].loops[0][0]), {-10 + 5 * t, -10 + 5 * t, -5}, 1e-12);
  expect_point(segment_start(r->sections[1].loops[0][0]), {-10, -10, 0});
  expect_point(segment_start(r->sections[2].loops[0][0]), {-10 + 10 * t, -10 + 10 * t, 10}, 1e-12);
  // The hole runs clockwise about the normal and has grown by the offset.
  const auto hole = loop_centroid_and_area(r->sections[2].loops[1]);
  EXPECT_LT(hole.area.z, 0.0);
  EXPECT_NEAR(core::distance(segment_start(r->sections[2].loops[1][0]), {0, 0, 10}), 2 + 10 * t, 1e-12);

  // A range that starts on the plane gives two levels, with 0 not repeated. Levels count from the
  // profile plane, so the end section lies at z = 3 + 4 = 7.
  const auto straight = build_tapered_extrusion(profile_at(3, rectangle(0, 0, 1, 2)), 0, 4, 0.0);
  ASSERT_TRUE(straight.has_value());
  EXPECT_EQ(straight->params, (std::vector<double>{0, 4}));
  expect_point(segment_start(straight->sections[1].loops[0][2]), {1, 2, 7});
  // A steep angle is accepted while the offset stays small: 0.01 x tan(88.9) is about 0.52, well
  // under the half width of 5.
  EXPECT_TRUE(build_tapered_extrusion(profile_at(0, rectangle(0, 0, 10, 10)), 0, 0.01, 88.9).has_value());
}

TEST(BuildTaperedExtrusion, Refusals) {
  struct Case {
    PlanarProfile profile;
    double start;
    double end;
    double angle;
    const char* text;
  };
  const PlanarProfile square = profile_at(0, rectangle(0, 0, 10, 10));
  // The 45 degree case insets by 10 where the square has 5 to give. In the hole case tan(5.7106)
  // is about 0.1, so distance 10 uses up the whole radius of 1.
  const Case cases[] = {
      {square, 5, 5, 0, "invalid extrude range 5..5"},
      {square, 0, std::nan(""), 0, "invalid extrude range 0..NaN"},
      {square, 0, 1, 89, "draft angle must be between -89 and 89 degrees (got 89)"},
      {square, 0, 1, -89, "draft angle must be between -89 and 89 degrees (got -89)"},
      {square, 0, 10, 45, "draft at distance 10.000: segment 0 vanishes; the draft or offset is too large"},
      {profile_at(0, rectangle(0, 0, 10, 10), {circle(5, 5, 1)}), -10, 0, -5.7106,
       "draft at distance -10.000, hole 0: a circle of radius 1.0000 vanishes (offset 1.0000)"},
      {profile_at(0, profile::Segments{{0, 0}, {profile::Cubic{{1, 1}, {2, 1}, {3, 0}}}}), 0, 1, 1,
       "draft at distance 1.000: profiles with spline segments cannot be offset"},
  };
  for (const auto& c : cases) {
    const auto r = build_tapered_extrusion(c.profile, c.start, c.end, c.angle);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

}  // namespace
}  // namespace lv::sections
