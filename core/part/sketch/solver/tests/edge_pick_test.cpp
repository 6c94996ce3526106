/*
 * Measures how far a 3D point lies from an edge given as a polyline plus two end points, then
 * picks the nearest edge from a list, with degenerate and NaN coordinates included.
 */
#include "core/part/sketch/solver/edge_pick.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::part::solver {
namespace {

TEST(EdgePick, Distances) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Vec3 p;
    PickEdge edge;
    double expected;
  };
  // Past an end the distance runs to the end point: (13,4) from (10,0) is 5. Without a polyline
  // the nearer end point counts, and a NaN end leaves the other one, so |3 - 10| = 7.
  const Case cases[] = {
      {"beyond the end", {13, 4, 0}, {{{0, 0, 0}, {10, 0, 0}}, {0, 0, 0}, {10, 0, 0}}, 5.0},
      {"above the middle", {5, 0, 2}, {{{0, 0, 0}, {10, 0, 0}}, {0, 0, 0}, {10, 0, 0}}, 2.0},
      {"repeated point", {3, 4, 0}, {{{0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, {0, 0, 0}}, 5.0},
      {"second segment", {10, 5, 1}, {{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {}, {}}, 1.0},
      {"no polyline", {0, 0, 3}, {{}, {0, 0, 4}, {0, 0, 10}}, 1.0},
      {"NaN second end", {0, 0, 3}, {{}, {0, 0, 10}, {nan, 0, 0}}, 7.0},
      {"NaN segment skipped", {0, 1, 0}, {{{nan, 0, 0}, {0, 0, 0}, {5, 0, 0}}, {}, {}}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(edge_pick_distance(c.p, c.edge), c.expected);
  }
}

TEST(EdgePick, FirstNearestEdgeWins) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<PickEdge> edges = {
      {{}, {nan, nan, nan}, {nan, nan, nan}},
      {{{0, 2, 0}, {10, 2, 0}}, {}, {}},
      {{{0, -2, 0}, {10, -2, 0}}, {}, {}},
      {{{0, 5, 0}, {10, 5, 0}}, {}, {}},
  };
  // Edges 1 and 2 are both 2 away and the lower index wins. The NaN edge before them loses.
  EXPECT_EQ(nearest_edge({5, 0, 0}, edges), 1u);
  // When no edge has a usable distance the first is still chosen; an empty list gives no index.
  EXPECT_EQ(nearest_edge({5, 0, 0}, std::span(edges).first(1)), 0u);
  EXPECT_FALSE(nearest_edge({5, 0, 0}, {}));
}

}  // namespace
}  // namespace lv::part::solver
