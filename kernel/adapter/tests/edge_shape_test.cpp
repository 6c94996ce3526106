#include "kernel/adapter/edge_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "kernel/adapter/tests/analysis_fixtures.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;

topology::Edge edge_over(const geometry::Curve& curve) {
  return topology::Edge::make(topology::Vertex(geometry::curve_front(curve)),
                              topology::Vertex(geometry::curve_back(curve)), curve);
}

geometry::Curve bspline(std::vector<Point3> points, std::size_t degree) {
  geometry::KnotVec knots = geometry::uniform_knot_vector(degree, points.size() - degree);
  return geometry::bspline_curve_new_or_panic(std::move(knots), std::move(points));
}

TEST(EdgeShape, LinesAreJudgedByWhereTheSamplesLie) {
  // A straight cubic B-spline with unevenly spaced control points, and the
  // same as a NURBS curve: both lines of chord length.
  const geometry::Curve straight = bspline({{0, 0, 0}, {0.5, 1, 2}, {3, 6, 12}, {4, 8, 16}}, 3);
  const auto nurbs = geometry::curve_to_nurbs(straight);
  ASSERT_TRUE(nurbs);
  for (const geometry::Curve& curve : {straight, geometry::Curve{*nurbs}}) {
    const EdgeDescription d = classify_edge_shape(7, edge_over(curve), 32);
    EXPECT_EQ(d.shape, EdgeShape::Line);
    EXPECT_EQ(d.edge_id, 7u);
    EXPECT_EQ(d.smooth, 0);
    EXPECT_EQ(d.points.size(), 33u);
    EXPECT_NEAR(d.length, std::sqrt(16.0 + 64 + 256), 1e-12);
    ASSERT_TRUE(d.direction);
    EXPECT_NEAR(core::distance(core::to_point(*d.direction), core::to_point(Vector3{4, 8, 16} / std::sqrt(336.0))),
                0.0, 1e-12);
    EXPECT_FALSE(d.centre || d.radius || d.circle_normal);
  }
}

