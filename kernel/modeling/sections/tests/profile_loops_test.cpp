/*
 * Checks how a 2D profile becomes a closed 3D loop of segments and how that loop is then turned to
 * suit a direction of travel. profile_loop_segments places the path in a plane, drops tiny lines
 * and closes the loop; orient_loop takes its result and keeps or reverses it. profile_loops_along
 * does both for an outer loop and its holes. Errors are compared as whole texts, including the
 * label the caller passes in.
 */
#include "kernel/modeling/sections/profile_loops.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;
using testing::expect_closed_chain;
using testing::expect_point;
using testing::plane_at;

TEST(ProfileLoopSegments, CircleRadiusFailures) {
  struct Case {
    double radius;
    const char* text;
  };
  // NaN compares false with every number, so a test for a radius at or below zero would not catch
  // it by itself; it needs its own case here.
  const Case cases[] = {{0.0, "invalid circle radius 0"},
                        {-1.0, "invalid circle radius -1"},
                        {std::nan(""), "invalid circle radius NaN"}};
  for (const auto& c : cases) {
    const auto loop = profile_loop_segments(plane_at(0), profile::Circle{{0, 0}, c.radius});
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error(), c.text);
  }
}

TEST(ProfileLoopSegments, CircleQuartersFollowTheSeam) {
  const PlaneFrame plane = plane_at(2);
  const auto plain = profile_loop_segments(plane, profile::Circle{{1, 1}, 2});
  ASSERT_TRUE(plain.has_value());
  ASSERT_EQ(plain->size(), 4u);
  // Without a seam the circle starts at its centre plus the radius along the plane's x axis, (1 +
  // 2, 1), at the plane's height 2. The first quarter ends above the centre, so the loop runs
  // counter-clockwise about +z.
  expect_point(segment_start((*plain)[0]), {3, 1, 2});
  expect_point(segment_end((*plain)[0]), {1, 3, 2}, 1e-12);
  expect_closed_chain(*plain);

  // The seam's part across the normal decides the first point.
  const auto seamed = profile_loop_segments(plane, profile::Circle{{1, 1}, 2}, Vector3{0, -5, 7});
  ASSERT_TRUE(seamed.has_value());
  // Dropping the z part of (0, -5, 7) leaves the direction -y, so the start is (1, 1 - 2, 2). The
  // seam's length has no influence.
  expect_point(segment_start((*seamed)[0]), {1, -1, 2});
  // A seam along the normal falls back to the x axis.
  const auto along = profile_loop_segments(plane, profile::Circle{{1, 1}, 2}, Vector3{0, 0, 3});
  ASSERT_TRUE(along.has_value());
  expect_point(segment_start((*along)[0]), {3, 1, 2});
}

TEST(ProfileLoopSegments, PathsCloseAndDropShortLines) {
  const PlaneFrame plane = plane_at(0);
  // Four lines back to the start: no closing line.
  const auto closed = profile_loop_segments(plane, testing::rectangle(0, 0, 2, 1));
  ASSERT_TRUE(closed.has_value());
  // The rectangle already ends with a line to its start; one more closing line would have no
  // length.
  EXPECT_EQ(closed->size(), 4u);
  // The last line missing: the closing line is the fourth segment.
  const auto open = profile_loop_segments(
      plane, profile::Segments{{0, 0}, {profile::Line{{2, 0}}, profile::Line{{2, 1}}, profile::Line{{0, 1}}}});
  ASSERT_TRUE(open.has_value());
  ASSERT_EQ(open->size(), 4u);
  // The added line runs from the last point to the path's start, so the loop keeps the direction
  // of the path.
  EXPECT_EQ(std::get<segment::Line>((*open)[3]), (segment::Line{{0, 1, 0}, {0, 0, 0}}));
  expect_closed_chain(*open);
  // A line shorter than the tolerance leaves no trace.
  const auto tiny = profile_loop_segments(
      plane, profile::Segments{{1, 1}, {profile::Line{{2, 1}}, profile::Line{{2, 1 + 1e-10}},
                                        profile::Line{{2, 2}}, profile::Line{{1, 1}}}});
  ASSERT_TRUE(tiny.has_value());
  // Of the four lines the one of length 1e-10 is gone, and the path already ends at its start, so
  // no closing line makes up for it.
  EXPECT_EQ(tiny->size(), 3u);
  // A D shape: one line and one arc back to the start.
  const auto d = profile_loop_segments(plane, profile::Segments{{0, -1}, {profile::Line{{0, 1}},
                                                                          profile::Arc{{1, 0}, {0, -1}}}});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->size(), 2u);
  // The ends of both segments lie on the line x = 0, so the area can only come from points inside
  // the arc. The shape runs clockwise about +z, and orient_loop must accept it all the same.
  EXPECT_TRUE(orient_loop(*d, {0, 0, 1}, true, "the profile").has_value());
}

