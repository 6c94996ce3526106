#include "kernel/modeling/sections/loop_distance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/sections/profile_loops.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using core::Point3;
using core::Vector3;
using testing::expect_point;

using lv::core::kPi;

std::vector<Segment3> chain_123() {
  return {segment::Line{{0, 0, 0}, {1, 0, 0}}, segment::Line{{1, 0, 0}, {1, 2, 0}}, segment::Line{{1, 2, 0}, {4, 2, 0}}};
}

TEST(LoopDistance, TablesAndLocations) {
  EXPECT_EQ(cumulative_lengths({}).table, (std::vector<double>{0}));
  const ArcLengthTable t = cumulative_lengths(chain_123());
  EXPECT_EQ(t.table, (std::vector<double>{0, 1, 3, 6}));
  EXPECT_EQ(t.total, 6.0);
  struct Case {
    double s;
    std::size_t span;
    double fraction;
  };
  for (const Case c : {Case{-1, 0, 0}, Case{7, 2, 1}, Case{1, 1, 0}, Case{2, 1, 0.5}, Case{6, 2, 1}}) {
    const auto [span, f] = locate_distance(t.table, c.s);
    EXPECT_EQ(span, c.span) << c.s;
    EXPECT_DOUBLE_EQ(f, c.fraction) << c.s;
  }
  // A zero-length span gives fraction 0; an empty chain's table reads no
  // further than its one entry.
  const std::vector<double> flat{0, 1, 1, 2};
  EXPECT_EQ(locate_distance(flat, 1.0), (std::pair<std::size_t, double>{2, 0.0}));
  EXPECT_EQ(locate_distance(std::vector<double>{0}, 3.0), (std::pair<std::size_t, double>{0, 0.0}));
  expect_point(loop_point_at_distance(chain_123(), t.table, 4.5), {2.5, 2, 0});
}

TEST(LoopDistance, Tangents) {
  const auto at = [](double a) { return Point3{std::cos(a), std::sin(a), 0}; };
  const std::vector<Segment3> arc{segment::Arc{at(0), at(kPi / 4), at(kPi / 2)}};
  const auto t = cumulative_lengths(arc);
  expect_point(core::to_point(loop_tangent_at_distance(arc, t.table, 0)), {0, 1, 0}, 1e-12);
  expect_point(core::to_point(loop_tangent_at_distance(arc, t.table, t.total)), {-1, 0, 0}, 1e-12);
  const std::vector<Segment3> dot{segment::Line{{1, 1, 1}, {1, 1, 1}}};
  EXPECT_EQ(loop_tangent_at_distance(dot, cumulative_lengths(dot).table, 0), Vector3::unit_x());
  const std::vector<Segment3> cubic{segment::Cubic{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}};
  expect_point(core::to_point(loop_tangent_at_distance(cubic, cumulative_lengths(cubic).table, 0)), {1, 0, 0}, 1e-5);
}

TEST(LoopDistance, ClosestPointsPreferTheEarlierSegment) {
  const auto square = *profile_loop_segments(testing::plane_at(0), testing::rectangle(0, 0, 2, 2));
  const LoopLocation corner = closest_point_on_loop(square, {2, 0, 0});
  EXPECT_EQ(corner.segment, 0u);
  EXPECT_EQ(corner.fraction, 1.0);
  EXPECT_EQ(corner.distance, 0.0);
  const LoopLocation side = closest_point_on_loop(square, {2.5, 0.7, 1});
  EXPECT_EQ(side.segment, 1u);
  EXPECT_NEAR(side.fraction, 0.35, 1e-6);
  EXPECT_NEAR(side.distance, std::hypot(0.5, 1.0), 1e-12);
  const LoopLocation none = closest_point_on_loop({}, {0, 0, 0});
  EXPECT_EQ(none.segment, 0u);
  EXPECT_TRUE(std::isinf(none.distance));
}

TEST(LoopDistance, SplitsSnapAndOrderTheirPoints) {
  const auto square = *profile_loop_segments(testing::plane_at(0), testing::rectangle(0, 0, 2, 2));
  // Near a vertex (along its segment): no new segment.
  const auto [snapped, si] = split_loop_at_points(square, std::vector<Point3>{{2 - 1e-8, 0, 0}}, 1e-7);
  EXPECT_EQ(snapped.size(), 4u);
  EXPECT_EQ(si, (std::vector<std::size_t>{1}));
  // Two points on one segment, given in reverse order.
  const auto [twice, ti] = split_loop_at_points(square, std::vector<Point3>{{1.5, 0, 0}, {0.5, 0, 0}}, 1e-7);
  ASSERT_EQ(twice.size(), 6u);
  EXPECT_EQ(ti, (std::vector<std::size_t>{2, 1}));
  expect_point(segment_start(twice[1]), {0.5, 0, 0});
  expect_point(segment_start(twice[2]), {1.5, 0, 0});
  testing::expect_closed_chain(twice);
  // The middle of a segment adds exactly one.
  const auto [once, oi] = split_loop_at_points(square, std::vector<Point3>{{2, 1, 0}}, 1e-7);
  EXPECT_EQ(once.size(), 5u);
  EXPECT_EQ(oi, (std::vector<std::size_t>{2}));
  // Without snapping, points a hair from either end of a side still leave
  // pieces of at least 1e-9 of the side: no piece of zero length.
  const auto [hair, hi] = split_loop_at_points(square, std::vector<Point3>{{2e-11, 0, 0}, {2 - 2e-11, 0, 0}}, 0.0);
  ASSERT_EQ(hair.size(), 6u);
  EXPECT_EQ(hi, (std::vector<std::size_t>{1, 2}));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_GE(segment_length(hair[i]), 2e-9 * (1 - 1e-6)) << i;
  EXPECT_NEAR(segment_length(hair[0]), 2e-9, 1e-15);
  EXPECT_NEAR(segment_length(hair[2]), 2e-9, 1e-12);
  testing::expect_closed_chain(hair);
}

TEST(LoopDistance, ReversalAndScale) {
  const auto c = chain_123();
  EXPECT_EQ(reverse_segments(reverse_segments(c)), c);
  EXPECT_EQ(std::get<segment::Line>(reverse_segments(c).front()), (segment::Line{{4, 2, 0}, {1, 2, 0}}));
  EXPECT_NEAR(boundary_scale(std::vector<SectionLoop>{c}), std::hypot(4.0, 2.0), 1e-12);
  EXPECT_EQ(boundary_scale({}), 1e-9);
}

}  // namespace
}  // namespace lv::sections
