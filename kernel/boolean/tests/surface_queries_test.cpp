#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/surface_queries.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using geometry::Surface;

// The saddle z = x^2 - y^2 over [-L, L]^2 as a biquadratic Bezier patch (x^2
// over [-L, L] has the ordinates L^2, -L^2, L^2), x = L (2u - 1).
Surface saddle(double l) {
  const geometry::KnotVec k = geometry::bezier_knot_vector(2);
  std::vector<std::vector<Point3>> cps(3, std::vector<Point3>(3));
  const double xs[3] = {-l, 0, l};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double zx = (i == 1) ? -1.0 : 1.0;
      const double zy = (j == 1) ? -1.0 : 1.0;
      cps[i][j] = {xs[i], xs[j], l * l * (zx - zy)};
    }
  }
  return geometry::BsplineSurface<Point3>{{k, k}, cps};
}

TEST(BoundedNearestParameter, GridPointOnSurfaceAnsweredAtOnce) {
  const Surface s = test::plane({0, 0, 0}, {4, 0, 0}, {0, 2, 0});
  const auto uv = surface_nearest_parameter_bounded(s, {0.08 * 4, 0.5 * 2, 0});
  ASSERT_TRUE(uv);
  EXPECT_EQ(*uv, (geometry::SurfaceParameter{0.08, 0.5}));
}

TEST(BoundedNearestParameter, BoundaryMinimumHeldOnItsBound) {
  // The plane's rectangle is [0, 1]^2: a point beyond u = 1 and off the
  // plane settles with u on the bound, the minimiser, not on the point.
  const Surface s = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto uv = surface_nearest_parameter_bounded(s, {1.7, 0.3, 0.5});
  ASSERT_TRUE(uv);
  EXPECT_EQ(uv->first, 1.0);
  EXPECT_NEAR(uv->second, 0.3, 1e-9);
}

TEST(BoundedNearestParameter, SaddleLeftForATrueMinimum) {
  // Over [-50, 50]^2 the grid steps by 2. Seen from (0, 0, 0.6) the squared
  // distance x^2 + y^2 + (x^2 - y^2 - 0.6)^2 has a saddle at the grid point
  // (0, 0) and its minima at x = +-sqrt(0.1), between grid points: the
  // descent starts on the saddle, escapes along x and settles there.
  const Surface s = saddle(50.0);
  const Point3 p{0, 0, 0.6};
  const auto uv = surface_nearest_parameter_bounded(s, p);
  ASSERT_TRUE(uv);
  const Point3 q = geometry::surface_subs(s, uv->first, uv->second);
  EXPECT_NEAR(std::abs(q.x), std::sqrt(0.1), 1e-6);
  EXPECT_NEAR(q.y, 0.0, 1e-6);
  EXPECT_NEAR(core::distance2(q, p), 0.35, 1e-9);
}

TEST(NormalAtPoint, OnAndOffTheSurface) {
  const Surface plane = test::plane({0, 0, 1}, {2, 0, 0}, {0, 3, 0});
  const auto n = normal_at_point({0.5, 0.5, 1}, plane);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, (Vector3{0, 0, 1}));
  // Off a sphere the nearest point's normal.
  const auto m = normal_at_point({0, 0, 5}, test::sphere({0, 0, 0}, 2));
  ASSERT_TRUE(m);
  test::expect_near(core::to_point(*m), {0, 0, 1}, 1e-9);
}

TEST(SignedDistance, SidesOfAPlane) {
  const Surface plane = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const BooleanCurve line(geometry::Curve{geometry::Line{{0.2, 0.3, -2}, {0.2, 0.3, 2}}});
  struct Case {
    double t;
    double distance;
  };
  for (const Case c : {Case{0.5, 0.0}, Case{1.0, 2.0}, Case{0.0, -2.0}}) {
    SCOPED_TRACE(c.t);
    const auto d = signed_distance_to_surface(line, plane, std::nullopt, c.t);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->distance, c.distance, 1e-12);
    EXPECT_NEAR(d->u, 0.2, 1e-12);
    EXPECT_NEAR(d->v, 0.3, 1e-12);
  }
}

TEST(RefineCurveSurfaceIntersection, LineCrossingPlaneInTwoIterations) {
  const Surface plane = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const BooleanCurve line(geometry::Curve{geometry::Line{{0, 0, -1}, {2, 1, 3}}});
  const Point3 start{3, -2, 4};
  EXPECT_FALSE(refine_curve_surface_intersection(line, std::nullopt, plane, std::nullopt, start, 0));
  EXPECT_FALSE(refine_curve_surface_intersection(line, std::nullopt, plane, std::nullopt, start, 1));
  const auto c = refine_curve_surface_intersection(line, std::nullopt, plane, std::nullopt, start, 2);
  ASSERT_TRUE(c);
  test::expect_near(c->point, {0.5, 0.25, 0}, 1e-12);
  EXPECT_NEAR(c->t, 0.25, 1e-12);
  // A start on both already is answered unchanged.
  const auto d = refine_curve_surface_intersection(line, std::nullopt, plane, std::nullopt, {0.5, 0.25, 0}, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->point, (Point3{0.5, 0.25, 0}));
  // A line in a parallel plane never meets it: the step is not finite.
  const BooleanCurve parallel(geometry::Curve{geometry::Line{{0, 0, 1}, {1, 0, 1}}});
  EXPECT_FALSE(refine_curve_surface_intersection(parallel, std::nullopt, plane, std::nullopt, {0.5, 0, 1}, 100));
}

