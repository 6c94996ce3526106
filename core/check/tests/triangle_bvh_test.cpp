#include "core/check/triangle_bvh.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "core/check/tests/check_meshes.hpp"
#include "core/check/tests/kernel_bodies.hpp"
#include "core/check/tests/ray_oracles.hpp"
#include "kernel/adapter/face_distances.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;
using testing::Triangle;

using lv::core::kInf;

// ---- Oracles: every triangle tested, no hierarchy ---------------------------

// The nearest t beyond t_min, or +inf.
double brute_first_t(const std::vector<Triangle>& tris, const Point3& o, const Vector3& d, double t_min) {
  double best = kInf;
  for (const Triangle& tri : tris) {
    const auto t = ray_triangle_hit(o, d, tri);
    if (t && *t > t_min && *t < best) best = *t;
  }
  return best;
}

double point_distance(const Triangle& t, const Point3& p) {
  return core::distance(p, adapter::closest_point_on_triangle(p, t[0], t[1], t[2]));
}

std::vector<std::uint32_t> brute_near(const std::vector<Triangle>& tris, const Point3& p, double r) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < tris.size(); ++i) {
    if (point_distance(tris[i], p) <= r) out.push_back(i);
  }
  return out;
}

double brute_distance(const std::vector<Triangle>& tris, const Point3& p) {
  double best = kInf;
  for (const Triangle& t : tris) best = std::min(best, point_distance(t, p));
  return best;
}

// The nearest-hit search in its plain form: depth first, the right child
// examined first, every node slab-tested against the best t when it is
// taken, and the first of two hits at the same t kept.
std::optional<RayHit> right_first_walk(const TriangleBvh& bvh, const Point3& o, const Vector3& d, double t_min) {
  std::optional<RayHit> best;
  if (bvh.nodes.empty()) return best;
  const Vector3 inv{1 / d.x, 1 / d.y, 1 / d.z};
  double best_t = kInf;
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    const BvhNode& node = bvh.nodes.at(stack.back());
    stack.pop_back();
    if (!ray_box_test(o, inv, node, best_t)) continue;
    if (node.count == 0) {
      stack.push_back(node.first);
      stack.push_back(node.first + 1);
      continue;
    }
    for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
      const std::uint32_t t = bvh.order.at(i);
      const auto hit = ray_triangle_hit(o, d, bvh.triangles.at(t));
      if (hit && *hit > t_min && *hit < best_t) {
        best_t = *hit;
        best = RayHit{*hit, t};
      }
    }
  }
  return best;
}

// The nearest-hit search as a separate text describes it: its own slab test
// (near from 0, far from the best so far, NaN axis values skipped) and its
// own triangle test, over the hierarchy's nodes.
double chord_side_oracle(const TriangleBvh& bvh, const Point3& o, const Vector3& d) {
  double best = kInf;
  if (bvh.nodes.empty()) return best;
  std::vector<std::uint32_t> stack{0};
  while (!stack.empty()) {
    const BvhNode n = bvh.nodes[stack.back()];
    stack.pop_back();
    double near = 0.0;
    double far = best;
    bool rejected = false;
    for (int a = 0; a < 3 && !rejected; ++a) {
      const double t1 = (n.min[a] - o[a]) / d[a];
      const double t2 = (n.max[a] - o[a]) / d[a];
      if (!std::isnan(t1) && !std::isnan(t2)) {
        far = std::min(far, std::max(t1, t2));
        near = std::max(near, std::min(t1, t2));
      }
      rejected = near > far * (1 + 1e-12) + 1e-12;
    }
    if (rejected) continue;
    if (n.count == 0) {
      stack.push_back(n.first);
      stack.push_back(n.first + 1);
      continue;
    }
    for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
      const Triangle& t = bvh.triangles[bvh.order[i]];
      const Vector3 e1 = t[1] - t[0];
      const Vector3 e2 = t[2] - t[0];
      const Vector3 p = core::cross(d, e2);
      const double det = core::dot(e1, p);
      if (std::abs(det) <= std::max(core::magnitude2(e1), core::magnitude2(e2)) * 1e-14) continue;
      const Vector3 s = o - t[0];
      const double u = core::dot(s, p) / det;
      if (!(-1e-9 <= u && u <= 1 + 1e-9)) continue;
      const Vector3 q = core::cross(s, e1);
      const double v = core::dot(d, q) / det;
      if (v < -1e-9 || u + v > 1 + 1e-9) continue;
      const double tt = core::dot(e2, q) / det;
      if (tt > 0 && tt < best) best = tt;
    }
  }
  return best;
}

