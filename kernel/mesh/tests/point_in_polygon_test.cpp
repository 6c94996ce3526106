#include "kernel/mesh/point_in_polygon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace lv::mesh {
namespace {

using lv::core::Point2;

TEST(PointInPolygonHashedRay, UnitSquareCases) {
  const std::vector<Point2> ccw = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  std::vector<Point2> cw = ccw;
  std::reverse(cw.begin(), cw.end());
  struct Case {
    double x, y;
    bool inside;
  };
  const Case cases[] = {
      {0.5, 0.5, true},        {1.5, 0.5, false}, {1.0, 0.5, true},
      {1.0 + 5e-7, 1.0, true}, {0.5, 0.0, true},  {-1e-3, 0.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(point_in_polygon_hashed_ray(ccw, c.x, c.y), c.inside);
    EXPECT_EQ(point_in_polygon_hashed_ray(ccw, c.x, c.y), c.inside);  // same ray again
  }
  EXPECT_FALSE(point_in_polygon_hashed_ray(cw, 0.5, 0.5));
  EXPECT_FALSE(point_in_polygon_hashed_ray({}, 0.0, 0.0));
}

// Even-odd test by a horizontal ray, fine for points away from the boundary.
bool brute_inside(const std::vector<Point2>& poly, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Point2 &a = poly[i], &b = poly[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

TEST(PointInPolygonHashedRay, AgreesWithBruteForceOnConcaveAndHoledPolygons) {
  // A comb: concave with many axis-parallel edges on grid values.
  std::vector<Point2> comb = {{0, 0}, {10, 0}, {10, 4}};
  for (int k = 9; k >= 1; k -= 2) {
    comb.push_back({static_cast<double>(k), 4});
    comb.push_back({static_cast<double>(k), 1});
    comb.push_back({static_cast<double>(k - 1), 1});
    comb.push_back({static_cast<double>(k - 1), 4});
  }
  comb.push_back({0, 4});
  // A square with a square hole, joined by a bridge (keyhole).
  const std::vector<Point2> keyhole = {{0, 2}, {0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 2},
                                       {1, 2}, {1, 3}, {3, 3}, {3, 1}, {1, 1}, {1, 2}};
  const unsigned seed = 99;
  SCOPED_TRACE(::testing::Message() << "seed=" << seed);
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> x(-1.0, 11.0), y(-1.0, 5.0);
  for (int i = 0; i < 5000; ++i) {
    const double px = x(rng), py = y(rng);
    ASSERT_EQ(point_in_polygon_hashed_ray(comb, px, py), brute_inside(comb, px, py))
        << px << "," << py;
    const bool in_keyhole =
        px > 0 && px < 4 && py > 0 && py < 4 && !(px > 1 && px < 3 && py > 1 && py < 3);
    ASSERT_EQ(point_in_polygon_hashed_ray(keyhole, px, py), in_keyhole) << px << "," << py;
  }
  // Grid-aligned points exactly on the comb's edges and vertices are inside.
  for (int k = 0; k <= 10; ++k) EXPECT_TRUE(point_in_polygon_hashed_ray(comb, k, 0.0)) << k;
  EXPECT_FALSE(point_in_polygon_hashed_ray(comb, 0.5, 2.5));  // in a gap
  EXPECT_TRUE(point_in_polygon_hashed_ray(comb, 1.5, 2.5));   // in a tooth
}

}  // namespace
}  // namespace lv::mesh
