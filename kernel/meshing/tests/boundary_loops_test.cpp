#include "kernel/meshing/boundary_loops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/mesh/point_in_polygon.hpp"

namespace lv::meshing {
namespace {

BoundaryPoint bp(double u, double v) { return BoundaryPoint{u, v, u, v, 0.0}; }

BoundaryLoop loop_polygon(std::initializer_list<std::pair<double, double>> uv) {
  BoundaryLoop loop;
  for (const auto& [u, v] : uv) loop.push_back(bp(u, v));
  return loop;
}

// A circle of n points, counter-clockwise.
BoundaryLoop circle(double cu, double cv, double r, int n) {
  BoundaryLoop loop;
  for (int k = 0; k < n; ++k) {
    const double t = 6.283185307179586 * k / n;
    loop.push_back(bp(cu + r * std::cos(t), cv + r * std::sin(t)));
  }
  return loop;
}

TEST(LoopsContainPoint, SquareWithHoleCases) {
  // Given with the outer loop clockwise and the hole counter-clockwise: the
  // orientation step must fix both.
  std::vector<BoundaryLoop> loops = {loop_polygon({{0, 0}, {0, 4}, {4, 4}, {4, 0}}),
                                     loop_polygon({{1, 1}, {3, 1}, {3, 3}, {1, 3}})};
  EXPECT_EQ(orient_boundary_loops(loops), 0u);
  EXPECT_GT(loop_signed_area(loops[0]), 0.0);
  EXPECT_LT(loop_signed_area(loops[1]), 0.0);
  const BoundaryLoops domain(loops);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double u, v;
    DomainPlace place;
  };
  using enum DomainPlace;
  const Case cases[] = {
      {"in the ring", 0.5, 0.5, Inside},
      {"in the ring, grid value", 2.0, 0.5, Inside},
      {"in the hole", 2.0, 2.0, Outside},
      {"on the outer side", 2.0, 0.0, OnLoop},
      {"on the hole's side", 1.0, 2.0, OnLoop},
      {"on a corner", 4.0, 4.0, OnLoop},
      {"within 1e-6 of the hole's side, in the ring", 3.0 + 5e-7, 2.0, OnLoop},
      {"outside the box", 5.0, 2.0, Outside},
      {"NaN", nan, 2.0, Outside},
      {"near the side, inside", 3.5, 4.0 - 1e-5, Inside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loops_place_point(domain, c.u, c.v), c.place);
    // A point on a loop is not contained.
    EXPECT_EQ(loops_contain_point(domain, c.u, c.v), c.place == Inside);
  }
}

TEST(LoopsContainPoint, EmptyBoundariesContainNothing) {
  const BoundaryLoops none;
  EXPECT_EQ(none.uv_min.x, std::numeric_limits<double>::infinity());
  EXPECT_EQ(none.uv_max.y, -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(loops_contain_point(none, 0.0, 0.0));
  BoundaryLoops empty_loops(std::vector<BoundaryLoop>{{}, {}});
  empty_loops.uv_min = {-1, -1};  // even with a box that admits the point
  empty_loops.uv_max = {1, 1};
  EXPECT_FALSE(loops_contain_point(empty_loops, 0.0, 0.0));
}

// Random points against a holed domain with many chunks per loop: a
// 200-point circle with two circular holes, compared with exact geometry
// away from the boundary.
TEST(LoopsContainPoint, AgreesWithGeometryOnAChunkedHoledDomain) {
  std::vector<BoundaryLoop> loops = {circle(0, 0, 0.3, 40), circle(0, 0, 2, 200),
                                     circle(1, 0, 0.4, 70)};
  EXPECT_EQ(orient_boundary_loops(loops), 1u);
  const BoundaryLoops domain(loops);
  EXPECT_EQ(domain.chunks().size(), 2u + 7u + 3u);
  const unsigned seed = 5;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> coord(-2.2, 2.2);
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const double u = coord(rng), v = coord(rng);
    const double r0 = std::hypot(u, v), r1 = std::hypot(u - 1, v);
    // Skip the band where the polygon and the circle differ.
    if (std::fabs(r0 - 2) < 0.01 || std::fabs(r0 - 0.3) < 0.01 || std::fabs(r1 - 0.4) < 0.01)
      continue;
    const bool expected = r0 < 2 && r0 > 0.3 && r1 > 0.4;
    ASSERT_EQ(loops_contain_point(domain, u, v), expected) << u << "," << v;
    ++checked;
  }
  EXPECT_GT(checked, 15000);
}

TEST(LoopsContainPoint, ChunkIndexIsBuiltOnceAndCopiesStartUnbuilt) {
  BoundaryLoop loop;
  for (int k = 0; k < 33; ++k) loop.push_back(bp(k, k % 2));
  const BoundaryLoops domain(std::vector<BoundaryLoop>{loop});
  const auto& chunks = domain.chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].first, 0u);
  EXPECT_EQ(chunks[0].end, 32u);
  EXPECT_EQ(chunks[1].first, 32u);
  EXPECT_EQ(chunks[1].end, 33u);
  EXPECT_EQ(chunks[1].umin, 0.0);  // the closing point 0 is in the last box
  EXPECT_EQ(chunks[1].umax, 32.0);
  EXPECT_EQ(&domain.chunks(), &chunks);
  // Each chunk's points first .. end, the last chunk's end wrapping to the
  // loop's first point.
  const auto table = domain.chunk_points();
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    const auto points = table.of(c);
    for (std::uint32_t j = chunks[c].first; j <= chunks[c].end; ++j) {
      const auto& p = loop[j % loop.size()];
      EXPECT_EQ(points.u[j - chunks[c].first], p.u);
      EXPECT_EQ(points.v[j - chunks[c].first], p.v);
    }
  }
  EXPECT_THROW((void)table.of(chunks.size()), lv::core::KernelFault);

  // Many threads on a fresh record: one builds, all agree.
  std::vector<BoundaryLoop> ring = {circle(0, 0, 2, 300), circle(0, 0, 1, 100)};
  orient_boundary_loops(ring);
  const BoundaryLoops shared(ring);
  const BoundaryLoops copy = shared;
  std::vector<int> answers(8, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] { answers[t] = loops_contain_point(shared, 1.5, 0.1) ? 1 : 0; });
  }
  for (auto& th : threads) th.join();
  for (int a : answers) EXPECT_EQ(a, 1);
  EXPECT_FALSE(loops_contain_point(copy, 0.1, 0.1));
  EXPECT_EQ(copy.chunks().size(), shared.chunks().size());
  EXPECT_NE(&copy.chunks(), &shared.chunks());
}