// ---- Inputs -----------------------------------------------------------------

std::vector<Triangle> random_soup(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> pos(-10.0, 10.0);
  std::uniform_real_distribution<double> size(0.05, 3.0);
  std::vector<Triangle> tris;
  for (std::size_t i = 0; i < n; ++i) {
    const Point3 a{pos(rng), pos(rng), pos(rng)};
    const double s = size(rng);
    tris.push_back({a, a + Vector3{pos(rng), pos(rng), pos(rng)} * (s / 10),
                    a + Vector3{pos(rng), pos(rng), pos(rng)} * (s / 10)});
  }
  return tris;
}

struct Body {
  std::string name;
  std::vector<Triangle> triangles;
};

std::vector<Body> bodies() {
  std::vector<Body> out;
  std::mt19937_64 rng(20240611);
  out.push_back({"soup of 300", random_soup(rng, 300)});
  out.push_back({"soup of 37", random_soup(rng, 37)});
  out.push_back({"box 4x4 per face", testing::triangles_of(testing::box_mesh({-3, -2, -1}, {5, 4, 3}, 4))});
  out.push_back({"sphere", testing::triangles_of(testing::sphere_mesh({1, 2, 3}, 6, 24, 12))});
  out.push_back({"torus", testing::triangles_of(testing::torus_mesh(8, 2, 40, 16, 3))});
  out.push_back({"plate with holes", testing::triangles_of(testing::plate_with_holes_mesh())});
  return out;
}