TEST(EdgeShape, ArcsAreCirclesWithRightHandNormals) {
  struct Case {
    const char* name;
    double a0, a1;
    bool reversed;
    double length;
    Vector3 normal;
  };
  const Case cases[] = {
      {"quarter", 0, kPi / 2, false, 5 * kPi, {0, 0, 1}},
      {"quarter reversed", 0, kPi / 2, true, 5 * kPi, {0, 0, -1}},
      {"three quarters", 0, 1.5 * kPi, false, 15 * kPi, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    topology::Edge edge = edge_over(testing::arc({1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 10, c.a0, c.a1));
    if (c.reversed) edge = edge.inverse();
    const EdgeDescription d = classify_edge_shape(0, edge, 32);
    ASSERT_EQ(d.shape, EdgeShape::Circle);
    EXPECT_NEAR(d.length, c.length, 1e-9);
    EXPECT_NEAR(*d.radius, 10, 1e-9);
    EXPECT_NEAR(core::distance(*d.centre, Point3{1, 2, 3}), 0, 1e-9);
    EXPECT_NEAR(core::distance(core::to_point(*d.circle_normal), core::to_point(c.normal)), 0, 1e-12);
    EXPECT_FALSE(d.direction);
    // Samples and end points run in the edge's direction.
    EXPECT_EQ(d.start, edge.front().point());
    EXPECT_EQ(d.end, edge.back().point());
    EXPECT_NEAR(core::distance(d.points.front(), d.start), 0, 1e-12);
    EXPECT_NEAR(core::distance(d.points.back(), d.end), 0, 1e-12);
  }
}

// A description made once is taken again for the same edge content under
// the caller's id, and never for the edge run the other way.
TEST(EdgeShape, AnEdgeMetAgainKeepsItsOwnIdAndDirection) {
  const topology::Edge edge = edge_over(testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4, 0, kPi / 3));
  const EdgeDescription first = classify_edge_shape(3, edge, 16);
  const EdgeDescription again = classify_edge_shape(9, edge, 16);
  EXPECT_EQ(again.edge_id, 9u);
  EdgeDescription renumbered = first;
  renumbered.edge_id = 9;
  EXPECT_EQ(again, renumbered);
  const EdgeDescription reversed = classify_edge_shape(3, edge.inverse(), 16);
  EXPECT_EQ(reversed.start, first.end);
  EXPECT_EQ(reversed.points.front(), first.points.back());
  ASSERT_TRUE(reversed.circle_normal && first.circle_normal);
  EXPECT_NEAR(core::distance(core::to_point(*reversed.circle_normal), core::to_point(-*first.circle_normal)), 0,
              1e-12);
  EXPECT_EQ(classify_edge_shape(3, edge, 8).points.size(), 9u);
}

TEST(EdgeShape, ClosedCircleSkipsTheLineTest) {
  // Two vertex objects at one point: the chord is 0.
  const geometry::Curve circle = testing::arc({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3, 0, 2 * kPi);
  const EdgeDescription d = classify_edge_shape(0, edge_over(circle), 32);
  ASSERT_EQ(d.shape, EdgeShape::Circle);
  EXPECT_NEAR(d.length, 6 * kPi, 1e-9);
  EXPECT_NEAR(core::distance(core::to_point(*d.circle_normal), Point3{1, 0, 0}), 0, 1e-12);
}

// The length of an other curve is its curve's, not its samples': at the
// measurements' 256 steps the samples' polyline falls short by 1e-6 to 1e-5
// of it here, the length agrees with a polyline of 2^18 samples to 1e-9 (to
// 1e-12 on curves without knots inside the steps).
TEST(EdgeShape, OtherCurvesGiveTheLengthOfTheirCurve) {
  constexpr std::size_t kMeasuredSteps = 256;
  // A spiral (rising while it turns), an ellipse, a B-spline wave and a
  // curve whose samples all coincide.
  std::vector<Point3> spiral;
  for (int i = 0; i <= 8; ++i) spiral.push_back({std::cos(i * 0.6), std::sin(i * 0.6), 0.3 * i});
  core::Matrix4 squash = core::Matrix4::identity();
  squash.y.y = 0.5;
  const Point3 p{1, 1, 1};
  struct Case {
    const char* name;
    geometry::Curve curve;
  };
  const Case cases[] = {
      {"spiral", bspline(spiral, 3)},
      {"ellipse", geometry::curve_transformed(testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 4, 0, 2), squash)},
      {"wave", bspline({{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}}, 3)},
      {"point", geometry::Line{p, p}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeDescription d = classify_edge_shape(0, edge_over(c.curve), kMeasuredSteps);
    EXPECT_EQ(d.shape, EdgeShape::Other);
    double polyline = 0;
    for (std::size_t i = 1; i < d.points.size(); ++i) polyline += core::distance(d.points[i - 1], d.points[i]);
    const std::vector<Point3> fine = edge_shape_samples(edge_over(c.curve), std::size_t{1} << 18);
    double reference = 0;
    for (std::size_t i = 1; i < fine.size(); ++i) reference += core::distance(fine[i - 1], fine[i]);
    EXPECT_NEAR(d.length, reference, 1e-9 * std::max(reference, 1.0));
    if (reference > 0) { EXPECT_GT(reference - polyline, 1e-7 * reference); }
    EXPECT_FALSE(d.direction || d.centre || d.radius || d.circle_normal);
  }
}

TEST(EdgeShape, TinyEdgesAreJudgedAtTheFixedTolerance) {
  // A quadratic arc 1e-4 long whose middle bulges by h / 2: below 0.001 of
  // length the line tolerance is 1e-9, not 1e-6 of the length.
  const auto bulged = [](double h) {
    return bspline({{0, 0, 0}, {5e-5, h, 0}, {1e-4, 0, 0}}, 2);
  };
  EXPECT_EQ(classify_edge_shape(0, edge_over(bulged(1.6e-9)), 32).shape, EdgeShape::Line);
  EXPECT_EQ(classify_edge_shape(0, edge_over(bulged(2.4e-9)), 32).shape, EdgeShape::Other);
  // A long edge tolerates deviations of 1e-6 of its length.
  const auto long_bulge = [](double h) { return bspline({{0, 0, 0}, {50, h, 0}, {100, 0, 0}}, 2); };
  EXPECT_EQ(classify_edge_shape(0, edge_over(long_bulge(1.8e-4)), 32).shape, EdgeShape::Line);
}

TEST(EdgeShape, SamplesEndExactlyAtTheRangeEnd) {
  const geometry::Curve curve = testing::arc({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2, 0.1, 2.9);
  const auto samples = edge_shape_samples(edge_over(curve), 7);
  ASSERT_EQ(samples.size(), 8u);
  EXPECT_EQ(samples.back(), geometry::curve_back(curve));
  EXPECT_EQ(edge_shape_samples(edge_over(curve), 0).size(), 2u);
}

}  // namespace
}  // namespace lv::adapter
