#pragma once
// A tree of boxes over a list of items (a mesh's faces or triangles, face
// meshes, boundary runs), halved at the median: the index the kernel's
// nearness and ray searches walk instead of every item.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::mesh {

// The coordinate of p along axis (0 x, 1 y, 2 z), for the centres a tree
// is split by: a plain choice the compiler keeps inline in the split's
// comparisons.
[[nodiscard]] inline double along(const core::Point3& p, std::size_t axis) noexcept {
  return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
}

// How a span of items chooses the axis it is halved along.
//  - LongestSide: the longest side of the span's box.
//  - CentresSpread: the longest side where the items' centres spread over
//    at least half of it, else the axis they spread farthest along (the
//    longest side where they do not spread at all). Items long along one
//    axis (a cylinder's side meshed in strips from end to end) span the
//    whole of it alike, their centres level there: halved along the box's
//    longest side, such a span is split by item index alone into halves
//    under one box, down to the leaves, and a search for one strip's box
//    reaches the leaves of all the strips near it.
// The choice shapes the tree and so the order a search meets the items in:
// a search whose answer does not depend on that order (a count, whether
// any item passes, the items that pass sorted) takes the better split.
enum class BoxSplit : std::uint8_t { LongestSide, CentresSpread };

template <class Centre>
[[nodiscard]] std::size_t split_axis(BoxSplit split, std::span<const std::uint32_t> items,
                                     const core::Vector3& extent, Centre& centre) {
  const std::array<double, 3> side{extent.x, extent.y, extent.z};
  std::size_t axis = side[0] >= side[1] && side[0] >= side[2] ? 0 : (side[1] >= side[2] ? 1 : 2);
  if (split == BoxSplit::LongestSide) return axis;
  const auto spread = [&](std::size_t a) {
    double lo = centre(items.front(), a);
    double hi = lo;
    for (const std::uint32_t k : items.subspan(1)) {
      const double c = centre(k, a);
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
    return hi - lo;
  };
  // The longest side where the centres (lo + hi, within twice the box)
  // spread over at least half of it, as they do wherever the items are
  // small beside the box; otherwise the axis they spread farthest along. A
  // spread that is not a number (centres beyond the largest double) never
  // wins.
  double widest = spread(axis);
  if (widest >= side[axis]) return axis;
  if (!(widest >= 0.0)) widest = 0.0;
  const std::size_t longest = axis;
  for (std::size_t a = 0; a < 3; ++a) {
    if (a == longest || !(2.0 * side[a] > widest)) continue;
    const double s = spread(a);
    if (s > widest) {
      widest = s;
      axis = a;
    }
  }
  return axis;
}

// Builds into `nodes` a tree over the items in `order` (indices the callers
// give meaning to), reordering `order`. Node has members `first` and
// `count`: a leaf holds order[first, first + count); an inner node has
// count 0 and its children side by side at first and first + 1, each
// subtree's nodes following its root in depth-first order. A node over more
// than `leaf` items and at a depth below `max_depth` (the root's is 0) is
// halved along the axis `split` chooses (split_axis) at the median of its
// items' centres, ties by item index, so that the tree is the same every
// time.
//
// `bound(node, items)` sets the node's box (and whatever else the node keeps
// of its items) from the items, a span of `order`, and gives the box's
// extent (hi - lo); `centre(item, axis)` gives lo + hi of the item's box
// along the axis (0 x, 1 y, 2 z), twice its centre, within twice the node's
// box (split_axis compares the spreads with it). Both
// see finite boxes only: an item whose box is not finite stays out of
// `order`.
template <class Node, class Bound, class Centre>
void build_median_box_tree(std::vector<Node>& nodes, std::vector<std::uint32_t>& order, std::size_t leaf,
                           std::size_t max_depth, BoxSplit split, Bound&& bound, Centre&& centre) {
  nodes.clear();
  if (order.empty()) return;
  struct Span {
    std::uint32_t node;
    std::uint32_t first;
    std::uint32_t count;
    std::size_t depth;
  };
  // Leaves hold more than leaf / 2 items each, so there are fewer than
  // 4 n / leaf + 1 nodes.
  nodes.reserve(4 * order.size() / std::max<std::size_t>(leaf, 1) + 2);
  nodes.emplace_back();
  // Spans still to be bounded and split, the next one last: no recursion
  // follows the number of items.
  std::vector<Span> waiting{{0, 0, static_cast<std::uint32_t>(order.size()), 0}};
  while (!waiting.empty()) {
    const Span s = waiting.back();
    waiting.pop_back();
    const core::Vector3 extent =
        bound(nodes[s.node], std::span<const std::uint32_t>(order.data() + s.first, s.count));
    if (s.count <= leaf || s.depth >= max_depth) {
      nodes[s.node].first = s.first;
      nodes[s.node].count = s.count;
      continue;
    }
    const auto begin = order.begin() + s.first;
    const std::size_t axis =
        split_axis(split, std::span<const std::uint32_t>(order.data() + s.first, s.count), extent, centre);
    std::nth_element(begin, begin + s.count / 2, begin + s.count, [&](std::uint32_t a, std::uint32_t b) {
      const double ca = centre(a, axis);
      const double cb = centre(b, axis);
      return ca < cb || (ca == cb && a < b);
    });
    const auto children = static_cast<std::uint32_t>(nodes.size());
    nodes[s.node].first = children;
    nodes[s.node].count = 0;
    nodes.emplace_back();
    nodes.emplace_back();
    // The lower half is taken first, so that its subtree is numbered
    // before the upper half's.
    waiting.push_back({children + 1, s.first + s.count / 2, s.count - s.count / 2, s.depth + 1});
    waiting.push_back({children, s.first, s.count / 2, s.depth + 1});
  }
}

}  // namespace lv::mesh
