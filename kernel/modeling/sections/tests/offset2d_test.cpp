/*
 * Checks offset_wire_2d, where a positive distance moves a closed loop towards its inside and a
 * negative one outwards, whichever way the loop runs. Successful results are reduced to their
 * joint points by path_points or to a signed area, so position and orientation are both compared.
 * Refused input is compared with its whole error text. The last test covers arc_circle and
 * loop_signed_area directly.
 */
#include "kernel/modeling/sections/offset2d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using core::Point2;
using testing::rectangle;

using lv::core::kPi;

// Gives the start and then the end of each segment, so a closed path lists its first point twice
// and an arc's through point does not appear. The std::get throws if the path is a circle.
std::vector<Point2> path_points(const ProfilePath& p) {
  const auto& s = std::get<profile::Segments>(p);
  std::vector<Point2> out{s.start};
  for (const auto& seg : s.segments) out.push_back(std::visit([](const auto& g) { return g.to; }, seg));
  return out;
}

void expect_points(const std::vector<Point2>& got, const std::vector<Point2>& want, double tol = 1e-12) {
  // A size mismatch leaves only this helper, not the calling test; it keeps the loop below from
  // indexing past the shorter vector.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, tol) << i;
    EXPECT_NEAR(got[i].y, want[i].y, tol) << i;
  }
}

TEST(OffsetWire2d, SquaresShrinkAndGrowKeepingTheirOrientation) {
  const auto inner = offset_wire_2d(rectangle(0, 0, 10, 10), 1.0);
  ASSERT_TRUE(inner.has_value()) << inner.error();
  expect_points(path_points(*inner), {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}});
  // Both sides lose 1 at each end: 8 x 8 = 64, positive because the loop is still
  // counter-clockwise.
  EXPECT_NEAR(loop_signed_area(*inner), 64.0, 1e-9);
  // A clockwise square moves inwards too.
  const auto cw = offset_wire_2d(testing::polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), 1.0);
  ASSERT_TRUE(cw.has_value());
  // The sign shows that the loop still runs clockwise, the size that it shrank; moving outwards
  // would give -144.
  EXPECT_NEAR(loop_signed_area(*cw), -64.0, 1e-9);
  const auto outer = offset_wire_2d(rectangle(0, 0, 10, 10), -2.0);
  ASSERT_TRUE(outer.has_value());
  // Growing keeps sharp corners: five points means four lines with no rounding arcs, each side
  // being 10 + 2 * 2 = 14 long.
  expect_points(path_points(*outer), {{-2, -2}, {12, -2}, {12, 12}, {-2, 12}, {-2, -2}});
  // An open path is closed before it is offset.
  const auto open = offset_wire_2d(
      profile::Segments{{0, 0}, {profile::Line{{10, 0}}, profile::Line{{10, 10}}, profile::Line{{0, 10}}}}, 1.0);
  ASSERT_TRUE(open.has_value());
  // The side at x = 1 comes from the closing line, which the input left out.
  expect_points(path_points(*open), {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}});
  // No offset: the loop as it was.
  EXPECT_EQ(*offset_wire_2d(rectangle(0, 0, 10, 10), 0.0), rectangle(0, 0, 10, 10));
}

TEST(OffsetWire2d, ArcsKeepTheirCentres) {
  // A slot: two lines and two half circles of radius 2.
  const ProfilePath slot = profile::Segments{
      {0, 0}, {profile::Line{{10, 0}}, profile::Arc{{12, 2}, {10, 4}}, profile::Line{{0, 4}}, profile::Arc{{-2, 2}, {0, 0}}}};
  // The 10 x 4 rectangle gives 40, the two half discs of radius 2 together 4 pi.
  EXPECT_NEAR(loop_signed_area(slot), 40.0 + 4 * kPi, 1e-9);
  const auto thin = offset_wire_2d(slot, 0.5);
  ASSERT_TRUE(thin.has_value()) << thin.error();
  // The height falls to 3 and the radius to 1.5, hence 10 * 3 + 1.5² pi.
  EXPECT_NEAR(loop_signed_area(*thin), 30.0 + 2.25 * kPi, 1e-9);
  // Lines and arcs meet tangentially, so the joints move only in y and keep x = 0 and x = 10.
  expect_points(path_points(*thin), {{0, 0.5}, {10, 0.5}, {10, 3.5}, {0, 3.5}, {0, 0.5}}, 1e-9);
  // The distance equals the arc radius; a radius of exactly zero already counts as vanished.
  const auto gone = offset_wire_2d(slot, 2.0);
  EXPECT_EQ(gone.error(), "arc segment 1 (radius 0.0000) vanishes; the draft or offset is too large");
}

