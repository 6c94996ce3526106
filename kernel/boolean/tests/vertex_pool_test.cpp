#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "kernel/boolean/vertex_pool.hpp"

namespace lv::boolean {
namespace {

using core::Point3;

// The answer the pool stands for: the first point strictly within tol, or
// the point appended.
std::size_t scan_index(std::vector<Point3>& points, Point3 p, double tol) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (core::distance(points[i], p) < tol) return i;
  }
  points.push_back(p);
  return points.size() - 1;
}

// The answer index_nearest stands for: the nearest point strictly within
// tol (the first of them on a tie), or the point appended.
std::size_t nearest_scan_index(std::vector<Point3>& points, Point3 p, double tol) {
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double d = core::distance(points[i], p);
    if (d < tol && (!best || d < best_distance)) {
      best = i;
      best_distance = d;
    }
  }
  if (best) return *best;
  points.push_back(p);
  return points.size() - 1;
}

// Points in a few tight clusters (many within tol of several others, across
// cell borders), scattered ones, far ones, and some that are not finite.
std::vector<Point3> drawn_points(std::mt19937_64& rng, double tol, std::size_t n) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> kind(0, 9);
  const double reach = std::isfinite(tol) && tol > 0.0 ? tol : 1.0;
  const std::vector<Point3> centres{{0, 0, 0}, {reach, -reach, 2 * reach}, {1e6, 1e6, -1e6}, {-3 * reach, 0, 0}};
  std::vector<Point3> out;
  for (std::size_t i = 0; i < n; ++i) {
    const int k = kind(rng);
    if (k <= 5) {
      const Point3 c = centres[static_cast<std::size_t>(k) % centres.size()];
      out.push_back({c.x + 1.5 * reach * unit(rng), c.y + 1.5 * reach * unit(rng), c.z + 1.5 * reach * unit(rng)});
    } else if (k == 6) {
      out.push_back({100 * reach * unit(rng), 100 * reach * unit(rng), 0.0});
    } else if (k == 7) {
      out.push_back({1e300 * unit(rng), -1e300, 1e-300 * unit(rng)});
    } else if (k == 8) {
      out.push_back({unit(rng) < 0 ? inf : -inf, 0, 0});
    } else {
      out.push_back({nan, unit(rng), 0});
    }
  }
  // Exact repeats of earlier points, and their neighbours by one bit.
  for (std::size_t i = 0; i < n / 4; ++i) {
    const Point3 p = out[i * 3 % out.size()];
    out.push_back(p);
    out.push_back({std::nextafter(p.x, inf), p.y, std::nextafter(p.z, -inf)});
  }
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

TEST(VertexPool, FindsTheFirstVertexWithinTolAsAScanDoes) {
  const double tols[] = {1e-9, 1e-3, 0.25, 7.0, 1e-310, 1e308, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()};
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    for (const double tol : tols) {
      SCOPED_TRACE(testing::Message() << "seed=" << seed << " tol=" << tol);
      std::mt19937_64 rng(seed);
      VertexPool pool(tol);
      std::vector<Point3> reference;
      std::size_t k = 0;
      for (const Point3& p : drawn_points(rng, tol, 400)) {
        // Both ways in: a vertex of an edge, and a bare point.
        const std::size_t before = reference.size();
        const std::size_t expected = scan_index(reference, p, tol);
        if (k++ % 2 == 0) {
          const topology::Vertex v(p);
          const std::size_t got = pool.index_of(v);
          ASSERT_EQ(got, expected) << "point " << k;
          // A vertex appended is the one given, not a copy of its point.
          if (got == before) {
            EXPECT_EQ(pool.vertices()[got].identity(), v.identity());
          }
        } else {
          ASSERT_EQ(pool.index_near(p), expected) << "point " << k;
        }
        ASSERT_EQ(pool.vertices().size(), reference.size());
      }
    }
  }
}

// The nearest lookup answers as a scan for the nearest does, over the same
// clusters, cell borders, far and non-finite points and tolerances.
TEST(VertexPool, FindsTheNearestVertexWithinTolAsAScanDoes) {
  const double tols[] = {1e-9, 1e-3, 0.25, 7.0, 1e-310, 1e308, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN()};
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    for (const double tol : tols) {
      SCOPED_TRACE(testing::Message() << "seed=" << seed << " tol=" << tol);
      std::mt19937_64 rng(seed);
      VertexPool pool(tol);
      std::vector<Point3> reference;
      std::size_t k = 0;
      for (const Point3& p : drawn_points(rng, tol, 400)) {
        std::vector<Point3> probe = reference;
        const std::size_t expected = nearest_scan_index(probe, p, tol);
        const std::optional<std::size_t> found = pool.find_nearest(p);
        if (expected < reference.size()) {
          ASSERT_EQ(found, expected) << "point " << k;
        } else {
          ASSERT_FALSE(found) << "point " << k;
        }
        ASSERT_EQ(pool.index_nearest(p), nearest_scan_index(reference, p, tol)) << "point " << k;
        ASSERT_EQ(pool.vertices().size(), reference.size());
        ++k;
      }
    }
  }
}

// A face's own vertices keep their indices however near they lie: two
// 0.3 tol apart (the sides of a corner narrower than tol), each found again
// by itself, and a vertex met again by its identity. Points asked later
// take the first of them within tol, and a vertex asked by its point
// (index_of) does the same.
TEST(VertexPool, OwnVerticesKeepTheirIndicesWithinTol) {
  const double tol = 1e-3;
  VertexPool pool(tol);
  const topology::Vertex a(Point3{0, 0, 0});
  const topology::Vertex b(Point3{0.3e-3, 0, 0});
  const topology::Vertex far(Point3{1, 0, 0});
  EXPECT_EQ(pool.index_of_own(a), 0u);
  EXPECT_EQ(pool.index_of_own(b), 1u);
  EXPECT_EQ(pool.index_of_own(far), 2u);
  EXPECT_EQ(pool.index_of_own(b), 1u);
  EXPECT_EQ(pool.index_of_own(a), 0u);
  ASSERT_EQ(pool.vertices().size(), 3u);
  EXPECT_EQ(pool.vertices()[1].identity(), b.identity());
  EXPECT_EQ(pool.index_near({0.2e-3, 0, 0}), 0u);
  EXPECT_EQ(pool.index_near({1.1e-3, 0, 0}), 1u);
  EXPECT_EQ(pool.index_of(topology::Vertex(Point3{0.3e-3, 0, 0})), 0u);
  EXPECT_EQ(pool.index_near({0, 2e-3, 0}), 3u);
  // The nearest lookup tells the own vertices apart: a point at the second
  // takes the second, one between them the nearer.
  EXPECT_EQ(pool.index_nearest({0.3e-3, 0, 0}), 1u);
  EXPECT_EQ(pool.index_nearest({0.2e-3, 0, 0}), 1u);
  EXPECT_EQ(pool.index_nearest({0.1e-3, 0, 0}), 0u);
  EXPECT_EQ(pool.find_nearest({0.3e-3, 0.99e-3, 0}), std::optional<std::size_t>{1});
  EXPECT_FALSE(pool.find_nearest({-1e-3, 0, 0}));
  ASSERT_EQ(pool.vertices().size(), 4u);
}

}  // namespace
}  // namespace lv::boolean
