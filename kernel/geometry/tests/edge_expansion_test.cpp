/*
 * Drains lazy sequences with collect(), or steps one by hand, and compares items in order. Two
 * expansions rewrite oriented edges through a map keyed by edge id, passing edges without an entry
 * through unchanged; the third sequence yields parameter pairs around a centre.
 */
#include "kernel/geometry/edge_expansion.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace lv::geometry {
namespace {

using E = OrientedEdge;

TEST(EdgeExpansion, SplitClosedEdgesKeepTheDirectionOfUse) {
  const std::vector<E> edges{{7, true}, {9, false}, {3, true}};
  // Forward use of 7 gives 7 then 12; backward use of 9 gives 13 then 9, so order flips along with
  // the flag.
  const SplitEdgeMap map{{7, 12}, {9, 13}};
  EXPECT_EQ(expand_split_closed_edges(edges, map).collect(),
            (std::vector<E>{{7, true}, {12, true}, {13, false}, {9, false}, {3, true}}));
  EXPECT_TRUE(expand_split_closed_edges({}, map).collect().empty());
}

TEST(EdgeExpansion, ReplacedEdgesRunForwardOrBackward) {
  struct Case {
    std::vector<E> edges;
    ReplacedEdgeMap map;
    std::vector<E> expected;
  };
  // An empty replacement list drops the edge, unlike a missing entry: 4 vanishes while 5 stays.
  const Case cases[] = {
      {{{4, false}}, {{4, {20, 21, 22}}}, {{22, false}, {21, false}, {20, false}}},
      {{{4, true}}, {{4, {20, 21, 22}}}, {{20, true}, {21, true}, {22, true}}},
      {{{4, true}, {5, false}}, {{4, {}}}, {{5, false}}},
      {{{1, true}, {4, true}, {4, false}, {2, false}}, {{4, {8}}}, {{1, true}, {8, true}, {8, false}, {2, false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_replaced_edges(c.edges, c.map).collect(), c.expected);
  }
}

TEST(EdgeExpansion, SequencesAreLazy) {
  // Items are produced one at a time: stopping early is fine, and the
  // input may be read only up to what was taken.
  const std::vector<E> edges{{1, true}, {2, true}, {3, true}};
  const ReplacedEdgeMap map{{1, {10, 11}}};
  auto seq = expand_replaced_edges(edges, map);
  auto it = seq.begin();
  EXPECT_EQ(*it, (E{10, true}));
  // Still inside the replacement of edge 1, so the sequence must resume mid-list.
  ++it;
  EXPECT_EQ(*it, (E{11, true}));
}

TEST(FiniteDifferenceOffsets, GridsOfOneFiveOrTwentyFivePoints) {
  using P = std::pair<double, double>;
  // A missing step pins that parameter at its centre: u runs from 1.0 - 2 * 0.1 = 0.8 to 1.2 while
  // v stays exactly 2.0.
  const auto u_only = finite_difference_offsets(0.1, std::nullopt, 1.0, 2.0).collect();
  ASSERT_EQ(u_only.size(), 5U);
  const double want_u[] = {0.8, 0.9, 1.0, 1.1, 1.2};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(u_only[i].first, want_u[i], 1e-15);
    EXPECT_EQ(u_only[i].second, 2.0);
  }
  EXPECT_EQ(finite_difference_offsets(std::nullopt, std::nullopt, 1.0, 2.0).collect(), (std::vector<P>{{1.0, 2.0}}));
  // Steps of 1.0 and 0.5 are exact in binary, so exact comparison works here, unlike with 0.1.
  const auto both = finite_difference_offsets(1.0, 0.5, 0.0, 0.0).collect();
  ASSERT_EQ(both.size(), 25U);
  // u outer, v inner.
  EXPECT_EQ(both[0], (P{-2.0, -1.0}));
  EXPECT_EQ(both[1], (P{-2.0, -0.5}));
  EXPECT_EQ(both[5], (P{-1.0, -1.0}));
  EXPECT_EQ(both[24], (P{2.0, 1.0}));
  const auto v_only = finite_difference_offsets(std::nullopt, 0.25, 0.0, 1.0).collect();
  EXPECT_EQ(v_only, (std::vector<P>{{0, 0.5}, {0, 0.75}, {0, 1.0}, {0, 1.25}, {0, 1.5}}));
}

}  // namespace
}  // namespace lv::geometry
