#pragma once
// The bounding-volume hierarchy over one target's primitives, built for each
// measurement and dropped after it. Leaves hold at most four primitives;
// ranges split at the median along the widest box extent. (The design
// check's triangle hierarchy is another structure on purpose: it answers
// rays over a whole model.)

#include <cstdint>
#include <span>
#include <vector>

#include "core/measure/measure_target.hpp"
#include "kernel/core/vector.hpp"

namespace lv::measure {

inline constexpr std::uint32_t kMaxLeafPrimitives = 4;

// The componentwise minimum and maximum of some points; +inf / -inf while
// empty.
struct PrimitiveBox {
  core::Point3 min{INFINITY, INFINITY, INFINITY};
  core::Point3 max{-INFINITY, -INFINITY, -INFINITY};
  friend bool operator==(const PrimitiveBox&, const PrimitiveBox&) = default;
};

// The box of a primitive's one to three points; a NaN coordinate leaves the
// box unchanged on that axis.
PrimitiveBox primitive_box(const MeasurePrimitive& primitive);

// The owner of a node whose primitives do not all share one.
inline constexpr std::uint32_t kMixedOwners = UINT32_MAX;

struct BvhNode {
  PrimitiveBox box;
  std::uint32_t first = 0;  // first position in the permutation
  std::uint32_t count = 0;  // primitives below the node, inner nodes too
  std::uint32_t left = 0;   // children of an inner node
  std::uint32_t right = 0;
  // The owner every primitive below shares, or kMixedOwners: the search
  // skips node pairs that cannot improve their owner pair's candidate.
  std::uint32_t owner = kMixedOwners;
  bool leaf = true;
  friend bool operator==(const BvhNode&, const BvhNode&) = default;
};

// Node 0 is the root; `order` is the permutation of the primitive indices
// that the nodes' ranges index. An empty target has no nodes.
struct PrimitiveBvh {
  std::vector<BvhNode> nodes;
  std::vector<std::uint32_t> order;
};

// The sort keys of the primitives along each axis: min + max of their box.
struct SplitKeys {
  std::vector<double> axis[3];
};
SplitKeys split_keys(std::span<const PrimitiveBox> boxes);

// Builds the node of the range [first, first + count) of `tree.order` (its
// children after it) and returns the node's index. A range of more than four
// primitives is ordered by its split axis's keys in total order, equal keys
// by primitive index, and its first half goes left. The order is a strict
// total one, so the hierarchy is the same on every run; ranges whose halves
// are inner nodes are only partitioned at the median (the halves order
// themselves), ranges with a leaf child are sorted in full, so every leaf
// lists its primitives in that order.
std::uint32_t build_primitive_bvh(PrimitiveBvh& tree, std::span<const PrimitiveBox> boxes, const SplitKeys& keys,
                                  std::uint32_t first, std::uint32_t count);

// The hierarchy over a target's primitives, with each node's shared owner.
PrimitiveBvh build_primitive_tree(std::span<const MeasurePrimitive> primitives);

// The squared distance between two boxes (0 when they overlap).
double box_distance2(const PrimitiveBox& a, const PrimitiveBox& b);

}  // namespace lv::measure
