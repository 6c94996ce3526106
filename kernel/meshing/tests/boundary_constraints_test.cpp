#include "kernel/meshing/boundary_constraints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::meshing {
namespace {

BoundaryPoint point_at(double u, double v, double z = 0.0) { return BoundaryPoint{u, v, u, v, z}; }

BoundaryLoop polygon(std::initializer_list<std::pair<double, double>> uv) {
  BoundaryLoop loop;
  for (const auto& [u, v] : uv) loop.push_back(point_at(u, v));
  return loop;
}

struct Run {
  BoundaryInsertCounts counts;
  ConstrainedTriangulation cdt;
  BoundaryVertexMap map;
};

std::unique_ptr<Run> insert(std::vector<BoundaryLoop> loops) {
  auto run = std::make_unique<Run>();
  run->counts = insert_boundary_loops(BoundaryLoops(std::move(loops)), run->cdt, run->map);
  return run;
}

// Inserts the loops with insert_boundary_loops and again by the snapshot
// scan (add_split_constraint side by side), expects the same counts and the
// same faces; `counts` gets the scan's counts.
void expect_split_as_snapshot_scan(const std::vector<BoundaryLoop>& loops, BoundaryInsertCounts& counts) {
  const auto run = insert(loops);

  ConstrainedTriangulation cdt;
  std::vector<std::vector<CdtVertex>> handles;
  for (const auto& loop : loops) {
    handles.emplace_back();
    for (const auto& p : loop) handles.back().push_back(*cdt.insert(p.u, p.v));
  }
  const VertexSnapshot snapshot = vertex_snapshot(cdt);
  counts = BoundaryInsertCounts{};
  for (const auto& loop : handles) {
    for (std::size_t k = 0; k < loop.size(); ++k) {
      add_split_constraint(cdt, snapshot, &counts, loop[k], loop[(k + 1) % loop.size()]);
    }
  }
  EXPECT_EQ(run->counts.constraints, counts.constraints);
  EXPECT_EQ(run->counts.skipped_constraints, counts.skipped_constraints);
  const auto a = run->cdt.inner_faces(), b = cdt.inner_faces();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t f = 0; f < a.size(); ++f) {
    EXPECT_EQ(a[f].vertices, b[f].vertices) << f;
    EXPECT_EQ(a[f].constrained, b[f].constrained) << f;
  }
}

TEST(InsertBoundaryLoops, CountsForTypicalBoundaries) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<BoundaryLoop> loops;
    BoundaryInsertCounts expected;
  };
  const Case cases[] = {
      {"empty", {}, {0, 0, 0}},
      {"square", {polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}})}, {4, 4, 0}},
      // The closing point repeats the first: one self-join, not counted.
      {"closed square", {polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}})}, {4, 4, 0}},
      {"repeated point", {polygon({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}})}, {4, 4, 0}},
      // A side passing through a vertex of another loop is split there.
      {"touching loops",
       {polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), polygon({{2, 0}, {3, 1}, {1, 1}})},
       {7, 8, 0}},
      // Two sides of the second square cross constraints of the first.
      {"crossing loops",
       {polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}})},
       {8, 6, 2}},
      // A NaN point gets no vertex and neither side touching it is tried.
      {"NaN point", {polygon({{0, 0}, {1, 0}, {nan, 0.5}, {0, 1}})}, {3, 2, 0}},
      // After a self-join the run's vertex bridges the point without one.
      {"bridge", {polygon({{0, 0}, {1, 0}, {1, 0}, {nan, 0.5}, {0, 1}})}, {3, 3, 0}},
      {"single point", {polygon({{0.5, 0.5}})}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = insert(c.loops);
    EXPECT_EQ(run->counts, c.expected);
    EXPECT_EQ(run->map.size(), c.expected.boundary_vertices);
  }
}

