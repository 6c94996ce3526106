/*
 * Checks distances from a point to the faces of a body, down to the single triangle they rest on,
 * against values worked out by hand. The triangle tests put a query point in each region around a
 * triangle, since each region has its own nearest feature. The remaining tests cover the cache of
 * face triangles, which is shared between calls, and the errors for an empty handle and a
 * cancelled token.
 */
#include "kernel/adapter/face_distances.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kernel/adapter/tests/edit_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"

namespace lv::adapter {
namespace {

using core::Point3;

TEST(FaceDistances, FromAPointAboveACube) {
  const auto cube = testing::box({0, 0, 0}, {10, 10, 10});
  const auto d = face_distances(cube, {5, 5, 20});
  ASSERT_TRUE(d);
  // The nearest point of the side y = 0 is (5, 0, 10) on its upper edge: 5 across and 10 down
  // gives sqrt(25 + 100). The other sides are alike by symmetry.
  const double side = std::sqrt(125.0);
  // One distance per face in face order: bottom first, top last.
  const std::vector<double> want = {20, side, side, side, side, 10};
  ASSERT_EQ(d->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR((*d)[i], want[i], 1e-12) << i;
  // A point on a face is at 0 from it.
  EXPECT_EQ(face_distances(cube, {3, 4, 10})->back(), 0.0);
}

TEST(FaceDistances, TriangleRegions) {
  const Triangle3 t{Point3{0, 0, 0}, Point3{4, 0, 0}, Point3{0, 4, 0}};
  struct Case {
    Point3 p;
    double d;
  };
  // For the slanted edge x + y = 4, the point (3, 3) is 2 over the sum, so 2 / sqrt(2) = sqrt(2)
  // away. Past vertex b, (6, -1) is off by (2, -1), hence sqrt(5).
  const Case cases[] = {
      {{-1, -1, 0}, std::sqrt(2.0)},  // vertex a
      {{6, -1, 0}, std::sqrt(5.0)},   // vertex b
      {{2, -3, 0}, 3},                // edge ab
      {{-1, 7, 0}, std::sqrt(10.0)},  // vertex c
      {{-2, 2, 0}, 2},                // edge ac
      {{3, 3, 0}, std::sqrt(2.0)},    // edge bc
      {{1, 1, 5}, 5},                 // interior
  };
  for (const Case& c : cases) EXPECT_NEAR(point_triangle_distance(c.p, t), c.d, 1e-12);
}

TEST(FaceDistances, ClosestPointOnTriangle) {
  const Point3 p0{0, 0, 0};
  const Point3 p1{4, 0, 0};
  const Point3 p2{0, 4, 0};
  struct Case {
    const char* what;
    Point3 q;
    Point3 expected;
  };
  const Case cases[] = {
      {"on corner p0", {0, 0, 0}, {0, 0, 0}},
      {"beyond corner p1", {6, -1, 2}, {4, 0, 0}},
      {"beyond corner p2", {-1, 7, 0}, {0, 4, 0}},
      {"outside edge p0 p1, between its ends", {1.5, -2, 3}, {1.5, 0, 0}},
      {"outside edge p0 p2", {-2, 3, 0}, {0, 3, 0}},
      {"outside edge p1 p2", {3, 3, -1}, {2, 2, 0}},
      {"above the interior", {1, 1, 5}, {1, 1, 0}},
      {"below the interior", {0.5, 2, -3}, {0.5, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Point3 got = closest_point_on_triangle(c.q, p0, p1, p2);
    EXPECT_NEAR(got.x, c.expected.x, 1e-12);
    EXPECT_NEAR(got.y, c.expected.y, 1e-12);
    EXPECT_NEAR(got.z, c.expected.z, 1e-12);
  }
  // Three equal corners: that corner for every query point, exactly.
  const Point3 c{1, 2, 3};
  // All edges have length zero here, so dividing by a squared edge length would give NaN, which
  // equals nothing and would fail the exact comparison.
  for (const Point3& q : {Point3{0, 0, 0}, Point3{1, 2, 3}, Point3{-5, 9, 1}, Point3{1, 2, 30}}) {
    EXPECT_EQ(closest_point_on_triangle(q, c, c, c), c);
  }
}

TEST(FaceDistances, TrianglesAreCachedForSixBodies) {
  const auto body = testing::box({0, 0, 0}, {1, 2, 3});
  const auto& solid = testing::solid(body);
  // Held to the end of the test, so its address cannot be reused and an equal pointer means the
  // same cache entry.
  const auto first = face_triangles(body, solid);
  EXPECT_EQ(face_triangles(body, solid).get(), first.get());
  // Another handle on the same body finds the same entry.
  const api::BodyHandle copy = body;
  EXPECT_EQ(face_triangles(copy, solid).get(), first.get());
  // Six further bodies, 1 to 6 long in x and all unlike the first, fill the cache and push the
  // first one out.
  for (int i = 0; i < 6; ++i) {
    const auto other = testing::box({0, 0, 0}, {1.0 + i, 1, 1});
    (void)face_triangles(other, testing::solid(other));
  }
  // The entry is gone, so the triangles are built anew at another address.
  EXPECT_NE(face_triangles(body, solid).get(), first.get());
}

TEST(FaceDistances, RefusalsAndCancellation) {
  EXPECT_EQ(face_distances(api::BodyHandle{}, {0, 0, 0}).error().message, "shape belongs to another kernel");
  const auto box = testing::box({0, 0, 0}, {1, 1, 1});
  // Fills the cache while nothing is cancelled yet.
  ASSERT_TRUE(face_distances(box, {0, 0, 0}));
  cancel::CancelToken token;
  token.cancel();
  const cancel::ScopedCancelToken scope(token);
  // Cached triangles: the distances are computed, and still dropped.
  EXPECT_EQ(face_distances(box, {0, 0, 0}).error(), api::KernelError::cancelled());
}

}  // namespace
}  // namespace lv::adapter
