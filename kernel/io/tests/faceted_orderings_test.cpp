// The orders of the faceted-shell builder: stable, under totalOrder, with
// their edge cases (ties, empty and NaN loops, signed zeros) and faults.

#include "kernel/io/faceted_orderings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::io {
namespace {

using Loops = std::vector<std::vector<std::size_t>>;

TEST(FacetedOrderings, HoleLoopsByLargestX) {
  const double nan = std::nan("");
  const std::vector<core::Point2> points = {{1, 0}, {3, 0}, {3, 1}, {nan, 0}, {-0.0, 0}, {0.0, 0},
                                            {-std::numeric_limits<double>::infinity(), 0}};
  // Keys: 3, 3 (tie, input order kept), none (NaN only), -0, +0, none (empty),
  // none (-inf only).
  Loops holes = {{0, 1}, {2}, {3}, {4}, {5}, {}, {6}};
  sort_hole_loops(holes, points);
  EXPECT_EQ(holes, (Loops{{0, 1}, {2}, {5}, {4}, {3}, {}, {6}}));

  Loops none;
  sort_hole_loops(none, points);
  EXPECT_TRUE(none.empty());
  Loops bad = {{9}};
  EXPECT_THROW(sort_hole_loops(bad, points), core::KernelFault);
}

TEST(FacetedOrderings, BridgeCandidatesNearestFirst) {
  const std::vector<core::Point2> points = {{0, 0}, {2, 0}, {0, 2}, {1, 0}, {5, 5}};
  const std::vector<std::size_t> outer = {4, 1, 2, 0, 3};
  std::vector<std::size_t> candidates = {0, 1, 2, 3, 4};
  // From point 0: positions 3 (key 0), 4 (1), 1 and 2 (4 each, in order), 0 (50).
  sort_bridge_candidates(candidates, outer, points, 0);
  EXPECT_EQ(candidates, (std::vector<std::size_t>{3, 4, 1, 2, 0}));
  std::vector<std::size_t> outside = {7};
  EXPECT_THROW(sort_bridge_candidates(outside, outer, points, 0), core::KernelFault);
}

TEST(FacetedOrderings, NakedVerticesByX) {
  const std::unordered_map<std::uint64_t, core::Point3> positions = {
      {1, {2, 0, 0}}, {2, {1, 9, 9}}, {3, {2, 1, 1}}, {4, {-1, 0, 0}}};
  std::vector<std::uint64_t> ids = {1, 2, 3, 4};
  sort_naked_vertices(ids, positions);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{4, 2, 1, 3}));
  std::vector<std::uint64_t> unknown = {1, 5};
  try {
    sort_naked_vertices(unknown, positions);
    FAIL() << "no fault";
  } catch (const core::KernelFault& f) {
    EXPECT_STREQ(f.what(), "no entry found for key");
  }
}

}  // namespace
}  // namespace lv::io
