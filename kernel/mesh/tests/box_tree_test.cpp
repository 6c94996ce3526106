#include "kernel/mesh/box_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace lv::mesh {
namespace {

using core::Point3;

struct Box {
  Point3 lo;
  Point3 hi;
};

struct Node {
  Box box;
  std::uint32_t items = 0;  // items under the node, kept by the bound
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

std::vector<Node> build(const std::vector<Box>& boxes, std::vector<std::uint32_t>& order, std::size_t leaf,
                        std::size_t max_depth, BoxSplit split = BoxSplit::LongestSide) {
  std::vector<Node> nodes;
  build_median_box_tree(
      nodes, order, leaf, max_depth, split,
      [&](Node& node, std::span<const std::uint32_t> items) {
        Box box = boxes[items.front()];
        for (const std::uint32_t k : items) {
          box.lo = {std::min(box.lo.x, boxes[k].lo.x), std::min(box.lo.y, boxes[k].lo.y),
                    std::min(box.lo.z, boxes[k].lo.z)};
          box.hi = {std::max(box.hi.x, boxes[k].hi.x), std::max(box.hi.y, boxes[k].hi.y),
                    std::max(box.hi.z, boxes[k].hi.z)};
        }
        node.box = box;
        node.items = static_cast<std::uint32_t>(items.size());
        return box.hi - box.lo;
      },
      [&](std::uint32_t k, std::size_t axis) { return along(boxes[k].lo, axis) + along(boxes[k].hi, axis); });
  return nodes;
}

bool inside(const Box& inner, const Box& outer) {
  return outer.lo.x <= inner.lo.x && outer.lo.y <= inner.lo.y && outer.lo.z <= inner.lo.z &&
         inner.hi.x <= outer.hi.x && inner.hi.y <= outer.hi.y && inner.hi.z <= outer.hi.z;
}

// Walks the tree from node at depth: every item under exactly one leaf,
// every box inside its parent's, leaves within the size and the depth.
void walk(const std::vector<Node>& nodes, const std::vector<Box>& boxes, const std::vector<std::uint32_t>& order,
          std::uint32_t at, std::size_t depth, std::size_t leaf, std::size_t max_depth,
          std::vector<int>& seen, std::size_t& deepest) {
  const Node& n = nodes.at(at);
  deepest = std::max(deepest, depth);
  if (n.count == 0) {
    ASSERT_LT(n.first + 1, nodes.size());
    for (const std::uint32_t child : {n.first, n.first + 1}) {
      EXPECT_TRUE(inside(nodes[child].box, n.box));
      EXPECT_GT(child, at) << "a subtree's nodes follow its root";
      walk(nodes, boxes, order, child, depth + 1, leaf, max_depth, seen, deepest);
    }
    EXPECT_EQ(nodes[n.first].items + nodes[n.first + 1].items, n.items);
    return;
  }
  EXPECT_TRUE(n.count <= leaf || depth == max_depth);
  EXPECT_EQ(n.count, n.items);
  for (std::uint32_t k = n.first; k < n.first + n.count; ++k) {
    EXPECT_TRUE(inside(boxes[order.at(k)], n.box));
    ++seen.at(order[k]);
  }
}

TEST(MedianBoxTree, EveryItemUnderOneLeafWithinItsAncestorsBoxes) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> at(-100.0, 100.0);
  std::uniform_real_distribution<double> size(0.0, 3.0);
  struct Case {
    std::size_t items;
    std::size_t leaf;
    std::size_t max_depth;
    bool stacked;  // every box the same: the median split falls on ties alone
  };
  for (const Case c : {Case{1, 4, 34, false}, Case{5, 4, 34, false}, Case{1000, 4, 34, false},
                       Case{1000, 8, 3, false}, Case{257, 1, 34, false}, Case{300, 4, 34, true}}) {
    std::vector<Box> boxes;
    for (std::size_t k = 0; k < c.items; ++k) {
      const Point3 lo = c.stacked ? Point3{1, 2, 3} : Point3{at(random), at(random), at(random) * 0.1};
      boxes.push_back({lo, {lo.x + size(random), lo.y + size(random), lo.z + size(random)}});
      if (c.stacked) boxes.back().hi = {2, 3, 4};
    }
    for (const BoxSplit split : {BoxSplit::LongestSide, BoxSplit::CentresSpread}) {
    SCOPED_TRACE(testing::Message() << c.items << " items, leaf " << c.leaf << ", depth " << c.max_depth << ", split "
                                    << static_cast<int>(split));
    std::vector<std::uint32_t> order(c.items);
    for (std::uint32_t k = 0; k < c.items; ++k) order[k] = k;
    const std::vector<Node> nodes = build(boxes, order, c.leaf, c.max_depth, split);
    std::vector<int> seen(c.items, 0);
    std::size_t deepest = 0;
    walk(nodes, boxes, order, 0, 0, c.leaf, c.max_depth, seen, deepest);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<std::ptrdiff_t>(c.items));
    EXPECT_LE(deepest, c.max_depth);
    // The same items in another order give the same tree: ties go by index.
    std::vector<std::uint32_t> again(order.rbegin(), order.rend());
    const std::vector<Node> rebuilt = build(boxes, again, c.leaf, c.max_depth, split);
    ASSERT_EQ(rebuilt.size(), nodes.size());
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      EXPECT_EQ(rebuilt[k].first, nodes[k].first);
      EXPECT_EQ(rebuilt[k].count, nodes[k].count);
      if (nodes[k].count != 0) {
        std::vector<std::uint32_t> a(order.begin() + nodes[k].first, order.begin() + nodes[k].first + nodes[k].count);
        std::vector<std::uint32_t> b(again.begin() + nodes[k].first, again.begin() + nodes[k].first + nodes[k].count);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "leaf " << k;
      }
    }
    }
  }
}