// Rays from around the body's box in random directions, plus rays along the
// axes through grid points, which meet shared edges and box faces exactly.
std::vector<std::pair<Point3, Vector3>> rays_for(const std::vector<Triangle>& tris, std::mt19937_64& rng) {
  Point3 lo{kInf, kInf, kInf};
  Point3 hi{-kInf, -kInf, -kInf};
  for (const Triangle& t : tris) {
    for (const Point3& p : t) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> share(-0.2, 1.2);
  std::vector<std::pair<Point3, Vector3>> rays;
  for (int i = 0; i < 150; ++i) {
    const Point3 o{lo.x + share(rng) * (hi.x - lo.x), lo.y + share(rng) * (hi.y - lo.y),
                   lo.z + share(rng) * (hi.z - lo.z)};
    rays.push_back({o, Vector3{unit(rng), unit(rng), unit(rng)}});
  }
  std::uniform_int_distribution<int> step(-1, 9);
  for (int i = 0; i < 90; ++i) {
    const Point3 o{lo.x + step(rng) * (hi.x - lo.x) / 8, lo.y + step(rng) * (hi.y - lo.y) / 8,
                   lo.z + step(rng) * (hi.z - lo.z) / 8};
    Vector3 d{};
    d[static_cast<std::size_t>(i % 3)] = (i / 3) % 2 == 0 ? 1.0 : -2.0;
    rays.push_back({o, d});
  }
  return rays;
}

// ---- Tests ------------------------------------------------------------------

TEST(TriangleBvh, QueriesAgreeWithEveryTriangleTested) {
  std::mt19937_64 rng(7);
  for (const Body& body : bodies()) {
    SCOPED_TRACE(body.name + " (seed 7)");
    const TriangleBvh bvh = TriangleBvh::build(body.triangles);
    ASSERT_EQ(bvh.triangles, body.triangles);
    // Without the search's own tree the nearest hit walks the hierarchy.
    const TriangleBvh plain = TriangleBvh::build(body.triangles, false);
    ASSERT_TRUE(plain.ray_nodes.empty());
    for (const auto& [o, d] : rays_for(body.triangles, rng)) {
      SCOPED_TRACE(core::to_debug_string(o) + " along " + core::to_debug_string(d));
      const std::vector<RayHit> hits = ray_hits(bvh, o, d);
      ASSERT_EQ(hits, testing::brute_ray_hits(body.triangles, o, d));
      for (const double t_min : {0.0, 0.5}) {
        const double expected = brute_first_t(body.triangles, o, d, t_min);
        const auto first = ray_first_hit(bvh, o, d, t_min);
        if (expected == kInf) {
          EXPECT_FALSE(first);
        } else {
          ASSERT_TRUE(first);
          EXPECT_EQ(first->t, expected);
          // Of hits at exactly the same t, the plain walk's choice.
          EXPECT_EQ(first, right_first_walk(bvh, o, d, t_min));
        }
        EXPECT_EQ(ray_first_hit(plain, o, d, t_min), first);
      }
      EXPECT_EQ(chord_side_oracle(bvh, o, d), brute_first_t(body.triangles, o, d, 0.0));
    }
    std::uniform_real_distribution<double> around(-12, 12);
    for (int i = 0; i < 60; ++i) {
      const Point3 p{around(rng), around(rng), around(rng)};
      const double r = std::abs(around(rng)) / 4;
      std::vector<std::uint32_t> near;
      for (const NearTriangle& n : triangles_near(bvh, p, r)) {
        near.push_back(n.triangle);
        EXPECT_EQ(n.distance, point_distance(body.triangles[n.triangle], p));
      }
      std::sort(near.begin(), near.end());
      EXPECT_EQ(near, brute_near(body.triangles, p, r));
      EXPECT_EQ(distance_to_mesh(bvh, p), brute_distance(body.triangles, p));
    }
  }
}

TEST(TriangleBvh, TreeShapeAndInvariants) {
  std::mt19937_64 rng(11);
  const std::vector<Triangle> soup = random_soup(rng, 1000);
  const TriangleBvh bvh = TriangleBvh::build(soup);
  // The same tree on every build.
  EXPECT_EQ(TriangleBvh::build(soup), bvh);
  std::vector<std::uint32_t> order = bvh.order;
  std::sort(order.begin(), order.end());
  for (std::uint32_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
  std::size_t in_leaves = 0;
  for (const BvhNode& n : bvh.nodes) {
    if (n.count == 0) {
      ASSERT_LT(n.first + 1, bvh.nodes.size());
      continue;
    }
    EXPECT_LE(n.count, 4u);
    in_leaves += n.count;
  }
  EXPECT_EQ(in_leaves, soup.size());
  // Every node's box holds every corner below it.
  const std::function<void(std::uint32_t, const BvhNode&)> check = [&](std::uint32_t k, const BvhNode& outer) {
    const BvhNode& n = bvh.nodes[k];
    if (n.count == 0) {
      check(n.first, outer);
      check(n.first + 1, outer);
      return;
    }
    for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
      for (const Point3& p : soup[bvh.order[i]]) {
        for (std::size_t a = 0; a < 3; ++a) {
          EXPECT_LE(outer.min[a], p[a]);
          EXPECT_GE(outer.max[a], p[a]);
        }
      }
    }
  };
  for (std::uint32_t k = 0; k < bvh.nodes.size(); ++k) check(k, bvh.nodes[k]);

  // The nearest-hit search's tree: a permutation in its leaves, leaves of at
  // most four, and every box (single precision) holding every corner below
  // it, at most 63 levels deep for the walk's stack.
  ASSERT_FALSE(bvh.ray_nodes.empty());
  order = bvh.ray_order;
  std::sort(order.begin(), order.end());
  for (std::uint32_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);
  std::size_t deepest = 0;
  const std::function<void(std::uint32_t, std::size_t, std::vector<std::uint32_t>&)> walk =
      [&](std::uint32_t k, std::size_t depth, std::vector<std::uint32_t>& above) {
        deepest = std::max(deepest, depth);
        const TriangleBvh::RayNode& n = bvh.ray_nodes.at(k);
        above.push_back(k);
        if (n.count == 0) {
          walk(n.first, depth + 1, above);
          walk(n.first + 1, depth + 1, above);
        } else {
          EXPECT_LE(n.count, 4u);
          for (std::uint32_t i = n.first; i < n.first + n.count; ++i) {
            for (const Point3& p : soup[bvh.ray_order.at(i)]) {
              for (const std::uint32_t a_k : above) {
                const TriangleBvh::RayNode& a = bvh.ray_nodes[a_k];
                for (std::size_t c = 0; c < 3; ++c) {
                  EXPECT_LE(static_cast<double>(a.min[c]), p[c]);
                  EXPECT_GE(static_cast<double>(a.max[c]), p[c]);
                }
              }
            }
          }
        }
        above.pop_back();
      };
  std::vector<std::uint32_t> above;
  walk(0, 0, above);
  EXPECT_LT(deepest, 63u);
  // Each leaf position's corners beside it.
  ASSERT_EQ(bvh.ray_triangles.size(), soup.size());
  for (std::size_t i = 0; i < soup.size(); ++i) EXPECT_EQ(bvh.ray_triangles[i], soup[bvh.ray_order[i]]);
}

TEST(TriangleBvh, SmallAndDegenerateInputs) {
  const TriangleBvh empty = TriangleBvh::build({});
  EXPECT_TRUE(empty.nodes.empty());
  EXPECT_TRUE(ray_hits(empty, {0, 0, 0}, {0, 0, 1}).empty());
  EXPECT_FALSE(ray_first_hit(empty, {0, 0, 0}, {0, 0, 1}, 0.0));
  EXPECT_TRUE(triangles_near(empty, {0, 0, 0}, 100).empty());
  EXPECT_EQ(distance_to_mesh(empty, {0, 0, 0}), kInf);
  EXPECT_THROW((void)distance_to_mesh(empty, {0, 0, 0}, 0), std::out_of_range);

  std::mt19937_64 rng(3);
  for (std::size_t n = 1; n <= 4; ++n) {
    const TriangleBvh bvh = TriangleBvh::build(random_soup(rng, n));
    ASSERT_EQ(bvh.nodes.size(), 1u) << n;
    EXPECT_EQ(bvh.nodes[0].count, n);
  }
  // Many triangles with one centroid end in one leaf however many there are.
  std::vector<Triangle> same;
  for (int i = 0; i < 40; ++i) {
    const double s = 1 + i;
    same.push_back({Point3{-s, 0, 0}, Point3{s, 0, 0}, Point3{0, 0, 0}});
  }
  const TriangleBvh stacked = TriangleBvh::build(same);
  ASSERT_EQ(stacked.nodes.size(), 1u);
  EXPECT_EQ(stacked.nodes[0].count, 40u);
}

TEST(TriangleBvh, EdgeHitsAndExactDistances) {
  // Two triangles sharing the edge x = y in the plane z = 0.
  const std::vector<Triangle> pair = {Triangle{Point3{0, 0, 0}, Point3{2, 0, 0}, Point3{2, 2, 0}},
                                      Triangle{Point3{0, 0, 0}, Point3{2, 2, 0}, Point3{0, 2, 0}}};
  const TriangleBvh bvh = TriangleBvh::build(pair);
  const auto hits = ray_hits(bvh, {1, 1, 3}, {0, 0, -1});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], (RayHit{3, 0}));
  EXPECT_EQ(hits[1], (RayHit{3, 1}));
  // A hit at exactly t_min is not beyond it.
  EXPECT_FALSE(ray_first_hit(bvh, {1, 1, 3}, {0, 0, -1}, 3.0));
  EXPECT_EQ(ray_first_hit(bvh, {1, 1, 3}, {0, 0, -1}, 2.999)->t, 3.0);
  // A ray in the plane of the triangles hits neither.
  EXPECT_TRUE(ray_hits(bvh, {-1, 1, 0}, {1, 0, 0}).empty());
  // t counts multiples of the direction.
  EXPECT_EQ(ray_first_hit(bvh, {1, 0.5, 3}, {0, 0, -2}, 0.0)->t, 1.5);
}

