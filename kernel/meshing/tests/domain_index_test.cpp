// The indexed inside test answers exactly as the full scan does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "kernel/mesh/point_in_polygon.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/domain_index.hpp"
#include "kernel/meshing/tests/domain_fixtures.hpp"

namespace lv::meshing {
namespace {

using testing::circle_loop;
using testing::perforated_domain;
using testing::rectangle_loop;

// Queries of every kind: random points, loop points, points on and just off
// segments, and grid-aligned points running along the loops' lines.
std::vector<std::pair<double, double>> queries(const BoundaryLoops& domain, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> fu(domain.uv_min.x - 1.0, domain.uv_max.x + 1.0);
  std::uniform_real_distribution<double> fv(domain.uv_min.y - 1.0, domain.uv_max.y + 1.0);
  std::uniform_real_distribution<double> f01(0.0, 1.0);
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < 4000; ++k) out.emplace_back(fu(rng), fv(rng));
  for (const auto& loop : domain.loops) {
    for (std::size_t k = 0; k < loop.size(); ++k) {
      const auto& p = loop[k];
      const auto& q = loop[(k + 1) % loop.size()];
      const double t = f01(rng);
      out.emplace_back(p.u, p.v);
      out.emplace_back(p.u + t * (q.u - p.u), p.v + t * (q.v - p.v));
      out.emplace_back(p.u + t * (q.u - p.u) + 5e-7, p.v + t * (q.v - p.v) - 5e-7);
      out.emplace_back(p.u + 3e-6, p.v - 2e-6);
    }
  }
  for (int i = 0; i <= 60; ++i) {
    for (int j = 0; j <= 30; ++j) {
      out.emplace_back(domain.uv_min.x + i * (domain.uv_max.x - domain.uv_min.x) / 60,
                       domain.uv_min.y + j * (domain.uv_max.y - domain.uv_min.y) / 30);
    }
  }
  return out;
}

TEST(DomainIndex, AnswersAsTheFullScanOnEveryQuery) {
  struct Case {
    const char* name;
    BoundaryLoops domain;
    bool gridded;
    // Whether an index for a grid's points is: whatever its chunks, unless
    // the domain is narrower than the narrowest cell.
    bool grid_gridded;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<BoundaryLoop> with_nan{rectangle_loop(0, 0, 10, 5, 100), circle_loop(5, 2.5, 1, 200, true)};
  with_nan[1][7].u = nan;
  Case cases[] = {
      {"plate with 200 holes", perforated_domain(400, 200, 20, 10, 4, 45), true, true},
      {"one circle", BoundaryLoops({circle_loop(0, 0, 1, 20, false)}), false, true},
      {"fine circle", BoundaryLoops({circle_loop(3, -2, 1, 2000, false)}), true, true},
      {"sliver plate", perforated_domain(1000, 1, 100, 1, 0.3, 40), true, true},
      {"tiny domain", perforated_domain(2e-5, 1e-5, 4, 2, 2e-6, 40), false, false},
      {"loop with a NaN point", BoundaryLoops(std::move(with_nan)), true, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DomainIndex index(c.domain);
    EXPECT_EQ(c.gridded, index.cells_u() * index.cells_v() > 1);
    // The index of a grid of 241 x 121 points: at least as many cells each
    // way, the same answers.
    DomainIndex grid_index(c.domain, 241, 121);
    EXPECT_EQ(c.grid_gridded, grid_index.cells_u() * grid_index.cells_v() > 1);
    EXPECT_GE(grid_index.cells_u(), index.cells_u());
    EXPECT_GE(grid_index.cells_v(), index.cells_v());
    const std::uint32_t seed = 20261216;
    SCOPED_TRACE(::testing::Message() << "seed=" << seed);
    for (DomainIndex* asked : {&index, &grid_index}) {
      SCOPED_TRACE(asked == &index ? "chunks' cells" : "grid's cells");
      std::size_t inside = 0;
      DomainIndex::Scratch scratch;
      DomainIndex::Scratch place_scratch;
      for (const auto& [u, v] : queries(c.domain, seed)) {
        const bool expected = loops_contain_point(c.domain, u, v);
        ASSERT_EQ(asked->contains(u, v), expected) << "u=" << u << " v=" << v;
        const double hu = lv::mesh::hashed_ray_coordinate(u), hv = lv::mesh::hashed_ray_coordinate(v);
        ASSERT_EQ(asked->contains_hashed(u, v, hu, hv, scratch), expected) << "hashed u=" << u << " v=" << v;
        ASSERT_EQ(asked->place(u, v, place_scratch), loops_place_point(c.domain, u, v))
            << "place u=" << u << " v=" << v;
        inside += expected;
      }
      EXPECT_GT(inside, 0u);
    }
  }
  // A fine circle's grid index has a cell for every four grid points each
  // way, where its chunks alone ask for far fewer.
  const BoundaryLoops fine({circle_loop(3, -2, 1, 2000, false)});
  const DomainIndex fine_grid(fine, 241, 121);
  EXPECT_EQ(fine_grid.cells_u(), 61u);
  EXPECT_EQ(fine_grid.cells_v(), 31u);
}

// Two plates of one outline with one square hole each, the holes apart: the
// grids match cell for cell, and cells clear of every loop lie in one plate's
// hole and in the other's material. One scratch asked of both in turn keeps
// no answer of one index for the other.
TEST(DomainIndex, OneScratchAskedOfTwoIndexes) {
  const auto plate = [](double hole0, double hole1) {
    BoundaryLoop hole = rectangle_loop(hole0, hole0, hole1, hole1, 200);
    std::reverse(hole.begin(), hole.end());
    return BoundaryLoops({rectangle_loop(0, 0, 100, 100, 200), std::move(hole)});
  };
  const BoundaryLoops a = plate(10, 60), b = plate(40, 90);
  const DomainIndex index_a(a), index_b(b);
  ASSERT_EQ(index_a.cells_u(), index_b.cells_u());
  ASSERT_EQ(index_a.cells_v(), index_b.cells_v());
  ASSERT_GT(index_a.cells_u() * index_a.cells_v(), 16u);
  DomainIndex::Scratch scratch;
  std::size_t differ = 0;
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      const double u = i + 0.5, v = j + 0.5;
      const bool in_a = loops_contain_point(a, u, v), in_b = loops_contain_point(b, u, v);
      ASSERT_EQ(index_a.contains(u, v, scratch), in_a) << "a: u=" << u << " v=" << v;
      ASSERT_EQ(index_b.contains(u, v, scratch), in_b) << "b: u=" << u << " v=" << v;
      differ += in_a != in_b;
    }
  }
  EXPECT_GT(differ, 1000u);
}

TEST(DomainIndex, NonFiniteQueriesAreOutside) {
  const BoundaryLoops domain = perforated_domain(400, 200, 20, 10, 4, 45);
  DomainIndex index(domain);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [u, v] : std::vector<std::pair<double, double>>{{nan, 1}, {1, nan}, {inf, 1}, {1, -inf}}) {
    EXPECT_EQ(index.contains(u, v), loops_contain_point(domain, u, v));
  }
}

}  // namespace
}  // namespace lv::meshing