// Started up to a coarse chord away from the crossing, the answer lies on
// both the line and the ball to rounding, not just within the tolerance
// where the steps first meet it.
TEST(RefineCurveSurfaceIntersection, CrossingOfABallToRounding) {
  const Surface ball = test::sphere({0, 0, 0}, 5);
  const BooleanCurve line(geometry::Curve{geometry::Line{{-10, 0.3, 0.2}, {10, 0.3, 0.2}}});
  const double x = std::sqrt(25.0 - 0.3 * 0.3 - 0.2 * 0.2);
  for (const double off : {0.3, 0.1, 0.03, 0.01, 0.003, 0.001}) {
    SCOPED_TRACE(off);
    const auto c = refine_curve_surface_intersection(line, std::nullopt, ball, std::nullopt, {x + off, 0.3, 0.2}, 100);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->point.x, x, 1e-13);
    EXPECT_NEAR(core::magnitude(core::to_vector(c->point)), 5.0, 1e-13);
  }
}

// A line crossing a cylinder's side at a grazing angle, in the plane square
// to the axis: a point 1e-8 off the side stands that over the sine along
// the line, so the point where the steps first meet the side within the
// tolerance lay up to 7e-6 beyond the crossing at a sine of 0.0023 (a box's
// bottom edge grazing a cylinder, its crossing beyond the tolerance of the
// box's corner there). Started a coarse chord away, on the side away from
// the line's second crossing, the answer is the crossing to rounding.
TEST(RefineCurveSurfaceIntersection, GrazingCrossingOfACylinderToRounding) {
  constexpr double kR = 4.011753536085845;
  const Surface side = test::cylinder({0, 0, -1}, {0, 0, 1}, kR, 2);
  for (const double off : {0.001, 0.00231, 0.0066, 0.02}) {
    for (const double a : {0.3, 3.357}) {
      SCOPED_TRACE(testing::Message() << "sine " << std::sin(off) << ", crossing at " << a);
      const Point3 at{kR * std::cos(a), kR * std::sin(a), 0};
      // Along the tangent at `at`, turned `off` into the cylinder.
      const Vector3 along{-std::sin(a + off), std::cos(a + off), 0};
      const BooleanCurve line(geometry::Curve{geometry::Line{at - along * 2.0, at + along * 2.0}});
      for (const double start : {3.7e-4, 1e-3}) {
        const auto c = refine_curve_surface_intersection(line, std::nullopt, side, std::nullopt, at - along * start, 100);
        ASSERT_TRUE(c);
        EXPECT_LT(core::distance(c->point, at), 1e-11);
      }
    }
  }
}

TEST(SurfacesTangentAt, CosineThreshold) {
  const Point3 p{0.5, 0.5, 0};
  const Surface up = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const Surface down = test::plane({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
  EXPECT_TRUE(surfaces_tangent_at(up, down, p));
  // A plane tilted so that nA . nB = 0.9999 exactly is not tangent.
  const double c = 0.9999;
  const double s = std::sqrt(1.0 - c * c);
  const Surface tilted = test::plane({0, 0, 0}, {1, 0, 0}, {0, c, s});
  const double dot = std::abs(core::dot(geometry::surface_normal(up, 0.5, 0.5),
                                        geometry::surface_normal(tilted, 0.5, 0.5)));
  ASSERT_EQ(dot, 0.9999);
  EXPECT_FALSE(surfaces_tangent_at(up, tilted, p));
  // A point the second surface cannot place (outside the sphere's reach is
  // still placed; a non-finite point is not).
  EXPECT_FALSE(surfaces_tangent_at(up, down, {std::nan(""), 0, 0}));
}

// Surfaces whose normals are within the tangent cosine at a point: they
// cross where one passes from one side of the other to the other within the
// reach, and only touch where it stays on one side.
TEST(SurfacesCrossNear, CrossingAgainstTouching) {
  const Surface floor = test::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const auto on = [](const Surface& s, Point3 p) {
    return *geometry::surface_search_nearest_parameter(s, p, std::nullopt, 100);
  };
  struct Case {
    const char* name;
    Surface other;
    Point3 at;
    bool cross;
  };
  // A ball of radius 3 sunk 1e-4 into the floor meets it in a circle of
  // radius 0.0245 at 0.47 degrees; a cylinder of radius 2 sunk 1e-5 along a
  // line 0.0063 off its axis's foot; the same cylinder lying on the floor
  // touches it along a line; a plane turned by 1e-6 rad about the x axis
  // crosses it along that axis, and the floor itself does not cross itself.
  const double cap = std::sqrt(2 * 3 * 1e-4 - 1e-8);
  const double strip = std::sqrt(2 * 2 * 1e-5 - 1e-10);
  const Case cases[] = {
      {"ball", test::sphere({0, 0, 3 - 1e-4}, 3), {cap, 0, 0}, true},
      {"sunk cylinder", test::cylinder({-5, 0, 2 - 1e-5}, {1, 0, 0}, 2, 10), {0, strip, 0}, true},
      {"lying cylinder", test::cylinder({-5, 0, 2}, {1, 0, 0}, 2, 10), {0, 0, 0}, false},
      {"turned plane", test::plane({0, 0, 0}, {1, 0, 0}, {0, std::cos(1e-6), std::sin(1e-6)}), {0.3, 0, 0}, true},
      {"same plane", test::plane({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), {0.3, 0.2, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(surfaces_cross_near(floor, on(floor, c.at), c.other, on(c.other, c.at), 1e-3), c.cross);
    EXPECT_EQ(surfaces_cross_near(c.other, on(c.other, c.at), floor, on(floor, c.at), 1e-3), c.cross);
  }
  // A reach that is not a positive number decides nothing: no crossing.
  EXPECT_FALSE(surfaces_cross_near(floor, on(floor, {cap, 0, 0}), cases[0].other, on(cases[0].other, {cap, 0, 0}), 0.0));
}

}  // namespace
}  // namespace lv::boolean