TEST(TriangleBvh, SlabTestAgreesWithTheBoxTestFormula) {
  // max(0, nears) <= min(best, fars) (1 + 1e-12) + 1e-12, on rays whose slab
  // distances are all numbers.
  std::mt19937_64 rng(19);
  std::uniform_real_distribution<double> c(-5, 5);
  std::uniform_int_distribution<int> zero(0, 3);
  for (int i = 0; i < 20000; ++i) {
    BvhNode n;
    for (std::size_t a = 0; a < 3; ++a) {
      const double x = c(rng);
      const double y = c(rng);
      n.min[a] = std::min(x, y);
      n.max[a] = std::max(x, y);
    }
    const Point3 o{c(rng), c(rng), c(rng)};
    Vector3 d{c(rng), c(rng), c(rng)};
    // One component may be zero (index 3: none).
    if (const int k = zero(rng); k < 3) d[static_cast<std::size_t>(k)] = 0.0;
    const double best = i % 2 == 0 ? kInf : std::abs(c(rng));
    const Vector3 inv{1 / d.x, 1 / d.y, 1 / d.z};
    double nears = 0;
    double fars = best;
    for (std::size_t a = 0; a < 3; ++a) {
      const double t1 = (n.min[a] - o[a]) * inv[a];
      const double t2 = (n.max[a] - o[a]) * inv[a];
      nears = std::max(nears, std::min(t1, t2));
      fars = std::min(fars, std::max(t1, t2));
    }
    EXPECT_EQ(ray_box_test(o, inv, n, best), nears <= fars * (1 + 1e-12) + 1e-12) << i;
  }
}