TEST(InsertBoundaryLoops, SplitSidesAndBridgesAreConstraintEdges) {
  const auto touching =
      insert({polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), polygon({{2, 0}, {3, 1}, {1, 1}})});
  // Vertices: 0 (0,0), 1 (4,0), 2 (4,4), 3 (0,4), 4 (2,0), ...
  EXPECT_TRUE(touching->cdt.is_constraint_edge(0, 4));
  EXPECT_TRUE(touching->cdt.is_constraint_edge(4, 1));
  EXPECT_FALSE(touching->cdt.is_constraint_edge(0, 1));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto bridged = insert({polygon({{0, 0}, {1, 0}, {1, 0}, {nan, 0.5}, {0, 1}})});
  EXPECT_TRUE(bridged->cdt.is_constraint_edge(1, 2));  // (1,0)-(0,1)

  const auto crossing = insert(
      {polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}), polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}})});
  EXPECT_FALSE(crossing->cdt.is_constraint_edge(4, 5));  // (1,1)-(3,1) crosses x = 2
  EXPECT_TRUE(crossing->cdt.is_constraint_edge(5, 6));
}

// The loops' own search for vertices on a side (bucketed) must split exactly
// where the snapshot scan splits: a long side with vertices on it, beside it
// (2e-9 away) and two at one parameter on either side of it, whose order
// is the snapshot's.
TEST(InsertBoundaryLoops, SplitsWhereTheSnapshotScanSplits) {
  std::vector<BoundaryLoop> loops{polygon({{0, 0}, {10, 0}, {10, 3}, {0, 3}})};
  for (int k = 0; k < 9; ++k) {
    const double u = k + 0.5;
    const double off = k % 3 == 0 ? 0.0 : k % 3 == 1 ? 5e-10 : 2e-9;
    loops.push_back(polygon({{u, off}, {u + 0.3, 1}, {u - 0.3, 1}}));
  }
  loops.push_back(polygon({{9.8, 4e-10}, {9.9, 2}, {9.7, 2}}));
  loops.push_back(polygon({{9.8, -4e-10}, {9.9, -1}, {9.7, -1}}));
  // A side along the tips' row, and a diagonal through vertices of a loop
  // across several rows of the search buckets.
  loops.push_back(polygon({{0.2, 1}, {3.8, 1}, {3.8, 1.5}}));
  loops.push_back(polygon({{6.05, 0.05}, {8.95, 2.95}, {6.05, 2.95}}));
  loops.push_back(polygon({{7.5, 1.5}, {7.75, 1.75 + 3e-10}, {8.25, 2.25}, {7.5, 2.5}}));

  BoundaryInsertCounts counts;
  expect_split_as_snapshot_scan(loops, counts);
  EXPECT_GT(counts.constraints, 47u);  // more than the 47 sides: some were split
}

// The same where the search buckets are crowded: a hole's outline of 96
// points puts dozens of them in each bucket it crosses, and tips of small
// loops on its sides (on the side, within the on-segment distance, just
// beyond it) make the sides split or not.
TEST(InsertBoundaryLoops, SplitsWhereTheSnapshotScanSplitsAlongACrowdedOutline) {
  std::vector<BoundaryLoop> loops{polygon({{0, 0}, {40, 0}, {40, 20}, {0, 20}})};
  constexpr int kOutline = 96;
  BoundaryLoop outline;
  std::vector<std::pair<double, double>> corners;
  for (int k = 0; k < kOutline; ++k) {
    const double t = 6.283185307179586 * k / kOutline;
    corners.emplace_back(20.0 + 4.0 * std::cos(t), 10.0 + 4.0 * std::sin(t));
    outline.push_back(point_at(corners.back().first, corners.back().second));
  }
  loops.push_back(outline);
  for (int k = 0; k < kOutline; k += 7) {
    const auto [u0, v0] = corners[k];
    const auto [u1, v1] = corners[(k + 1) % kOutline];
    // The side's midpoint moved towards the centre by 0, 5e-10 or 2e-9.
    const double off = k % 3 == 0 ? 0.0 : k % 3 == 1 ? 5e-10 : 2e-9;
    const double mu = (u0 + u1) / 2, mv = (v0 + v1) / 2;
    const double du = 20.0 - mu, dv = 10.0 - mv, len = std::hypot(du, dv);
    const double tu = mu + off * du / len, tv = mv + off * dv / len;
    loops.push_back(polygon({{tu, tv}, {tu + 0.3 * du / len - 0.05 * dv / len, tv + 0.3 * dv / len + 0.05 * du / len},
                             {tu + 0.3 * du / len + 0.05 * dv / len, tv + 0.3 * dv / len - 0.05 * du / len}}));
  }
  BoundaryInsertCounts counts;
  expect_split_as_snapshot_scan(loops, counts);
  EXPECT_GT(counts.constraints, 4u + kOutline + 3 * 14);  // some sides were split
}