TEST(ProfileLoopSegments, PathFailures) {
  const PlaneFrame plane = plane_at(0);
  struct Case {
    ProfilePath path;
    const char* text;
  };
  // The second and third paths fail because nothing is left once the tiny lines are dropped. The
  // arc's through point is only 1e-12 off its chord, too little to define a circle.
  const Case cases[] = {
      {profile::Segments{{0, 0}, {}}, "profile path has no segments"},
      {profile::Segments{{0, 0}, {profile::Line{{0, 0}}}}, "profile path must enclose an area"},
      {profile::Segments{{0, 0}, {profile::Line{{1e-12, 0}}, profile::Line{{0, 0}}}},
       "profile path must enclose an area"},
      {profile::Segments{{0, 0}, {profile::Arc{{1.0, 1e-12}, {2, 0}}, profile::Line{{0, 3}}}},
       "arc through [1.0, 1e-12] is degenerate"},
  };
  for (const auto& c : cases) {
    const auto loop = profile_loop_segments(plane, c.path);
    ASSERT_FALSE(loop.has_value()) << c.text;
    EXPECT_EQ(loop.error(), c.text);
  }
  // Out and back along one line: two segments, but no area.
  const auto out_back = profile_loop_segments(plane, profile::Segments{{0, 0}, {profile::Line{{1, 0}}}});
  ASSERT_TRUE(out_back.has_value());
  // The single line gains a closing line back, so profile_loop_segments accepts it. The missing
  // area is found only by orient_loop, which puts the caller's label in front of its message.
  EXPECT_EQ(out_back->size(), 2u);
  EXPECT_EQ(orient_loop(*out_back, {0, 0, 1}, true, "section 3").error(), "section 3 encloses no area");
}

TEST(OrientLoop, OuterCounterClockwiseHolesClockwiseAgainstTravel) {
  const auto square = profile_loop_segments(plane_at(0), testing::rectangle(0, 0, 1, 1));
  ASSERT_TRUE(square.has_value());
  const Vector3 up{0, 0, 1};
  const auto kept = orient_loop(*square, up, true, "the profile");
  ASSERT_TRUE(kept.has_value());
  // A loop that already runs the right way comes back exactly equal, with no rounding and the same
  // first segment.
  EXPECT_EQ(*kept, *square);
  const auto reversed = orient_loop(*square, -up, true, "the profile");
  ASSERT_TRUE(reversed.has_value());
  // Seen along -z the square runs clockwise, so an outer loop has to be reversed.
  EXPECT_EQ(*reversed, reversed_loop(*square));
  // A hole must run against the outer loop, so the same square and travel now give the reverse.
  EXPECT_EQ(*orient_loop(*square, up, false, "a profile hole"), reversed_loop(*square));

  EXPECT_EQ(orient_loop(*square, {0, 0, 0}, true, "hole 1 of section 2").error(),
            "hole 1 of section 2: no direction of travel");
  // The travel is not quite in the plane: its part along the normal is about 0.0005 of its length.
  // That is still too flat to cross the plane usefully, so the check works with a margin and not
  // with exact zero.
  EXPECT_EQ(orient_loop(*square, {1, 0, 0.0005}, true, "section 0").error(),
            "section 0 lies along the direction of travel (its plane must cross the loft/sweep path)");
}

TEST(ProfileLoopsAlong, OuterThenHolesWithTheirLabels) {
  const PlanarProfile p = testing::profile_at(0, testing::rectangle(0, 0, 4, 4), {testing::circle(2, 2, 1)});
  const auto loops = profile_loops_along(p, {0, 0, -1});
  ASSERT_TRUE(loops.has_value());
  ASSERT_EQ(loops->size(), 2u);
  // The travel is -z, so the outer loop's area vector points along it, to negative z, and the
  // hole's against it. The outer loop comes first in the result, followed by the hole.
  EXPECT_LT(loop_centroid_and_area((*loops)[0]).area.z, 0.0);
  EXPECT_GT(loop_centroid_and_area((*loops)[1]).area.z, 0.0);
  const auto along = profile_loops_along(p, {1, 0, 0});
  EXPECT_EQ(along.error(), "the profile lies along the direction of travel (its plane must cross the loft/sweep path)");
  const PlanarProfile bad_hole = testing::profile_at(0, testing::rectangle(0, 0, 4, 4), {testing::circle(2, 2, 0)});
  // The outer loop is valid here; the hole's own failure ends the call and its text is passed on
  // without a label.
  EXPECT_EQ(profile_loops_along(bad_hole, {0, 0, 1}).error(), "invalid circle radius 0");
}

}  // namespace
}  // namespace lv::sections