TEST(TriangleBvh, AxisParallelRayAlongABoxFace) {
  // The ray runs in the plane x = 0 of the leaf box's face, along z, and
  // meets the triangle whose edge lies in that plane.
  const std::vector<Triangle> tris = {Triangle{Point3{0, -1, 5}, Point3{2, -1, 5}, Point3{0, 1, 5}}};
  const TriangleBvh bvh = TriangleBvh::build(tris);
  const auto hit = ray_first_hit(bvh, {0, 0, 0}, {0, 0, 1}, 0.0);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->t, 5.0);
}

TEST(TriangleBvh, CrossingsOutsideTheTrianglesBoxAreNoHits) {
  // Rays whose barycentric test passes only because its terms lost their
  // precision: far origins against tiny or subnormal triangles, where the
  // computed crossing lies hundreds of units from the triangle or at an
  // infinite t. Before, testing every triangle reported them while a tree
  // reached them or not by the size of the leaf box around them.
  struct Case {
    const char* name;
    Triangle triangle;
    Point3 origin;
    Vector3 dir;
  };
  const Case cases[] = {
      {"crossing 565 units from a triangle near the origin (t 1)",
       {Point3{0x1.aebbfa1a3316p-3, 0x0p+0, -0x1.d5400ae53fd4dp-998},
        Point3{-0x1.56e1fc2f8f359p-998, -0x0.000000000058p-1022, -0x1.32e470ae1511ap-999},
        Point3{0x1.394efe4921bcfp-998, 0x0.0000000000004p-1022, -0x1.107799834fa54p-998}},
       {-0x1.1a5ff5b889903p+9, -0x1.02a590cb0830bp+1018, -0x1.769b591f628fcp+4},
       {0x0.0000000000004p-1022, 0x1.02a590cb0830bp+1018, 0x1.769b591f628fcp+4}},
      {"subnormal triangle, origin at 1e299 (t 0.9999999999999992)",
       {Point3{0x0p+0, -0x1.39fd7905e0a17p-11, -0x0.d545061462276p-1022},
        Point3{0x0.492a25790ae3fp-1022, -0x0.af60fcf913d87p-1022, -0x0.4f7d4b690e57bp-1022},
        Point3{-0x0.0000000000001p-1022, -0x0.ac941b426dd3cp-1022, -0x0.1fa874b981eafp-1022}},
       {-0x1.534b3e699e922p+993, 0x1.0e2b886e56063p+36, -0x1.d17a625cf7291p+35},
       {0x1.534b3e699e922p+993, 0x0.0000000000003p-1022, 0x1.d17a625cf7291p+35}},
      {"overflowing crossing (t inf)",
       {Point3{0x0.00cd615543021p-1022, -0x0.0000000000004p-1022, -0x0.002b4d957fc3cp-1022},
        Point3{0x0.0046061e04d74p-1022, 0x0.007f92f756e2ep-1022, 0x1.41c5d3ea42858p+7},
        Point3{0x0.0000000000004p-1022, -0x0.00dccb53a5e76p-1022, 0x0.00677ab855002p-1022}},
       {0x1.8708b45275dd8p+1018, -0x1.bc7e8b5c85bbap+1019, 0x1.b9fab7cbedc39p+1019},
       {-0x1.8708b45275dd8p+1018, 0x1.bc7e8b5c85bbap+1019, -0x1.b9fab7cbedc39p+1019}},
  };
  // A large triangle the ray passes far from: its box holds the spurious
  // crossings, so a leaf over both reaches them.
  const Triangle cover{Point3{-1e3, -1e3, -1e3}, Point3{1e3, -1e3, -1e3}, Point3{-1e3, 1e3, -1e3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ray_triangle_hit(c.origin, c.dir, c.triangle));
    for (const std::vector<Triangle>& soup : {std::vector<Triangle>{c.triangle}, std::vector<Triangle>{c.triangle, cover}}) {
      for (const bool ray_tree : {true, false}) {
        const TriangleBvh bvh = TriangleBvh::build(soup, ray_tree);
        EXPECT_EQ(ray_first_hit(bvh, c.origin, c.dir, 0.0), testing::brute_first_hit(bvh, c.origin, c.dir, 0.0));
        EXPECT_EQ(ray_hits(bvh, c.origin, c.dir), testing::brute_ray_hits(soup, c.origin, c.dir));
      }
    }
  }
}