TEST(InsertBoundaryLoops, LastBoundaryPointOnAVertexGivesItsPoint) {
  BoundaryLoops domain(
      std::vector<BoundaryLoop>{{point_at(0, 0, 1.0), point_at(1, 0), point_at(0, 1), point_at(0, 0, 2.0)}});
  ConstrainedTriangulation cdt;
  BoundaryVertexMap map;
  insert_boundary_loops(domain, cdt, map);
  EXPECT_EQ(map.at(0).z, 2.0);
}

TEST(VerticesOnSegment, FindsOnlyVerticesStrictlyInsideAndClose) {
  const VertexSnapshot snapshot = {
      {0, 0.0, 0.0},         {1, 0.25, 1e-10}, {2, 0.5, 0.0}, {3, 0.75, 2e-9},
      {4, 1.0 + 5e-10, 0.0}, {5, 1.0, 0.0},    {6, 0.6, 0.0},
  };
  VertexSnapshot sorted = snapshot;
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.u < b.u; });
  const auto found = vertices_on_segment(sorted, {0, 0.0, 0.0}, {5, 1.0, 0.0});
  // Vertex 3 is 2e-9 off the segment; vertex 4 projects past the end.
  const std::vector<std::pair<double, CdtVertex>> expected = {{0.25, 1}, {0.5, 2}, {0.6, 6}};
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_DOUBLE_EQ(found[i].first, expected[i].first);
    EXPECT_EQ(found[i].second, expected[i].second);
  }
  // The same segment reversed finds them in reverse order.
  const auto back = vertices_on_segment(sorted, {5, 1.0, 0.0}, {0, 0.0, 0.0});
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].second, 6u);
  // Short segments are never split.
  EXPECT_TRUE(
      vertices_on_segment({{0, 0, 0}, {1, 0.0002, 0}, {2, 0.0005, 0}}, {0, 0, 0}, {2, 0.0005, 0})
          .empty());
  // Nothing at or right of the window start.
  EXPECT_TRUE(vertices_on_segment(sorted, {7, 5.0, 0.0}, {8, 6.0, 0.0}).empty());
}

TEST(InsertConstraintSegment, SplitsAtSnapshotVerticesAndSkipsCrossings) {
  ConstrainedTriangulation cdt;
  for (auto [u, v] : {std::pair{0.0, 0.0},
                      {4.0, 0.0},
                      {2.0, 0.0},
                      {2.0, 2.0},
                      {2.0, -2.0},
                      {1.0, 1.0},
                      {3.0, -1.0}}) {
    ASSERT_TRUE(cdt.insert(u, v));
  }
  const VertexSnapshot snapshot = vertex_snapshot(cdt);
  ASSERT_EQ(snapshot.front().vertex, 0u);
  insert_constraint_segment(cdt, snapshot, {0, 0, 0}, {1, 4, 0});
  EXPECT_TRUE(cdt.is_constraint_edge(0, 2));
  EXPECT_TRUE(cdt.is_constraint_edge(2, 1));
  // 5-6 passes through vertex 2: split there, both pieces added.
  insert_constraint_segment(cdt, snapshot, {5, 1, 1}, {6, 3, -1});
  EXPECT_TRUE(cdt.is_constraint_edge(5, 2));
  EXPECT_TRUE(cdt.is_constraint_edge(2, 6));
  // 3-4 would cross nothing but runs through 2 as well.
  insert_constraint_segment(cdt, snapshot, {3, 2, 2}, {4, 2, -2});
  EXPECT_TRUE(cdt.is_constraint_edge(3, 2));
  // Same vertex: nothing.
  insert_constraint_segment(cdt, snapshot, {3, 2, 2}, {3, 2, 2});
  BoundaryInsertCounts counts;
  EXPECT_FALSE(add_split_constraint(cdt, snapshot, &counts, 3, 3));
  // An existing constraint: attempted, nothing created, counted as skipped.
  EXPECT_TRUE(add_split_constraint(cdt, snapshot, &counts, 0, 2));
  EXPECT_EQ(counts, (BoundaryInsertCounts{0, 0, 1}));
}

}  // namespace
}  // namespace lv::meshing
