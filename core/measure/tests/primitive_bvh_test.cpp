#include "core/measure/primitive_bvh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/measure/measure_between.hpp"

namespace lv::measure {
namespace {

using core::Point3;

MeasurePrimitive point_at(double x, double y, double z) {
  return {.kind = PrimitiveKind::Point, .points = {Point3{x, y, z}}};
}

bool contains(const PrimitiveBox& outer, const PrimitiveBox& inner) {
  for (std::size_t a = 0; a < 3; ++a) {
    if (inner.min[a] < outer.min[a] || inner.max[a] > outer.max[a]) return false;
  }
  return true;
}

TEST(PrimitiveBvh, BoxesSkipNaNAndUnusedSlots) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const MeasurePrimitive segment{.kind = PrimitiveKind::Segment, .points = {Point3{1, nan, 5}, Point3{3, 2, nan}}};
  const PrimitiveBox box = primitive_box(segment);
  EXPECT_EQ(box.min, (Point3{1, 2, 5}));
  EXPECT_EQ(box.max, (Point3{3, 2, 5}));
  // A point's unused slots (at the origin) are not part of its box.
  EXPECT_EQ(primitive_box(point_at(7, 8, 9)).min, (Point3{7, 8, 9}));
  EXPECT_TRUE(build_primitive_tree({}).nodes.empty());
}

TEST(PrimitiveBvh, MedianSplitsAlongTheWidestExtent) {
  // Ten points spread along y (the widest extent), listed out of order.
  std::vector<MeasurePrimitive> points;
  const double ys[] = {9, 3, 0, 7, 1, 8, 2, 6, 4, 5};
  for (double y : ys) points.push_back(point_at(0.5 * y, y, 0));
  const PrimitiveBvh tree = build_primitive_tree(points);
  const BvhNode& root = tree.nodes.at(0);
  EXPECT_FALSE(root.leaf);
  EXPECT_EQ(root.count, 10u);
  EXPECT_EQ(root.box.min, (Point3{0, 0, 0}));
  EXPECT_EQ(root.box.max, (Point3{4.5, 9, 0}));
  const BvhNode& left = tree.nodes.at(root.left);
  const BvhNode& right = tree.nodes.at(root.right);
  EXPECT_EQ(left.count, 5u);
  EXPECT_EQ(right.count, 5u);
  EXPECT_EQ(right.first, 5u);
  EXPECT_EQ(left.box.max.y, 4.0);   // y 0 to 4 go left
  EXPECT_EQ(right.box.min.y, 5.0);  // y 5 to 9 right
  EXPECT_EQ(root.left, 1u);         // the left child is built first

  // Every primitive sits in exactly one leaf of at most four, inside every
  // box above it.
  std::vector<int> seen(points.size(), 0);
  for (const BvhNode& n : tree.nodes) {
    if (!n.leaf) {
      EXPECT_TRUE(contains(n.box, tree.nodes[n.left].box));
      EXPECT_TRUE(contains(n.box, tree.nodes[n.right].box));
      EXPECT_EQ(n.count, tree.nodes[n.left].count + tree.nodes[n.right].count);
      continue;
    }
    EXPECT_LE(n.count, 4u);
    for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
      ++seen[tree.order[i]];
      EXPECT_TRUE(contains(n.box, primitive_box(points[tree.order[i]])));
    }
  }
  for (int s : seen) EXPECT_EQ(s, 1);
}

// The paired descent prunes by box distance; whatever it prunes, the nearest
// pair it reports is the nearest of all pairs, and every owner pair it keeps
// lies within 2t of it.
TEST(PrimitiveBvh, SearchFindsTheBruteForceMinimum) {
  const unsigned seed = 20240611;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coord(-10, 10);
  const auto random_primitive = [&](std::uint32_t owner) {
    MeasurePrimitive p;
    p.kind = static_cast<PrimitiveKind>(rng() % 3);
    const Point3 base{coord(rng), coord(rng), coord(rng)};
    for (std::size_t i = 0; i < 3; ++i) {
      p.points[i] = i < point_count(p.kind) ? base + core::Vector3{coord(rng), coord(rng), coord(rng)} * 0.1 : Point3{};
    }
    p.owner = owner;
    return p;
  };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round);
    MeasureTarget a;
    MeasureTarget b;
    const int na = 1 + static_cast<int>(rng() % 60);
    const int nb = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < na; ++i) a.primitives.push_back(random_primitive(rng() % 5));
    for (int i = 0; i < nb; ++i) {
      MeasurePrimitive p = random_primitive(rng() % 5);
      for (auto& q : p.points) q.x += 15;  // mostly apart, sometimes overlapping
      b.primitives.push_back(p);
    }
    const double t = round % 2 == 0 ? 0.0 : 0.5;
    double brute = INFINITY;
    for (const auto& pa : a.primitives) {
      for (const auto& pb : b.primitives) {
        const auto [p, q] = closest_points_primitives(pa, pb);
        brute = std::min(brute, core::distance(p, q));
      }
    }
    const auto candidates =
        search_candidates(a, build_primitive_tree(a.primitives), b, build_primitive_tree(b.primitives), t);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front().distance, brute);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      EXPECT_LE(candidates[i].distance, brute + 2 * t);
      if (i > 0) {
        EXPECT_LE(candidates[i - 1].distance, candidates[i].distance);
      }
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(candidates[i].owner_a == candidates[j].owner_a && candidates[i].owner_b == candidates[j].owner_b);
      }
    }
  }
}

}  // namespace
}  // namespace lv::measure
