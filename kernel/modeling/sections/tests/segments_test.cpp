/*
 * Checks the operations on 3D lines, arcs and cubics and on the loops built from them: length,
 * points, tangents, splitting, reversal, area and the cubic length table. Positions along a
 * segment are given as fractions of its length, which for a cubic differ from its curve parameter.
 * Expected values come from simple geometry, with wider tolerances where a cubic's length is only
 * approximated.
 */
#include "kernel/modeling/sections/segments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using core::Point3;
using core::Vector3;
using testing::expect_point;

using lv::core::kPi;

// A quarter of the unit circle in the xy plane, counter-clockwise from +x.
segment::Arc quarter() {
  return segment::Arc{{1, 0, 0}, {std::cos(kPi / 4), std::sin(kPi / 4), 0}, {0, 1, 0}};
}

TEST(SectionSegments, LengthsPointsAndTangentsByKind) {
  const Segment3 line = segment::Line{{0, 0, 0}, {3, 4, 0}};
  EXPECT_DOUBLE_EQ(segment_length(line), 5.0);
  // A fifth of the length 5 is one unit along the direction (0.6, 0.8).
  expect_point(segment_point_at(line, 0.2), {0.6, 0.8, 0});

  const Segment3 arc = quarter();
  EXPECT_NEAR(segment_length(arc), kPi / 2, 1e-12);
  expect_point(segment_point_at(arc, 0.5), {std::cos(kPi / 4), std::sin(kPi / 4), 0}, 1e-12);
  const auto [a0, a1] = segment_end_tangents(arc);
  // End tangents are unit vectors in the direction of travel, at the end as well as at the start.
  expect_point(core::to_point(a0), {0, 1, 0}, 1e-12);
  expect_point(core::to_point(a1), {-1, 0, 0}, 1e-12);

  // A straight cubic with uneven handles: its length fractions are lengths,
  // not curve parameters.
  const Segment3 cubic = segment::Cubic{{0, 0, 0}, {0.1, 0, 0}, {0.2, 0, 0}, {3, 0, 0}};
  EXPECT_NEAR(segment_length(cubic), 3.0, 1e-9);
  // At curve parameter 0.5 this cubic is only at x = 0.4875; half its length is at 1.5. The loose
  // tolerance leaves room for the approximated lengths.
  EXPECT_NEAR(segment_point_at(cubic, 0.5).x, 1.5, 2e-3);
  // A cubic whose first handle vanishes takes its next usable difference.
  const Segment3 flat_start = segment::Cubic{{0, 0, 0}, {0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  expect_point(core::to_point(segment_end_tangents(flat_start).first),
               core::to_point(core::normalize(Vector3{1, 1, 0})), 1e-12);
  // No usable direction at all: the x axis.
  const Segment3 dot = segment::Line{{1, 1, 1}, {1, 1, 1}};
  EXPECT_EQ(segment_end_tangents(dot).first, Vector3::unit_x());
  // Three collinear points define no circle; the length is then 0 and not the chord's 2.
  EXPECT_EQ(segment_length(segment::Arc{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 0.0);
}

TEST(SectionSegments, SplitsKeepTheCurve) {
  const auto [a, b] = split_segment(quarter(), 0.25);
  // A quarter of the 90 degree arc is 22.5 degrees, pi / 8 on the unit circle.
  EXPECT_NEAR(segment_length(a), kPi / 8, 1e-12);
  EXPECT_NEAR(segment_length(b), 3 * kPi / 8, 1e-12);
  expect_point(segment_end(a), {std::cos(kPi / 8), std::sin(kPi / 8), 0}, 1e-12);
  expect_point(segment_start(b), segment_end(a));
  const auto& first = std::get<segment::Arc>(a);
  // Each piece needs a through point of its own: the original one at pi / 4 lies beyond the end of
  // the first piece, at pi / 8.
  expect_point(first.through, {std::cos(kPi / 16), std::sin(kPi / 16), 0}, 1e-12);

  const segment::Cubic c{{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
  const auto [c1, c2] = split_segment(c, 0.3);
  const double whole = segment_length(c);
  // The split is at 0.3 of the length, not at parameter 0.3, and is only as exact as the length
  // approximation.
  EXPECT_NEAR(segment_length(c1), 0.3 * whole, 1e-3 * whole);
  EXPECT_NEAR(segment_length(c1) + segment_length(c2), whole, 1e-5 * whole);
  // Splitting and evaluating must agree closely on where a fraction lies, however rough the length
  // itself is.
  expect_point(segment_end(c1), segment_point_at(c, 0.3), 1e-12);
}

TEST(SectionSegments, ReversalKeepsTheArcsThroughPoint) {
  const Segment3 r = reversed_segment(quarter());
  const auto& arc = std::get<segment::Arc>(r);
  expect_point(arc.start, {0, 1, 0});
  // Only start and end swap; the through point still selects the same side of the circle.
  expect_point(arc.through, quarter().through);
  expect_point(arc.end, {1, 0, 0});
  const auto c = std::get<segment::Cubic>(reversed_segment(segment::Cubic{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(c.p0, (Point3{3, 0, 0}));
  EXPECT_EQ(c.p1, (Point3{2, 0, 0}));
}

TEST(SectionSegments, PolygonCentroidAndAreaOfLoops) {
  const SectionLoop square{segment::Line{{0, 0, 2}, {2, 0, 2}}, segment::Line{{2, 0, 2}, {2, 2, 2}},
                           segment::Line{{2, 2, 2}, {0, 2, 2}}, segment::Line{{0, 2, 2}, {0, 0, 2}}};
  // Each line adds one point, since its end is the start of the next line.
  EXPECT_EQ(loop_polygon(square).size(), 4u);
  const CentroidArea ca = loop_centroid_and_area(square);
  expect_point(ca.centroid, {1, 1, 2});
  // The area is a vector along the loop's normal: 2 x 2 = 4, pointing to +z for a
  // counter-clockwise loop.
  expect_point(core::to_point(ca.area), {0, 0, 4});

  // The reversed loop has the opposite area vector.
  expect_point(core::to_point(loop_centroid_and_area(reversed_loop(square)).area), {0, 0, -4});

  // A circle of four arcs: 32 polygon points, the area of the inscribed
  // 32-gon.
  SectionLoop circle;
  for (int q = 0; q < 4; ++q) {
    const auto at = [](double t) { return Point3{std::cos(t), std::sin(t), 0}; };
    circle.push_back(segment::Arc{at(q * kPi / 2), at(q * kPi / 2 + kPi / 4), at((q + 1) * kPi / 2)});
  }
  EXPECT_EQ(loop_polygon(circle).size(), 32u);
  // Each arc adds eight points, and the area is that of the polygon: 16 sin(2 pi / 32) is about
  // 3.121, a little below pi.
  EXPECT_NEAR(loop_centroid_and_area(circle).area.z, 16 * std::sin(2 * kPi / 32), 1e-12);

  // An empty loop has no centroid, so its coordinates are NaN, while its area is a plain zero.
  EXPECT_TRUE(std::isnan(loop_centroid_and_area({}).centroid.x));
  EXPECT_EQ(loop_centroid_and_area({}).area, Vector3::zero());
}

TEST(SectionSegments, CubicLengthTableAndParameters) {
  const segment::Cubic c{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  const CubicLengthTable table = cubic_length_table(c);
  // The table holds running lengths from 0 up to the whole length.
  EXPECT_EQ(table.front(), 0.0);
  EXPECT_NEAR(table.back(), 3.0, 1e-12);
  // Evenly spaced handles: length and parameter agree.
  EXPECT_NEAR(cubic_parameter_at_length(table, 0.37), 0.37, 1e-12);
  // The second argument is a fraction of the whole length; values outside 0 to 1 are clamped to
  // the ends.
  EXPECT_EQ(cubic_parameter_at_length(table, -1.0), 0.0);
  EXPECT_EQ(cubic_parameter_at_length(table, 2.0), 1.0);
  // A cubic of no length keeps the fraction.
  const CubicLengthTable zero = cubic_length_table(segment::Cubic{});
  // With a total length of zero there is nothing to divide by, so the fraction itself serves as
  // the parameter.
  EXPECT_EQ(cubic_parameter_at_length(zero, 0.3), 0.3);
  // Three intervals need four points, both ends included.
  EXPECT_EQ(sample_segment(c, 3).size(), 4u);
}

}  // namespace
}  // namespace lv::sections
