/*
 * Builds a binary box hierarchy over measure primitives and supplies the box distance that bounds
 * how near two nodes can be. Boxes and split keys are computed once per primitive; the recursion
 * then reorders one shared index list in place and appends nodes, each covering a range of that
 * list. A final pass fills in the owners from the leaves up. The tree refers to primitives by
 * index only, so the caller's list must keep its order while the tree is in use.
 */
#include "core/measure/primitive_bvh.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::measure {

namespace {

// Folds the box (min, max) into a; NaN coordinates change nothing, since a
// comparison with NaN is false (a's own coordinates are never NaN).
void fold(double& lo, double& hi, double min, double max) {
  // Two separate tests, not an else: the first value folded into an empty box has to set both
  // ends.
  if (min < lo) lo = min;
  if (max > hi) hi = max;
}
void grow(PrimitiveBox& a, const core::Point3& min, const core::Point3& max) {
  fold(a.min.x, a.max.x, min.x, max.x);
  fold(a.min.y, a.max.y, min.y, max.y);
  fold(a.min.z, a.max.z, min.z, max.z);
}

// On equal extents the later axis wins: (2, 2, 1) gives 1, and a cube gives 2.
std::size_t split_axis(const PrimitiveBox& box) {
  const core::Vector3 extent = box.max - box.min;
  std::size_t axis = extent.y >= extent.x ? 1 : 0;
  if (extent.z >= extent[axis]) axis = 2;
  return axis;
}

}  // namespace

PrimitiveBox primitive_box(const MeasurePrimitive& primitive) {
  PrimitiveBox box;
  for (std::size_t i = 0; i < point_count(primitive.kind); ++i) {
    grow(box, primitive.points[i], primitive.points[i]);
  }
  return box;
}

SplitKeys split_keys(std::span<const PrimitiveBox> boxes) {
  SplitKeys keys;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    keys.axis[axis].reserve(boxes.size());
    // The sum is twice the box centre, which sorts like the centre itself: 1 to 3 gives 4. An axis
    // left empty by NaN coordinates gives +inf - inf, a NaN key.
    for (const PrimitiveBox& b : boxes) keys.axis[axis].push_back(b.min[axis] + b.max[axis]);
  }
  return keys;
}

std::uint32_t build_primitive_bvh(PrimitiveBvh& tree, std::span<const PrimitiveBox> boxes, const SplitKeys& keys,
                                  std::uint32_t first, std::uint32_t count) {
  if (std::size_t{first} + count > tree.order.size()) throw core::KernelFault("hierarchy range outside its primitives");
  PrimitiveBox box;
  for (std::uint32_t i = first; i < first + count; ++i) {
    const PrimitiveBox& b = boxes[tree.order[i]];
    grow(box, b.min, b.max);
  }
  // Appending the node before its children settles its index now and puts the root at 0.
  const auto index = static_cast<std::uint32_t>(tree.nodes.size());
  tree.nodes.push_back({.box = box, .first = first, .count = count});
  if (count <= kMaxLeafPrimitives) return index;

  const std::vector<double>& key = keys.axis[split_axis(box)];
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    // Plain < would not be a valid sort order once a key is NaN. The index breaks ties, so no two
    // entries are equivalent.
    const int c = core::total_order_compare(key[a], key[b]);
    return c != 0 ? c < 0 : a < b;
  };
  const std::uint32_t half = count / 2;
  const auto range = std::span(tree.order).subspan(first, count);
  // With 9 primitives half is 4, so the left child is a leaf and the range is sorted in full. With
  // 10 both halves hold 5 and sort themselves later.
  if (half <= kMaxLeafPrimitives) {
    std::sort(range.begin(), range.end(), before);
  } else {
    std::nth_element(range.begin(), range.begin() + half, range.end(), before);
  }

  const std::uint32_t left = build_primitive_bvh(tree, boxes, keys, first, half);
  const std::uint32_t right = build_primitive_bvh(tree, boxes, keys, first + half, count - half);
  // The reference is taken only after the recursion, whose push_back calls may reallocate the
  // nodes.
  BvhNode& node = tree.nodes[index];
  node.leaf = false;
  node.left = left;
  node.right = right;
  return index;
}

PrimitiveBvh build_primitive_tree(std::span<const MeasurePrimitive> primitives) {
  PrimitiveBvh tree;
  if (primitives.empty()) return tree;
  if (primitives.size() > UINT32_MAX) throw core::KernelFault("too many primitives for one hierarchy");
  std::vector<PrimitiveBox> boxes;
  boxes.reserve(primitives.size());
  for (const MeasurePrimitive& p : primitives) boxes.push_back(primitive_box(p));
  tree.order.resize(primitives.size());
  std::iota(tree.order.begin(), tree.order.end(), 0U);
  // Leaves hold two to four primitives: fewer nodes than primitives.
  tree.nodes.reserve(primitives.size());
  build_primitive_bvh(tree, boxes, split_keys(boxes), 0, static_cast<std::uint32_t>(primitives.size()));
  // Children come after their parent: walking backwards meets them first.
  for (std::size_t n = tree.nodes.size(); n-- > 0;) {
    BvhNode& node = tree.nodes[n];
    if (node.leaf) {
      node.owner = primitives[tree.order[node.first]].owner;
      for (std::uint32_t i = node.first + 1; i < node.first + node.count; ++i) {
        // Once mixed, the owner stays mixed, whatever the later primitives hold.
        if (primitives[tree.order[i]].owner != node.owner) node.owner = kMixedOwners;
      }
    } else {
      const std::uint32_t left = tree.nodes[node.left].owner;
      // Two mixed children compare equal and pass kMixedOwners up without a special case.
      node.owner = left == tree.nodes[node.right].owner ? left : kMixedOwners;
    }
  }
  return tree;
}

double box_distance2(const PrimitiveBox& a, const PrimitiveBox& b) {
  double sum = 0.0;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    // For boxes that do not overlap on an axis one difference is positive: 0 to 1 against 4 to 6
    // gives -6 and 3, so 9 is added. Callers must compare the result with squared distances.
    const double gap = std::max(0.0, std::max(a.min[axis] - b.max[axis], b.min[axis] - a.max[axis]));
    sum += gap * gap;
  }
  return sum;
}

}  // namespace lv::measure
