#include "kernel/healing/edge_sampling.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kernel/geometry/curve_kinds.hpp"

namespace lv::healing {
namespace {

const geometry::Curve kXAxis = geometry::Line{{0, 0, 0}, {1, 0, 0}};

TEST(SampleEdgeCurve, StepsOfOneThirtySecond) {
  const auto points = sample_edge_curve(kXAxis, 0.0, 1.0, 0, kEdgeSampleLastStep);
  ASSERT_EQ(points.size(), 33u);
  for (std::size_t k = 0; k < points.size(); ++k) EXPECT_EQ(points[k].x, static_cast<double>(k) / 32.0);
  EXPECT_EQ(sample_edge_curve(kXAxis, 0.0, 1.0, 5, 4).size(), 0u);
  const auto part = sample_edge_curve(kXAxis, 1.0, 0.0, 8, 8);  // a reversed range, one step
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].x, 0.75);
}

std::vector<std::uint64_t> walk_all(VertexOnCurveWalk walk) {
  std::vector<std::uint64_t> out;
  while (auto c = walk.next()) out.push_back(c->index);
  return out;
}

TEST(VertexOnCurveWalk, SkipsEndsExcludedMaskedAndOutsideTheGrownBox) {
  // The edge runs from vertex 0 to vertex 1 along the x axis.
  const double g = 0.01;
  const std::vector<core::Point3> vertices = {
      {0, 0, 0},           // 0: front
      {1, 0, 0},           // 1: back
      {0.5, 0.0, 0.0},     // 2: on the curve
      {0.5, 0.005, 0.0},   // 3: outside the flat box, by less than g
      {0.5, 0.02, 0.0},    // 4: outside by more than g
      {0.25, 0.0, 0.0},    // 5: excluded
      {0.75, 0.0, 0.0},    // 6: masked
      {std::numeric_limits<double>::quiet_NaN(), 0, 0},  // 7: NaN fails the box
      {0.9, 0.0, 0.0},     // 8: beyond the mask's length
  };
  const std::vector<std::uint64_t> excluded = {5, 5};
  const std::vector<std::uint8_t> mask = {0, 0, 0, 0, 0, 0, 1, 0};
  const SearchBox box{{0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(walk_all(VertexOnCurveWalk(vertices, {0, 1}, excluded, mask, box, g, kXAxis)),
            (std::vector<std::uint64_t>{2, 3, 8}));

  VertexOnCurveWalk walk(vertices, {0, 1}, excluded, mask, box, g, kXAxis);
  const auto first = walk.next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (PassThroughCandidate{2, {0.5, 0, 0}, 0.5, 0.0}));
  const auto second = walk.next();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->index, 3u);
  EXPECT_NEAR(second->distance2, 0.005 * 0.005, 1e-18);

  // A visiting list walks only its vertices, in its order.
  const std::vector<std::uint64_t> visit = {0, 3, 8};
  EXPECT_EQ(walk_all(VertexOnCurveWalk(vertices, {0, 1}, excluded, mask, box, g, kXAxis, visit)),
            (std::vector<std::uint64_t>{3, 8}));
  EXPECT_EQ(walk_all(VertexOnCurveWalk({}, {0, 1}, excluded, mask, box, g, kXAxis)).size(), 0u);
}

}  // namespace
}  // namespace lv::healing