TEST(OffsetWire2d, Refusals) {
  struct Case {
    ProfilePath loop;
    double distance;
    const char* text;
  };
  // At distance 5 the 10 long sides shrink to 10 - 2 * 5 = 0, and at 7 they would be -4 long and
  // run backwards; both must be refused. The last polygon repeats (10, 0), which makes segment 1 a
  // line of no length. Segment numbers in the messages count from zero.
  const Case cases[] = {
      {rectangle(0, 0, 10, 10), std::nan(""), "offset distance is not finite"},
      {testing::circle(0, 0, 2), 2.0, "a circle of radius 2.0000 vanishes (offset 2.0000)"},
      {rectangle(0, 0, 10, 10), 5.0, "segment 0 vanishes; the draft or offset is too large"},
      {rectangle(0, 0, 10, 10), 7.0, "segment 0 vanishes; the draft or offset is too large"},
      {profile::Segments{{0, 0}, {profile::Cubic{{1, 1}, {2, 1}, {3, 0}}, profile::Line{{0, 0}}}}, 1.0,
       "profiles with spline segments cannot be offset"},
      {profile::Segments{{0, 0}, {}}, 1.0, "profile path has no segments"},
      {profile::Segments{{0, 0}, {profile::Line{{5, 0}}, profile::Line{{0, 0}}}}, 1.0, "profile encloses no area"},
      {testing::polygon({{0, 0}, {10, 0}, {10, 0}, {0, 10}}), 1.0, "segment 1 has zero length"},
  };
  for (const auto& c : cases) {
    const auto r = offset_wire_2d(c.loop, c.distance);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
  // A hole circle grows by the distance.
  const auto grown = offset_wire_2d(testing::circle(1, 2, 2), -0.5);
  ASSERT_TRUE(grown.has_value());
  // The new radius is 2 - (-0.5) = 2.5 and the centre stays put.
  EXPECT_EQ(std::get<profile::Circle>(*grown), (profile::Circle{{1, 2}, 2.5}));
}

TEST(OffsetWire2d, ArcCircleAndAreas) {
  const auto c = arc_circle({1, 0}, {0, 1}, {-1, 0});
  ASSERT_TRUE(c.has_value());
  EXPECT_NEAR(c->center.x, 0.0, 1e-15);
  EXPECT_NEAR(c->radius, 1.0, 1e-15);
  EXPECT_TRUE(c->counter_clockwise);
  // The sweep is positive for both directions; the clockwise arc below also reports pi, and only
  // counter_clockwise tells them apart.
  EXPECT_NEAR(c->sweep, kPi, 1e-15);
  const auto cw = arc_circle({-1, 0}, {0, 1}, {1, 0});
  ASSERT_TRUE(cw.has_value());
  EXPECT_FALSE(cw->counter_clockwise);
  EXPECT_NEAR(cw->sweep, kPi, 1e-15);
  // The middle point is 1e-14 off a chord of length 2, which counts as collinear and so has no
  // circle.
  EXPECT_FALSE(arc_circle({0, 0}, {1, 1e-14}, {2, 0}).has_value());
  EXPECT_NEAR(loop_signed_area(testing::circle(0, 0, 2)), 4 * kPi, 1e-15);
  // A cubic's exact area: the Bézier "D" over the chord from (0, 0) to (3, 0).
  const ProfilePath d = profile::Segments{{3, 0}, {profile::Cubic{{3, 3}, {0, 3}, {0, 0}}}};
  // The path ends at (0, 0) without a closing line, and the chord is implied. With y = 9t(1 - t)
  // and x' = -18t(1 - t), the area is the integral of 162t²(1 - t)², which is 162 / 30 = 5.4.
  EXPECT_NEAR(loop_signed_area(d), 5.4, 1e-12);
}

}  // namespace
}  // namespace lv::sections
