#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kernel/boolean/ring_index.hpp"

namespace lv::boolean {
namespace {

using core::Point2;

// The indexed tests answer as the plain ones over every segment: a plate
// outline with many polygonal holes (among them one with a horizontal
// side, one with repeated points and a sliver), probed at random, on ring
// points, on the closing segments and at the tolerance from segments.
TEST(RingIndex, AnswersAsThePlainTests) {
  const unsigned seed = 424242;
  SCOPED_TRACE(testing::Message() << "seed=" << seed);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double tol = 0.01;
  std::vector<Ring> rings{{{0, 0}, {400, 0}, {400, 200}, {0, 200}}};
  for (int h = 0; h < 120; ++h) {
    const Point2 c{10 + 380 * unit(random), 10 + 180 * unit(random)};
    Ring ring;
    const int sides = 5 + h % 23;
    for (int k = 0; k < sides; ++k) {
      const double a = -2.0 * std::acos(-1.0) * k / sides;
      ring.push_back({c.x + 3 * std::cos(a), c.y + 3 * std::sin(a)});
    }
    if (h == 0) ring.push_back(ring.back());
    if (h == 1) ring = {{c.x, c.y}, {c.x + 2, c.y}, {c.x + 2, c.y + 1}, {c.x, c.y + 1}};
    if (h == 2) ring = {{c.x, c.y}, {c.x + 2, c.y + 1e-9}, {c.x, c.y + 2e-9}};
    rings.push_back(std::move(ring));
  }
  const RingIndex index(rings, tol);
  std::vector<Point2> probes;
  for (int n = 0; n < 20000; ++n) probes.push_back({-5 + 410 * unit(random), -5 + 210 * unit(random)});
  for (const Ring& r : rings) {
    for (std::size_t i = 0; i < r.size(); ++i) {
      const Point2 a = r[i];
      const Point2 b = r[(i + 1) % r.size()];
      const core::Vector2 d = b - a;
      const double l = std::max(core::magnitude(d), 1e-300);
      const core::Vector2 normal{-d.y / l, d.x / l};
      probes.push_back(a);
      for (const double off : {tol, 0.999999 * tol, 1.000001 * tol, -tol, 0.5 * tol}) {
        probes.push_back(a + d * 0.5 + normal * off);
      }
      probes.push_back({a.x + 7.0, a.y});  // on the vertex's horizontal line
    }
  }
  int inside = 0;
  int near = 0;
  for (const Point2& p : probes) {
    SCOPED_TRACE(testing::Message() << "p=(" << p.x << ", " << p.y << ")");
    const bool in = inside_rings(rings, p);
    const bool ne = near_rings(rings, p, tol);
    ASSERT_EQ(index.inside(p), in);
    ASSERT_EQ(index.near(p), ne);
    inside += in ? 1 : 0;
    near += ne ? 1 : 0;
  }
  EXPECT_GT(inside, 5000);
  EXPECT_GT(near, 2000);
  // Points that are not numbers and rings with them take the plain tests.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(index.inside({nan, 5}), inside_rings(rings, {nan, 5}));
  EXPECT_EQ(index.near({5, nan}), near_rings(rings, {5, nan}, tol));
  std::vector<Ring> odd = rings;
  odd[3][1] = {nan, 1};
  const RingIndex plain(odd, tol);
  for (std::size_t k = 0; k < 2000; ++k) {
    ASSERT_EQ(plain.inside(probes[k]), inside_rings(odd, probes[k]));
    ASSERT_EQ(plain.near(probes[k]), near_rings(odd, probes[k], tol));
  }
}

// A cylinder's side developed: two arcs along x of 300 segments each whose
// ends differ in y by rounding only, joined by two seam segments, and a
// second such ring whose arcs lie exactly along x. The bands hold the arcs'
// ends packed in one spot of y; points beside the arcs, on them, at their
// ends' y values and between the seams answer as the plain tests.
TEST(RingIndex, EdgesAlongXDividedFinely) {
  std::vector<Ring> rings(2);
  for (int ring = 0; ring < 2; ++ring) {
    const double jitter = ring == 0 ? 1e-15 : 0.0;
    const double y0 = ring == 0 ? 1.0 : 20.0;
    Ring& r = rings[ring];
    for (int k = 0; k <= 300; ++k) r.push_back({0.1 * k, y0 + jitter * (k % 3)});
    for (int k = 300; k >= 0; --k) r.push_back({0.1 * k, y0 + 10.0 - jitter * (k % 5)});
  }
  const double tol = 0.002;
  const RingIndex index(rings, tol);
  std::vector<Point2> probes;
  for (const Ring& r : rings) {
    for (const Point2& q : r) {
      for (const double dy : {0.0, 1e-15, -1e-15, 0.008, -0.008, 0.5 * tol, 5.0}) {
        probes.push_back({q.x + 0.05, q.y + dy});
        probes.push_back({q.x, q.y + dy});
      }
    }
  }
  int inside = 0;
  for (const Point2& p : probes) {
    SCOPED_TRACE(testing::Message() << "p=(" << p.x << ", " << p.y << ")");
    ASSERT_EQ(index.inside(p), inside_rings(rings, p));
    ASSERT_EQ(index.near(p), near_rings(rings, p, tol));
    inside += inside_rings(rings, p) ? 1 : 0;
  }
  EXPECT_GT(inside, 1000);
}

}  // namespace
}  // namespace lv::boolean
