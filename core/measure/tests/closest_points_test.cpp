/*
 * Checks the closest-point functions, the direction chosen for a geometry word and the two
 * candidate sorts against small tables of expected values. Each table runs through one loop, with
 * a trace that tells which row failed. Closest-point results are pairs whose first point belongs
 * to the first argument, and both sides are compared, so swapped results fail as well. Points may
 * differ by rounding, while directions and sort positions must match exactly.
 */
#include "core/measure/closest_points.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace lv::measure {
namespace {

using core::Point3;
using core::Vector3;
using Pair = std::pair<Point3, Point3>;

// The tolerance is absolute and applies to each axis: expected values such as 1.6 and 3.8 have no
// exact double, and the projections round along the way.
void expect_point(const Point3& got, const Point3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

// Puts the query point first, so that shape rows have the same form as the segment rows, which
// return two computed points.
Pair on_shape(const MeasureShape& shape, const Point3& p) { return {p, closest_point_on_shape(shape, p)}; }

TEST(ClosestPoints, ShapesSegmentsAndTriangles) {
  const Point3 k1{0, 0, 0};
  const Point3 k2{4, 0, 0};
  const Point3 k3{0, 4, 0};
  struct Case {
    std::string name;
    // A callable per row lets one table mix functions with different arguments. The triangle rows
    // capture the corners by reference, which holds because the table is used up within this test.
    std::function<Pair()> compute;
    Point3 a;
    Point3 b;
  };
  // Some rows traced: for the circle, (3, 4, 7) drops to (3, 4, 0), whose length 5 is scaled to
  // the radius 10, giving (6, 8, 0). For the segment that crosses the plane outside the triangle,
  // (5, 5, 0) is nearest to the slanted edge x + y = 4, at its middle (2, 2, 0). In the clamped
  // row the projection of x = 15 lies past the end, so the end point (10, 0, 0) is the answer.
  const Case cases[] = {
      // Points that are their own closest points: the radial direction has
      // no length, so the query comes back unchanged.
      {"on a cylinder's axis", [] { return on_shape(CylinderShape{{1, 2, 3}, {0, 0, 1}, 5}, {1, 2, 7}); },
       {1, 2, 7}, {1, 2, 7}},
      {"at a sphere's centre", [] { return on_shape(SphereShape{{1, 2, 3}, 4}, {1, 2, 3}); }, {1, 2, 3}, {1, 2, 3}},
      {"on a circle's axis", [] { return on_shape(CircleShape{{0, 0, 0}, {0, 0, 1}, 2}, {0, 0, 5}); },
       {0, 0, 5}, {0, 0, 5}},
      {"zero-length segment", [] { return on_shape(SegmentShape{{1, 1, 1}, {1, 1, 1}}, {5, -5, 2}); },
       {5, -5, 2}, {1, 1, 1}},
      {"plane", [] { return on_shape(PlaneShape{{0, 0, 1}, {0, 0, 1}}, {3, 4, 10}); }, {3, 4, 10}, {3, 4, 1}},
      {"cylinder", [] { return on_shape(CylinderShape{{0, 0, 0}, {0, 0, 1}, 5}, {10, 0, 4}); }, {10, 0, 4}, {5, 0, 4}},
      {"sphere", [] { return on_shape(SphereShape{{0, 0, 0}, 10}, {0, 0, 50}); }, {0, 0, 50}, {0, 0, 10}},
      {"circle", [] { return on_shape(CircleShape{{0, 0, 0}, {0, 0, 1}, 10}, {3, 4, 7}); }, {3, 4, 7}, {6, 8, 0}},
      {"segment, clamped", [] { return on_shape(SegmentShape{{0, 0, 0}, {10, 0, 0}}, {15, 3, 0}); }, {15, 3, 0},
       {10, 0, 0}},
      {"segment, inside", [] { return on_shape(SegmentShape{{0, 0, 0}, {10, 0, 0}}, {4, 3, 0}); }, {4, 3, 0},
       {4, 0, 0}},
      {"point", [] { return on_shape(PointShape{{1, 2, 3}}, {9, 9, 9}); }, {9, 9, 9}, {1, 2, 3}},
      {"none", [] { return on_shape(NoShape{}, {9, 8, 7}); }, {9, 8, 7}, {9, 8, 7}},
      // Parallel segments take the first one's start, then the clamped
      // parameter on the second.
      {"parallel segments", [] { return closest_points_segments({0, 0, 0}, {10, 0, 0}, {-2, 1, 0}, {5, 1, 0}); },
       {0, 0, 0}, {0, 1, 0}},
      {"skew segments", [] { return closest_points_segments({0, 0, 0}, {10, 0, 0}, {3, -5, 2}, {3, 5, 2}); },
       {3, 0, 0}, {3, 0, 2}},
      {"segments, second one a point",
       [] { return closest_points_segments({0, 0, 0}, {10, 0, 0}, {12, 3, 0}, {12, 3, 0}); }, {10, 0, 0}, {12, 3, 0}},
      {"segments, both points", [] { return closest_points_segments({1, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}); },
       {1, 0, 0}, {2, 0, 0}},
      // In the triangle's plane both ends have the same signed distance: the
      // crossing formula (0 / 0) is never used, the end point inside wins.
      {"segment in the triangle's plane",
       [&] { return closest_points_segment_triangle({1, 1, 0}, {2, 1, 0}, k1, k2, k3); }, {1, 1, 0}, {1, 1, 0}},
      {"segment through the triangle's edge",
       [&] { return closest_points_segment_triangle({2, 0, -1}, {2, 0, 1}, k1, k2, k3); }, {2, 0, 0}, {2, 0, 0}},
      {"segment through the interior",
       [&] { return closest_points_segment_triangle({1, 1, -1}, {1, 1, 3}, k1, k2, k3); }, {1, 1, 0}, {1, 1, 0}},
      {"segment above the triangle",
       [&] { return closest_points_segment_triangle({1, 1, 2}, {1.5, 1, 2}, k1, k2, k3); }, {1, 1, 2}, {1, 1, 0}},
      {"segment beside the triangle, nearest to an edge",
       [&] { return closest_points_segment_triangle({-3, 1, -1}, {-3, 1, 1}, k1, k2, k3); }, {-3, 1, 0}, {0, 1, 0}},
      {"segment crossing the plane outside the triangle",
       [&] { return closest_points_segment_triangle({5, 5, -1}, {5, 5, 1}, k1, k2, k3); }, {5, 5, 0}, {2, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pair got = c.compute();
    expect_point(got.first, c.a);
    expect_point(got.second, c.b);
  }
}

TEST(ClosestPoints, PrimitivePairsKeepTheirSides) {
  const MeasurePrimitive point{.kind = PrimitiveKind::Point, .points = {Point3{1, 1, 5}}};
  // Seen from the point (1, 1, 5), the offset to the start is (3, 1, 2) and the segment runs along
  // (0, 4, 2). The parameter is 8 / 20 = 0.4, which gives (-2, 1.6, 3.8).
  const MeasurePrimitive segment{.kind = PrimitiveKind::Segment, .points = {Point3{-2, 0, 3}, Point3{-2, 4, 5}}};
  const MeasurePrimitive triangle{.kind = PrimitiveKind::Triangle,
                                  .points = {Point3{0, 0, 0}, Point3{4, 0, 0}, Point3{0, 4, 0}}};
  // The same triangle raised by 2, with its corners listed in the other winding. Each of its
  // points lies straight above one of the lower triangle at the same distance, so the expected
  // corner pair also fixes which of the many ties is returned.
  const MeasurePrimitive lifted{.kind = PrimitiveKind::Triangle,
                                .points = {Point3{0, 0, 2}, Point3{0, 4, 2}, Point3{4, 0, 2}}};
  struct Case {
    const MeasurePrimitive* a;
    const MeasurePrimitive* b;
    Point3 on_a;
    Point3 on_b;
  };
  // Each pair of different kinds appears in both orders with the expected points exchanged. An
  // implementation that swaps its arguments to share code must therefore swap the results back. In
  // the segment and triangle rows the segment's start is nearest, at a squared distance of 4 + 9 =
  // 13, against 4 + 25 = 29 for its other end.
  const Case cases[] = {
      {&point, &point, {1, 1, 5}, {1, 1, 5}},
      {&point, &segment, {1, 1, 5}, {-2, 1.6, 3.8}},
      {&segment, &point, {-2, 1.6, 3.8}, {1, 1, 5}},
      {&point, &triangle, {1, 1, 5}, {1, 1, 0}},
      {&triangle, &point, {1, 1, 0}, {1, 1, 5}},
      {&segment, &triangle, {-2, 0, 3}, {0, 0, 0}},
      {&triangle, &segment, {0, 0, 0}, {-2, 0, 3}},
      {&triangle, &lifted, {0, 0, 0}, {0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.a->kind) << "-" << static_cast<int>(c.b->kind));
    const Pair got = closest_points_primitives(*c.a, *c.b);
    expect_point(got.first, c.on_a);
    expect_point(got.second, c.on_b);
  }
}

TEST(ClosestPoints, SummaryDirectionByGeometryWord) {
  // All three members are set, each to a different vector, so reading the wrong one for a word
  // shows up as a wrong value.
  MeasuredEntity e;
  e.normal = Vector3{0, 0, 1};
  e.direction = Vector3{1, 0, 0};
  e.axis = Vector3{0, 1, 0};
  struct Case {
    std::string geometry;
    std::optional<Vector3> vector;
    bool plane = false;
  };
  // The last four words must give nothing although the entity holds vectors, so the word alone
  // rules them out. Only the plane row expects the flag that marks the vector as a plane's normal.
  const Case cases[] = {
      {"plane", Vector3{0, 0, 1}, true}, {"line", Vector3{1, 0, 0}},   {"arc", Vector3{0, 1, 0}},
      {"circle", Vector3{0, 1, 0}},      {"cylinder", Vector3{0, 1, 0}}, {"sphere", std::nullopt},
      {"surface", std::nullopt},         {"solid", std::nullopt},        {"point", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    e.geometry = c.geometry;
    const auto d = summary_direction(e);
    // ASSERT rather than EXPECT: it ends the test on a mismatch, so c.vector is sure to hold a
    // value where it is dereferenced below.
    ASSERT_EQ(d.has_value(), c.vector.has_value());
    if (d) {
      EXPECT_EQ(d->vector, *c.vector);
      EXPECT_EQ(d->plane_normal, c.plane);
    }
  }
  // A word whose member is absent gives nothing.
  MeasuredEntity bare;
  bare.geometry = "plane";
  EXPECT_FALSE(summary_direction(bare));
}

TEST(ClosestPoints, CandidatesSortInTotalOrderKeepingTies) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<MeasureCandidate> list;
  const double keys[] = {0.0, nan, -1.0, -0.0, inf, -nan, 2.0, 0.0, -0.0};
  // The owner records each key's starting position. Keys alone could not show the order, since
  // -0.0 equals 0.0 and NaN does not equal even itself.
  for (std::uint32_t i = 0; i < std::size(keys); ++i) list.push_back({.distance = keys[i], .owner_a = i});
  sort_candidates_small(list);
  // -NaN, -1, -0 (two, in list order), +0 (two), 2, +inf, +NaN.
  const std::uint32_t want[] = {5, 2, 3, 8, 0, 7, 6, 4, 1};
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].owner_a, want[i]) << i;
  // The sign bit is read because an equality check would accept either zero. Positions 2 and 4 are
  // the first negative and the first positive zero.
  EXPECT_TRUE(std::signbit(list[2].distance));
  EXPECT_FALSE(std::signbit(list[4].distance));

  // Long lists take the general sort and come out in the same order.
  std::mt19937 rng(7);
  std::vector<MeasureCandidate> long_list;
  for (std::uint32_t i = 0; i < 300; ++i) {
    // The 282 ordinary keys share nine values from -4 to 4, and 18 more are NaN, so long runs of
    // ties test that both sorts keep the list order. The cast comes before the subtraction because
    // the remainder is unsigned and would wrap below zero.
    const double key = i % 17 == 0 ? nan : static_cast<double>(rng() % 9) - 4.0;
    long_list.push_back({.distance = key, .owner_a = i});
  }
  // The insertion sort, checked against a written-out order above, serves as the reference for the
  // general one.
  std::vector<MeasureCandidate> by_insertion = long_list;
  sort_candidates_small(by_insertion);
  sort_candidates(long_list);
  // Compared by owner: NaN keys never compare equal.
  for (std::size_t i = 0; i < long_list.size(); ++i) EXPECT_EQ(long_list[i].owner_a, by_insertion[i].owner_a) << i;
  // The ends are checked on their own, because two sorts sharing one mistake would still agree
  // with each other.
  EXPECT_TRUE(std::isnan(long_list.back().distance));
  EXPECT_EQ(long_list.front().distance, -4.0);
}

}  // namespace
}  // namespace lv::measure