// Strips from z = 0 to 1000 side by side along x, 1 apart and 0.5 wide,
// numbered out of their order along x: the box is longest along z, where
// every centre sits level. Split by the centres' spread, a leaf holds
// strips side by side (its box as wide as theirs) and a search for one
// strip's box reaches one or two leaves; split by the box's longest side,
// the halves are taken by number alone.
TEST(MedianBoxTree, StripsLevelAlongTheLongestSideSplitAcrossIt) {
  constexpr std::size_t kStrips = 256;
  constexpr std::size_t kLeaf = 4;
  std::vector<Box> boxes(kStrips);
  for (std::size_t k = 0; k < kStrips; ++k) {
    const double x = static_cast<double>((k * 97) % kStrips);  // 97 is prime to 256: every place once
    boxes[k] = {{x, 0, 0}, {x + 0.5, 0.5, 1000}};
  }
  const auto leaves_met = [&](const std::vector<Node>& nodes, const Box& b) {
    std::size_t met = 0;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
      const Node& n = nodes[stack.back()];
      stack.pop_back();
      if (n.box.lo.x > b.hi.x || b.lo.x > n.box.hi.x) continue;
      if (n.count != 0) {
        ++met;
        continue;
      }
      stack.push_back(n.first);
      stack.push_back(n.first + 1);
    }
    return met;
  };
  const auto widest_leaf = [](const std::vector<Node>& nodes) {
    double widest = 0.0;
    for (const Node& n : nodes) {
      if (n.count != 0) widest = std::max(widest, n.box.hi.x - n.box.lo.x);
    }
    return widest;
  };
  std::vector<std::uint32_t> order(kStrips);
  for (std::uint32_t k = 0; k < kStrips; ++k) order[k] = k;
  const std::vector<Node> spread = build(boxes, order, kLeaf, 34, BoxSplit::CentresSpread);
  EXPECT_EQ(widest_leaf(spread), kLeaf - 0.5);
  std::size_t most = 0;
  for (const Box& b : boxes) most = std::max(most, leaves_met(spread, b));
  EXPECT_LE(most, 2U);
  for (std::uint32_t k = 0; k < kStrips; ++k) order[k] = k;
  const std::vector<Node> longest = build(boxes, order, kLeaf, 34, BoxSplit::LongestSide);
  EXPECT_GT(widest_leaf(longest), kStrips / 2.0) << "the split by the longest side takes strips by number";
}

}  // namespace
}  // namespace lv::mesh
