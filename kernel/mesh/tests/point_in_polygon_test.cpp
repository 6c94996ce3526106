#include "kernel/mesh/point_in_polygon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace lv::mesh {
namespace {

using lv::core::Point2;

// The hashed angle written out from its definition, as the oracle.
double angle_by_definition(double x, double y) {
  const auto fract = [](double t) { return t - std::floor(t); };
  const double hx = fract(220.6786200836378 * std::sin(61.909685033545934 * x + 8.436303256302796));
  const double hy = fract(220.6786200836378 * std::sin(61.909685033545934 * y + 8.436303256302796));
  return 6.283185307179586 * fract(81.49907289737997 * std::sin(68.94807014710901 * hy + 9.784225605373198 * hx));
}

TEST(HashedRayDirection, EveryPathGivesTheSameBitsAsTheAngle) {
  // Grid coordinates, random ones and special values: the angle matches its
  // definition, and the direction, whole or from shared coordinate hashes,
  // is bit for bit cos and sin of that angle (the answers on degenerate
  // inputs depend on it).
  std::vector<double> xs, ys;
  for (int i = 0; i < 30; ++i) xs.push_back(0.1 * i);
  for (int j = 0; j < 30; ++j) ys.push_back(6.283185307179586 * j / 29.0);
  const unsigned seed = 11;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> any(-1e4, 1e4);
  for (int k = 0; k < 100; ++k) {
    xs.push_back(any(rng));
    ys.push_back(any(rng));
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const double special : {0.0, -0.0, nan, inf, -inf, 1e300, 5e-324}) {
    xs.push_back(special);
    ys.push_back(special);
  }
  // The same bits, or NaN both (a NaN's sign depends on operand order).
  const auto same = [](double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  };
  std::vector<double> hys;
  for (const double y : ys) hys.push_back(hashed_ray_coordinate(y));
  for (const double x : xs) {
    const double hx = hashed_ray_coordinate(x);
    for (std::size_t j = 0; j < ys.size(); ++j) {
      const double y = ys[j];
      SCOPED_TRACE(::testing::Message() << "seed=" << seed << " point " << x << "," << y);
      const double theta = hashed_ray_angle(x, y);
      ASSERT_TRUE(same(theta, angle_by_definition(x, y)));
      for (const lv::core::Vector2 d : {hashed_ray_direction(x, y), hashed_ray_direction_of_hashes(hx, hys[j])}) {
        ASSERT_TRUE(same(d.x, std::cos(theta)));
        ASSERT_TRUE(same(d.y, std::sin(theta)));
      }
    }
  }
}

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