TEST(TriangleBvh, RayQueriesMatchEveryTriangleOnAwkwardSoups) {
  // Soups from subnormal to near-overflowing coordinates, with shared edges,
  // axis-plane and degenerate triangles; rays through corners and edges,
  // along axes and edges, with zero and subnormal direction components and
  // t_min at an exact crossing. The nearest hit of both trees (alone and in
  // a fan of four rays from one origin) and every crossing must be those of
  // every triangle tested, ties included, and the distance from each origin
  // that of every triangle measured.
  constexpr std::uint64_t kSeed = 94;
  std::mt19937_64 rng(kSeed);
  testing::AwkwardInputs inputs([&rng] { return rng(); });
  std::size_t crossings = 0;
  for (int s = 0; s < 1500; ++s) {
    const testing::Soup soup = inputs.soup(40);
    const TriangleBvh bvh = TriangleBvh::build(soup);
    const TriangleBvh plain = TriangleBvh::build(soup, false);
    for (int r = 0; r < 60; ++r) {
      const auto ray = inputs.ray(soup);
      SCOPED_TRACE(::testing::Message() << "seed " << kSeed << " soup " << s << " ray " << r);
      const auto expected = testing::brute_first_hit(bvh, ray.origin, ray.dir, ray.t_min);
      ASSERT_EQ(ray_first_hit(bvh, ray.origin, ray.dir, ray.t_min), expected);
      ASSERT_EQ(ray_first_hit(plain, ray.origin, ray.dir, ray.t_min), expected);
      const std::vector<RayHit> hits = ray_hits(bvh, ray.origin, ray.dir);
      ASSERT_EQ(hits, testing::brute_ray_hits(soup, ray.origin, ray.dir));
      ASSERT_EQ(ray_hits(plain, ray.origin, ray.dir), hits);
      crossings += hits.size();
      // Four rays from the same origin in one walk: each as alone.
      std::array<Vector3, kFanRays> fan{ray.dir};
      for (std::size_t k = 1; k < kFanRays; ++k) fan[k] = inputs.ray(soup).dir;
      std::array<std::optional<RayHit>, kFanRays> alone;
      for (std::size_t k = 0; k < kFanRays; ++k) alone[k] = testing::brute_first_hit(bvh, ray.origin, fan[k], ray.t_min);
      ASSERT_EQ(ray_first_hits(bvh, ray.origin, fan, ray.t_min), alone);
      ASSERT_EQ(ray_first_hits(plain, ray.origin, fan, ray.t_min), alone);
      // The distance query walks the search's tree when there is one.
      const double distance = testing::brute_distance(soup, ray.origin);
      ASSERT_EQ(distance_to_mesh(bvh, ray.origin), distance);
      ASSERT_EQ(distance_to_mesh(plain, ray.origin), distance);
      // With any triangle measured first.
      const auto hint = static_cast<std::uint32_t>(inputs.below(soup.size()));
      ASSERT_EQ(distance_to_mesh(bvh, ray.origin, hint), distance);
      ASSERT_EQ(distance_to_mesh(plain, ray.origin, hint), distance);
    }
  }
  // The rays are not all misses.
  EXPECT_GT(crossings, 10000u);
}

}  // namespace
}  // namespace lv::check
