#include "kernel/adapter/box_sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/topology/shared_cell.hpp"

namespace lv::adapter {
namespace {

using api::BoundingBox;
using lv::core::kNaN;

BoundingBox box(double x0, double y0, double x1, double y1) { return {{x0, y0, 0}, {x1, y1, 0}}; }

TEST(OverlappingBoxPairs, SweepFindsOverlapsWithinTheTolerance) {
  struct Case {
    const char* name;
    std::vector<BoundingBox> boxes;
    double tolerance;
    std::vector<BoxPair> expected;
  };
  const Case cases[] = {
      {"none", {}, 0.0, {}},
      {"single", {box(0, 0, 1, 1)}, 0.0, {}},
      {"touching in x at tolerance 0", {box(0, 0, 1, 1), box(1, 0, 2, 1)}, 0.0, {{0, 1}}},
      {"touching in y at tolerance 0", {box(0, 0, 1, 1), box(0, 1, 1, 2)}, 0.0, {{0, 1}}},
      {"gap of exactly the tolerance", {box(0, 0, 1, 1), box(1.5, 0, 2, 1)}, 0.5, {{0, 1}}},
      {"gap wider than the tolerance", {box(0, 0, 1, 1), box(1.5, 0, 2, 1)}, 0.25, {}},
      {"apart in y only", {box(0, 0, 1, 1), box(0, 3, 1, 4)}, 0.0, {}},
      // Sorted by minimum x: 2, 0, 1. Each box lists its partners after it.
      {"sweep order", {box(1, 0, 3, 1), box(2, 0, 4, 1), box(0, 0, 1.5, 1)}, 0.0, {{0, 2}, {0, 1}}},
      // Equal starts keep their positions' order; -0 sorts before +0.
      {"equal starts in position order", {box(0, 0, 1, 1), box(-0.0, 0, 1, 1), box(0, 0, 1, 1)}, 0.0,
       {{0, 1}, {1, 2}, {0, 2}}},
      // Positive NaN sorts last and never stops a scan; negative NaN first.
      {"NaN start sorts last", {{{kNaN, 0, 0}, {1, 1, 0}}, box(0, 0, 1, 1), box(0.5, 0, 2, 1)}, 0.0,
       {{1, 2}, {0, 1}, {0, 2}}},
      {"negative NaN start sorts first", {box(0, 0, 1, 1), {{-kNaN, 0, 0}, {1, 1, 0}}}, 0.0, {{0, 1}}},
      {"NaN in y fails the test", {box(0, 0, 1, 1), box(0, kNaN, 1, 1)}, 0.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlapping_box_pairs(c.boxes, c.tolerance), c.expected);
  }
}

// The pairs by their definition: the boxes ordered stably by minimum x in
// total order, each box's later partners in that order.
std::vector<BoxPair> reference_pairs(const std::vector<BoundingBox>& boxes, double tolerance) {
  std::vector<std::size_t> order(boxes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return lv::core::total_order_key(boxes[a].min.x) < lv::core::total_order_key(boxes[b].min.x);
  });
  std::vector<BoxPair> pairs;
  for (std::size_t j = 0; j < order.size(); ++j) {
    const BoundingBox& a = boxes[order[j]];
    for (std::size_t k = j + 1; k < order.size(); ++k) {
      const BoundingBox& b = boxes[order[k]];
      if (b.min.x > a.max.x + tolerance) break;
      if (b.min.y <= a.max.y + tolerance && a.min.y <= b.max.y + tolerance && b.min.z <= a.max.z + tolerance &&
          a.min.z <= b.max.z + tolerance) {
        pairs.emplace_back(std::min(order[j], order[k]), std::max(order[j], order[k]));
      }
    }
  }
  return pairs;
}

TEST(OverlappingBoxPairs, OrderOfWireSegmentsAndOfShuffledBoxes) {
  // Segment boxes of closed polylines (minimum x rising and falling in runs,
  // with flat stretches of equal starts), several loops one after another,
  // and the same boxes shuffled.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    std::vector<BoundingBox> boxes;
    const int loops = 1 + trial % 4;
    for (int l = 0; l < loops; ++l) {
      const std::size_t n = 3 + static_cast<std::size_t>(unit(random) * 60.0);
      const double cx = unit(random) * 4.0, cy = unit(random) * 4.0, r = 0.5 + unit(random);
      const bool square = trial % 3 == 0;
      std::vector<core::Point3> points;
      for (std::size_t i = 0; i <= n; ++i) {
        const double t = 2.0 * lv::core::kPi * static_cast<double>(i % n) / static_cast<double>(n);
        double x = cx + r * std::cos(t), y = cy + r * std::sin(t);
        if (square) {
          x = std::round(x * 2.0) / 2.0;
          y = std::round(y * 2.0) / 2.0;
        }
        points.push_back({x, y, 0.0});
      }
      for (std::size_t i = 0; i < n; ++i) {
        const core::Point3& p = points[i];
        const core::Point3& q = points[i + 1];
        boxes.push_back({{std::min(p.x, q.x), std::min(p.y, q.y), 0.0}, {std::max(p.x, q.x), std::max(p.y, q.y), 0.0}});
      }
    }
    for (const bool shuffled : {false, true}) {
      if (shuffled) std::shuffle(boxes.begin(), boxes.end(), random);
      for (const double tolerance : {0.0, 1e-3}) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " shuffled " << shuffled << " tolerance " << tolerance);
        EXPECT_EQ(overlapping_box_pairs(boxes, tolerance), reference_pairs(boxes, tolerance));
      }
    }
  }
}

TEST(CurveWithin, OneWayDeviationOfSampledCurves) {
  const geometry::Curve unit = geometry::Line{{0, 0, 0}, {1, 0, 0}};
  const geometry::Curve twice = geometry::Line{{0, 0, 0}, {2, 0, 0}};
  const geometry::Curve shifted = geometry::Line{{0, 1e-5, 0}, {1, 1e-5, 0}};
  // A parabola arc over the unit segment, 1e-5 high in the middle.
  const geometry::Curve bow = geometry::bspline_curve_new_or_panic(geometry::KnotVec{{0, 0, 0, 1, 1, 1}},
                                                                   std::vector<core::Point3>{{0, 0, 0}, {0.5, 2e-5, 0}, {1, 0, 0}});
  const double tol = 1e-5;

  EXPECT_NEAR(curve_within(unit, unit, tol).value(), 0.0, 1e-12);
  // The unit segment lies on the longer one; the longer one's far half does not.
  EXPECT_NEAR(curve_within(unit, twice, tol).value(), 0.0, 1e-12);
  EXPECT_FALSE(curve_within(twice, unit, tol).has_value());
  EXPECT_NEAR(curve_within(unit, shifted, tol).value(), 1e-5, 1e-12);
  EXPECT_NEAR(curve_within(bow, unit, tol).value(), 1e-5, 1e-9);
  EXPECT_NEAR(curve_within(unit, bow, tol).value(), 1e-5, 1e-9);
  EXPECT_FALSE(curve_within(unit, shifted, 1e-7).has_value());

  // The shared-cell form copies both curves and answers the same.
  const topology::SharedCell<geometry::Curve> a(unit), b(twice);
  EXPECT_EQ(curve_within(a, b, tol), curve_within(unit, twice, tol));
}

}  // namespace
}  // namespace lv::adapter