// The chunk count as the plain rule states it: an exact hit on a point ends
// it, then every segment through ray_edge_crossing in order.
ChunkCrossings reference_count(const std::vector<double>& pu, const std::vector<double>& pv, std::size_t segments,
                               const InsideRay& ray) {
  for (std::size_t k = 0; k < segments; ++k) {
    if (pu[k] == ray.u && pv[k] == ray.v) return {true, 0};
  }
  ChunkCrossings out;
  for (std::size_t k = 0; k < segments; ++k) {
    const auto step = lv::mesh::ray_edge_crossing(ray.c, ray.s, pu[k] - ray.u, pv[k] - ray.v, pu[k + 1] - ray.u,
                                                  pv[k + 1] - ray.v);
    if (step.on_edge) return {true, 0};
    out.winding += step.winding;
  }
  return out;
}

TEST(CountChunkCrossings, AgreesWithThePlainRuleOnEveryChunkLength) {
  // Points on a coarse lattice, so that many lie exactly on the ray's line
  // (axis rays), on the query, or on each other; some not a number.
  const std::uint32_t seed = 20261216;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cell(-3, 3);
  std::uniform_int_distribution<int> pick(0, 19);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double directions[][2] = {{1, 0}, {0, -1}, {0.6, 0.8}, {-0.8, 0.6}, {std::cos(1.0), std::sin(1.0)}};
  int on_loop = 0, counted = 0;
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
    const std::size_t segments = static_cast<std::size_t>(round % (kLoopChunkSegments + 1));
    std::vector<double> pu(segments + 1), pv(segments + 1);
    for (std::size_t k = 0; k <= segments; ++k) {
      pu[k] = 0.5 * cell(rng);
      pv[k] = 0.5 * cell(rng);
      if (pick(rng) == 0) pu[k] = nan;
    }
    const auto& d = directions[round % 5];
    const InsideRay ray{0.5 * cell(rng), 0.5 * cell(rng), d[0], d[1]};
    const ChunkCrossings want = reference_count(pu, pv, segments, ray);
    const ChunkCrossings got = count_chunk_crossings(pu.data(), pv.data(), segments, ray);
    ASSERT_EQ(got.on_loop, want.on_loop);
    ASSERT_EQ(got.winding, want.winding);
    on_loop += want.on_loop;
    counted += want.winding != 0;
  }
  // Both outcomes are well represented.
  EXPECT_GT(on_loop, 400);
  EXPECT_GT(counted, 400);
  std::vector<double> long_chunk(kLoopChunkSegments + 2, 0.0);
  EXPECT_THROW((void)count_chunk_crossings(long_chunk.data(), long_chunk.data(), kLoopChunkSegments + 1, {}),
               lv::core::KernelFault);
}

TEST(CloseBoundaryPolyline, DropsNearDuplicatesAndCloses) {
  const auto a = bp(0, 0), a2 = bp(5e-7, -5e-7), b = bp(1, 0);
  EXPECT_EQ(close_boundary_polyline({a, a2, b}), (BoundaryLoop{a, b, a}));
  EXPECT_EQ(close_boundary_polyline({a}), (BoundaryLoop{a}));
  EXPECT_EQ(close_boundary_polyline({}), std::nullopt);
  // Already closed within the tolerance: nothing appended.
  EXPECT_EQ(close_boundary_polyline({a, b, bp(0, 1), a2}), (BoundaryLoop{a, b, bp(0, 1), a2}));
  // A NaN coordinate always differs.
  const auto n = bp(std::numeric_limits<double>::quiet_NaN(), 0);
  EXPECT_EQ(close_boundary_polyline({a, n})->size(), 3u);
}

TEST(OrientBoundaryLoops, EqualAreasMakeTheLaterLoopOuter) {
  std::vector<BoundaryLoop> loops = {loop_polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                                     loop_polygon({{5, 5}, {6, 5}, {6, 6}, {5, 6}})};
  EXPECT_EQ(orient_boundary_loops(loops), 1u);
  EXPECT_LT(loop_signed_area(loops[0]), 0.0);
  EXPECT_GT(loop_signed_area(loops[1]), 0.0);
  std::vector<BoundaryLoop> none;
  EXPECT_EQ(orient_boundary_loops(none), 0u);
}

TEST(LoopSignedArea, RepeatedClosingPointChangesNothing) {
  const auto open = loop_polygon({{0, 0}, {2, 0}, {2, 3}, {0, 3}});
  auto closed = open;
  closed.push_back(open.front());
  EXPECT_EQ(loop_signed_area(open), 12.0);
  EXPECT_EQ(loop_signed_area(closed), 12.0);
  EXPECT_EQ(loop_signed_area(loop_polygon({{1, 1}})), 0.0);
  EXPECT_EQ(loop_signed_area({}), 0.0);
}

}  // namespace
}  // namespace lv::meshing
