// The hidden test reads a binned index of the view's triangles and stops
// early where it can; its answers must be those of testing every triangle
// by the barycentric rule. Points are taken on and just off triangle
// corners and edges, at depths just either side of the depth tolerance,
// where a missed cell or a wrong depth bound would show.
#include "core/drawing/project/occlusion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/drawing/project/tests/bodies.hpp"

namespace lv::drawing::project {
namespace {

using namespace testing;

// Every kept triangle tested, as the rule states it.
bool hidden_by_any(std::span<const Triangle3> triangles, const ViewFrame& f, const ProjectionTolerances& tol,
                   double x, double y, double depth) {
  for (const Triangle3& t : triangles) {
    const core::Point2 a = view_point(f, t[0]);
    const core::Point2 b = view_point(f, t[1]);
    const core::Point2 c = view_point(f, t[2]);
    const double k = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!(std::fabs(k) > tol.area_floor)) continue;
    const double lo_x = std::min({a.x, b.x, c.x}), hi_x = std::max({a.x, b.x, c.x});
    const double lo_y = std::min({a.y, b.y, c.y}), hi_y = std::max({a.y, b.y, c.y});
    if (!(lo_x <= x && x <= hi_x && lo_y <= y && y <= hi_y)) continue;
    const double wb = ((c.y - a.y) / k) * (x - a.x) + (-(c.x - a.x) / k) * (y - a.y);
    const double wc = (-(b.y - a.y) / k) * (x - a.x) + ((b.x - a.x) / k) * (y - a.y);
    const double wa = 1.0 - wb - wc;
    if (wa < -1e-9 || wb < -1e-9 || wc < -1e-9) continue;
    if (depth - tol.depth > wa * view_depth(f, t[0]) + wb * view_depth(f, t[1]) + wc * view_depth(f, t[2])) {
      return true;
    }
  }
  return false;
}

// Query points about the triangles: inside, on an edge, at a corner and just
// outside, at the surface's depth and just beyond the tolerance either way.
struct Query {
  double x, y, depth;
};
std::vector<Query> queries_about(std::span<const Triangle3> triangles, const ViewFrame& f,
                                 const ProjectionTolerances& tol, std::mt19937_64& rng, std::size_t count) {
  std::uniform_int_distribution<std::size_t> pick(0, triangles.size() - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double offsets[] = {0.0, 1e-12, -1e-12, 1e-9, -1e-9, 1e-6};
  const double depths[] = {-3.0, -1.0000001, -0.9999999, 0.0, 0.9999999, 1.0000001, 3.0};
  std::vector<Query> out;
  for (std::size_t n = 0; n < count; ++n) {
    const Triangle3& t = triangles[pick(rng)];
    double u = unit(rng);
    double v = unit(rng) * (1 - u);
    switch (n % 4) {
      case 0: v = 0; break;             // on an edge
      case 1: u = 1, v = 0; break;      // a corner
      case 2: u = 0.5, v = 0.5; break;  // the far edge's middle
      default: break;
    }
    const double off = offsets[n % std::size(offsets)];
    const core::Point3 p = t[0] + (t[1] - t[0]) * (u + off) + (t[2] - t[0]) * (v - off);
    const core::Point2 q = view_point(f, p);
    out.push_back({q.x, q.y, view_depth(f, p) + depths[(n / 4) % std::size(depths)] * tol.depth});
  }
  return out;
}

void expect_same_answers(std::span<const Triangle3> triangles, const ViewFrame& f, const ProjectionTolerances& tol,
                         std::uint64_t seed, std::size_t count) {
  SCOPED_TRACE(::testing::Message() << "seed " << seed);
  std::mt19937_64 rng(seed);
  const OcclusionModel model(triangles, f, tol, std::nullopt);
  HiddenHint hint;
  std::size_t hidden = 0;
  for (const Query& q : queries_about(triangles, f, tol, rng, count)) {
    const bool expected = hidden_by_any(triangles, f, tol, q.x, q.y, q.depth);
    hidden += expected ? 1 : 0;
    ASSERT_EQ(model.is_point_hidden(q.x, q.y, q.depth), expected) << q.x << " " << q.y << " " << q.depth;
    // The hint of the last hiding triangle never changes an answer.
    ASSERT_EQ(model.is_point_hidden(q.x, q.y, q.depth, hint), expected) << q.x << " " << q.y << " " << q.depth;
  }
  EXPECT_GT(hidden, 0u);
  EXPECT_LT(hidden, count);
}

TEST(OcclusionModel, IndexedTestAgreesWithEveryTriangleOnAKernelBody) {
  api::BodyHandle body = block_with_hole();
  body = cut(body, cylinder({20, 10, 5}, {0, 1, 0}, 3, 60));
  body = fuse(body, cylinder({80, 25, 19}, {0, 0, 1}, 6, 8));
  const ProjectionScene scene = scene_of({scene_body(body)});
  const ProjectionTolerances tol = projection_tolerances(scene.diagonal, scene.tolerance);
  std::uint64_t seed = 90;
  for (const ViewFrame& f : {kFront, kTop, kRight, iso_frame()}) {
    expect_same_answers(scene.triangles, f, tol, seed++, 3000);
  }
}

TEST(OcclusionModel, IndexedTestAgreesWithEveryTriangleOnAwkwardSoups) {
  const ProjectionTolerances tol = projection_tolerances(100.0, 1e-4);
  std::mt19937_64 rng(35102);
  std::uniform_real_distribution<double> coord(0.0, 100.0);
  std::vector<Triangle3> slivers;  // long and thin, across many cells
  for (int i = 0; i < 300; ++i) {
    const core::Point3 a{coord(rng), coord(rng), coord(rng)};
    const core::Point3 b{coord(rng), coord(rng), coord(rng)};
    slivers.push_back({a, b, a + (b - a) * 0.5 + core::Vector3{0.01, -0.02, 0.5}});
  }
  std::vector<Triangle3> stacked;  // many large triangles behind one another
  for (int i = 0; i < 400; ++i) {
    const double z = coord(rng);
    stacked.push_back({core::Point3{-5, -5, z}, core::Point3{105, -5, z + 1}, core::Point3{50, 105, z - 1}});
  }
  for (int i = 0; i < 50; ++i) {
    const double x = coord(rng);
    const double y = coord(rng);
    stacked.push_back({core::Point3{x, y, 1}, core::Point3{x + 0.1, y, 1}, core::Point3{x, y + 0.1, 1}});
  }
  std::vector<Triangle3> level;  // thin and level across the whole view: the index coarsens
  for (int i = 0; i < 5000; ++i) {
    const double y = coord(rng);
    const double z = coord(rng);
    level.push_back({core::Point3{0, y, z}, core::Point3{100, y + 1e-3, z}, core::Point3{50, y + 2e-3, z + 1}});
  }
  std::vector<Triangle3> odd = slivers;  // and some whose corners are not finite
  const double inf = std::numeric_limits<double>::infinity();
  odd.push_back({core::Point3{0, 0, 0}, core::Point3{inf, 0, 0}, core::Point3{0, 1, 0}});
  odd.push_back({core::Point3{0, 0, 0}, core::Point3{1, 0, 0}, core::Point3{0, 1, -inf}});
  odd.push_back({core::Point3{0, 0, std::nan("")}, core::Point3{1, 0, 0}, core::Point3{0, 1, 0}});
  std::uint64_t seed = 7;
  for (const auto* soup : {&slivers, &stacked, &level}) {
    for (const ViewFrame& f : {kTop, kFront, iso_frame()}) expect_same_answers(*soup, f, tol, seed++, 4000);
  }
  // The odd triangles hide nothing themselves (queries on them are not
  // numbers); the others still answer as before.
  const OcclusionModel model(odd, kTop, tol, std::nullopt);
  std::mt19937_64 queries(11);
  for (const Query& q : queries_about(slivers, kTop, tol, queries, 2000)) {
    ASSERT_EQ(model.is_point_hidden(q.x, q.y, q.depth), hidden_by_any(odd, kTop, tol, q.x, q.y, q.depth));
  }
  EXPECT_FALSE(model.is_point_hidden(std::nan(""), 1, 50));
  EXPECT_FALSE(model.is_point_hidden(inf, 1, 50));
}

}  // namespace
}  // namespace lv::drawing::project
