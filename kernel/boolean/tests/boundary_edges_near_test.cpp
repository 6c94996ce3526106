#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boundary_edges_near.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

// A unit square with a square hole of side 0.2 about its middle: edges 0 to
// 3 the outer wire from the origin anticlockwise, 4 to 7 the hole's. A
// line's nearest point is searched along the whole line, so the points
// below are kept off the lines past the edges' ends.
std::vector<GeometricWire> holed_square() {
  return {test::geometric_loop(test::vertices_at({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})),
          test::geometric_loop(test::vertices_at({{0.4, 0.4, 0}, {0.6, 0.4, 0}, {0.6, 0.6, 0}, {0.4, 0.6, 0}}))};
}

// The index of the edge over both wires, in wire and edge order.
std::size_t near_edge_index(const std::vector<GeometricWire>& wires, const GeometricEdge& edge) {
  std::size_t i = 0;
  for (const GeometricWire& w : wires) {
    for (const GeometricEdge& e : w.edges) {
      if (&e == &edge) return i;
      ++i;
    }
  }
  ADD_FAILURE() << "visited an edge not in the wires";
  return i;
}

TEST(BoundaryEdgesNear, VisitsTheEdgesWithinReachInWireAndEdgeOrder) {
  struct Case {
    const char* name;
    Point3 p;
    double reach;
    std::vector<std::size_t> expected;
  };
  const Case cases[] = {
      {"beside the outer bottom", {0.2, -0.1, 0}, 0.15, {0}},
      {"at the outer corner, both edges", {0.95, 0.05, 0}, 0.1, {0, 1}},
      {"beside the hole's corner, nearer it than the outer wire", {0.3, 0.3, 0}, 0.15, {4, 7}},
      {"in the hole, every hole edge", {0.5, 0.5, 0}, 0.11, {4, 5, 6, 7}},
      {"in the hole, short of its edges", {0.5, 0.5, 0}, 0.05, {}},
      {"above the bottom, out of the plane", {0.2, 0.0, 0.25}, 0.26, {0}},
      {"at the reach, which counts", {0.2, 0.0, 0.25}, 0.25, {0}},
      {"just beyond the reach", {0.2, 0.0, 0.25}, 0.2499, {}},
      {"no reach", {0.2, -0.1, 0}, 0.0, {}},
  };
  const std::vector<GeometricWire> wires = holed_square();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> visited;
    visit_boundary_edges_near(wires, c.p, c.reach, [&](const NearBoundaryEdge& near) {
      visited.push_back(near_edge_index(wires, near.edge));
      // The foot is the curve's point nearest to p, within the reach.
      EXPECT_LE(core::distance(near.foot, c.p), c.reach);
      EXPECT_NEAR(core::distance(boolean_curve_point(near.curve, near.t), near.foot), 0.0, 1e-15);
      EXPECT_NEAR(near.foot.z, 0.0, 1e-12);
    });
    EXPECT_EQ(visited, c.expected);
  }
}

TEST(BoundaryEdgesNear, FootIsTheNearestPointOfTheEdge) {
  const std::vector<GeometricWire> wires = holed_square();
  std::vector<Point3> feet;
  visit_boundary_edges_near(wires, {0.95, 0.05, 0}, 0.1, [&](const NearBoundaryEdge& near) { feet.push_back(near.foot); });
  ASSERT_EQ(feet.size(), 2u);
  EXPECT_NEAR(core::distance(feet[0], {0.95, 0, 0}), 0.0, 1e-12);
  EXPECT_NEAR(core::distance(feet[1], {1, 0.05, 0}), 0.0, 1e-12);
}

TEST(BoundaryEdgesNear, VisitorReturningFalseEndsTheWalk) {
  const std::vector<GeometricWire> wires = holed_square();
  // Stopping at the n-th near edge sees n edges; going on sees all.
  for (const std::size_t stop_at : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(stop_at);
    std::size_t seen = 0;
    visit_boundary_edges_near(wires, {0.5, 0.5, 0}, 0.11, [&](const NearBoundaryEdge&) { return ++seen < stop_at; });
    EXPECT_EQ(seen, stop_at);
  }
  std::size_t seen = 0;
  visit_boundary_edges_near(wires, {0.5, 0.5, 0}, 0.11, [&](const NearBoundaryEdge&) { return ++seen > 0; });
  EXPECT_EQ(seen, 4u);
  // No wires, no visit.
  visit_boundary_edges_near({}, {0.5, 0.5, 0}, 1.0, [&](const NearBoundaryEdge&) { ADD_FAILURE(); });
}

}  // namespace
}  // namespace lv::boolean
