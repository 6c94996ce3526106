#include "kernel/modeling/sections/loop_matching.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/sections/profile_loops.hpp"
#include "kernel/modeling/sections/tests/section_test_support.hpp"

namespace lv::sections {
namespace {

using core::Point3;
using core::Vector3;
using testing::expect_closed_chain;
using testing::expect_point;
using testing::loop_length;

using lv::core::kPi;

SectionLoop loop_of(const ProfilePath& p, double height = 0) {
  return *profile_loop_segments(testing::plane_at(height), p);
}

// Equilateral triangle and square of equal perimeter-independent shape, both
// starting at their vertex on the +x side and running counter-clockwise.
SectionLoop triangle() {
  return loop_of(testing::polygon({{1, 0}, {std::cos(2 * kPi / 3), std::sin(2 * kPi / 3)},
                                   {std::cos(4 * kPi / 3), std::sin(4 * kPi / 3)}}));
}
SectionLoop square(double height = 0) { return loop_of(testing::polygon({{1, 0}, {0, 1}, {-1, 0}, {0, -1}}), height); }

TEST(LoopMatching, TriangleAndSquareShareSixVertexPositions) {
  const std::vector<SectionLoop> loops{triangle(), square(1)};
  const auto params = loop_vertex_parameters(loops);
  ASSERT_EQ(params[0].size(), 3u);
  EXPECT_NEAR(params[0][1], 1.0 / 3, 1e-12);
  EXPECT_NEAR(params[1][3], 0.75, 1e-12);

  const VertexClusters clusters = cluster_vertex_parameters(params);
  const std::vector<double> expected{0, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 0.75};
  ASSERT_EQ(clusters.parameters.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(clusters.parameters[i], expected[i], 1e-12);
  EXPECT_EQ(clusters.vertex_map[0], (std::vector<std::size_t>{0, 2, 4}));
  EXPECT_EQ(clusters.vertex_map[1], (std::vector<std::size_t>{0, 1, 3, 5}));

  const auto resampled = resample_loops(loops);
  ASSERT_TRUE(resampled.has_value());
  for (std::size_t l = 0; l < 2; ++l) {
    SCOPED_TRACE(l);
    ASSERT_EQ((*resampled)[l].size(), 6u);
    expect_closed_chain((*resampled)[l]);
    EXPECT_NEAR(loop_length((*resampled)[l]), loop_length(loops[l]), 1e-9);
    // Segment i of every loop now spans the same length fraction.
    const auto p = loop_vertex_parameters({(*resampled)[l]})[0];
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(p[i], expected[i], 1e-9);
  }
}

TEST(LoopMatching, ClustersAreMeasuredFromTheirFirstMember) {
  const VertexClusters c = cluster_vertex_parameters({{0.0, 0.10000}, {0.0, 0.10005}, {0.0, 0.10009}, {0.0, 0.10012}});
  ASSERT_EQ(c.parameters.size(), 3u);
  EXPECT_NEAR(c.parameters[1], (0.10000 + 0.10005 + 0.10009) / 3, 1e-15);
  EXPECT_EQ(c.parameters[2], 0.10012);
  // Two vertices of one loop never share a cluster, however close.
  const VertexClusters same = cluster_vertex_parameters({{0.0, 0.5, 0.50000001}, {0.0, 0.5}});
  ASSERT_EQ(same.parameters.size(), 3u);
  EXPECT_EQ(same.vertex_map[0], (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(same.vertex_map[1], (std::vector<std::size_t>{0, 1}));
}

TEST(LoopMatching, SmoothLoopsGetCommonBiarcs) {
  // A circle of four quarter arcs, and a smooth loop of five arcs (a circle
  // of another radius cut at other angles).
  const SectionLoop circle4 = loop_of(testing::circle(0, 0, 2));
  SectionLoop circle5;
  const auto at = [](double t) { return Point3{3 * std::cos(t), 3 * std::sin(t), 4}; };
  for (int i = 0; i < 5; ++i) {
    const double a = 0.3 + 2 * kPi * i / 5;
    const double b = 0.3 + 2 * kPi * (i + 1) / 5;
    circle5.push_back(segment::Arc{at(a), at((a + b) / 2), at(b)});
  }
  const std::vector<SectionLoop> loops{circle4, circle5};
  EXPECT_TRUE(loops_are_smooth(loops));
  EXPECT_EQ(cluster_vertex_parameters(loop_vertex_parameters(loops)).parameters.size(), 8u);
  const auto biarcs = approximate_loops_by_biarcs(loops);
  ASSERT_TRUE(biarcs.has_value());
  ASSERT_EQ((*biarcs)[0].size(), (*biarcs)[1].size());
  EXPECT_EQ((*biarcs)[0].size(), 16u);
  for (std::size_t l = 0; l < 2; ++l) {
    expect_closed_chain((*biarcs)[l], 1e-9);
    EXPECT_NEAR(loop_length((*biarcs)[l]), loop_length(loops[l]), 1e-6 * loop_length(loops[l]));
  }
  // A loop with a corner is not smooth.
  EXPECT_FALSE(loops_are_smooth({circle4, square()}));
}

TEST(LoopMatching, TangentArcAndDistances) {
  // Leaving the origin along +x towards (1, 1): a quarter circle about (0, 1).
  const Segment3 arc = tangent_arc_to_point({0, 0, 0}, {1, 0, 0}, {1, 1, 0});
  ASSERT_TRUE(std::holds_alternative<segment::Arc>(arc));
  const auto f = segment_arc_frame(arc);
  ASSERT_TRUE(f.has_value());
  expect_point(f->center, {0, 1, 0}, 1e-12);
  EXPECT_NEAR(f->sweep, kPi / 2, 1e-12);
  // Leaving away from the point: the long way round, still tangent.
  const Segment3 back = tangent_arc_to_point({0, 0, 0}, {-1, 0, 0}, {1, 1, 0});
  const auto fb = segment_arc_frame(back);
  ASSERT_TRUE(fb.has_value());
  expect_point(core::to_point(segment_end_tangents(back).first), {-1, 0, 0}, 1e-12);
  EXPECT_NEAR(fb->sweep, 3 * kPi / 2, 1e-12);
  // Straight ahead: a line.
  EXPECT_TRUE(std::holds_alternative<segment::Line>(tangent_arc_to_point({0, 0, 0}, {1, 0, 0}, {5, 0, 0})));

  EXPECT_NEAR(point_segment_distance(segment::Line{{0, 0, 0}, {2, 0, 0}}, {3, 1, 0}), std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(point_segment_distance(arc, {0, 1, 0.5}), std::hypot(1.0, 0.5), 1e-12);
  EXPECT_NEAR(point_segment_distance(arc, {0, 3, 0}), std::hypot(1.0, 2.0), 1e-12);  // outside the sweep
  EXPECT_NEAR(point_segment_distance(segment::Cubic{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {1.5, 2, 0}), 2.0,
              1e-12);
}

TEST(LoopMatching, BiarcSpanFailsAcrossCornersAndFitsArcs) {
  // From the bottom side to the top side of a rectangle: the biarc cuts the
  // corners between them.
  const SectionLoop l = loop_of(testing::rectangle(0, 0, 4, 1));
  EXPECT_FALSE(next_biarc_span(l, 0.1, 0.6).has_value());
  // A quarter of a circle is one exact biarc span.
  const SectionLoop c = loop_of(testing::circle(0, 0, 1));
  const auto span = next_biarc_span(c, 0.0, 0.25);
  ASSERT_TRUE(span.has_value());
  expect_point(segment_end(span->second), {0, 1, 0}, 1e-12);
}

TEST(LoopMatching, PointAtLengthAndNormalisedVertices) {
  const SectionLoop sq = loop_of(testing::rectangle(0, 0, 2, 2));
  const PointTangent half = loop_point_at_length(sq, 0.5);
  expect_point(half.point, {2, 2, 0});
  const PointTangent eighth = loop_point_at_length(sq, 0.125);
  expect_point(eighth.point, {1, 0, 0});
  expect_point(core::to_point(eighth.tangent), {1, 0, 0});
  const auto v = normalized_loop_vertices(sq);
  ASSERT_EQ(v.size(), 4u);
  expect_point(core::to_point(v[0]), {-1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0});
  EXPECT_EQ(repeat_segments(sq, 3).size(), 3u);
}

}  // namespace
}  // namespace lv::sections
