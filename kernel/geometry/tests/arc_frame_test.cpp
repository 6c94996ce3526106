#include "kernel/geometry/arc_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;
using testing_support::expect_near;

using lv::core::kPi;

// The point at angle phi on the circle of centre c, radius r, in the plane of
// the unit axes x and y.
Point3 on_circle(Point3 c, double r, Vector3 x, Vector3 y, double phi) {
  return c + x * (r * std::cos(phi)) + y * (r * std::sin(phi));
}

TEST(ArcFrame, CirclesThroughThreePoints) {
  struct Case {
    const char* name;
    Point3 s, t, e;
    Point3 center;
    double radius;
    Vector3 normal, x_axis, y_axis;
    double sweep;
  };
  const double h = std::sqrt(0.5);
  const Vector3 ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
  const Case cases[] = {
      {"quarter", {1, 0, 0}, {h, h, 0}, {0, 1, 0}, {0, 0, 0}, 1, ez, ex, ey, kPi / 2},
      {"half, off the origin", {3, 2, 3}, {1, 4, 3}, {-1, 2, 3}, {1, 2, 3}, 2, ez, ex, ey, kPi},
      {"half, clockwise in xy", {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 0}, 1, -ez, ex, -ey, kPi},
      {"three quarters in yz", {0, 0, 2}, {0, -2, 0}, {0, 2, 0}, {0, 0, 0}, 2, ex, ez, -ey, 1.5 * kPi},
      {"near full",
       {1, 0, 0},
       {-1, 0, 0},
       on_circle({0, 0, 0}, 1, ex, ey, 2 * kPi - 0.01),
       {0, 0, 0},
       1,
       ez,
       ex,
       ey,
       2 * kPi - 0.01},
      {"tiny", {1e-6, 0, 0}, {h * 1e-6, h * 1e-6, 0}, {0, 1e-6, 0}, {0, 0, 0}, 1e-6, ez, ex, ey, kPi / 2},
      {"huge", {1e6, 0, 0}, {h * 1e6, h * 1e6, 0}, {0, 1e6, 0}, {0, 0, 0}, 1e6, ez, ex, ey, kPi / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = arc_from_three_points(c.s, c.t, c.e);
    ASSERT_TRUE(f.has_value());
    const double tol = 1e-12 * c.radius;
    expect_near(f->center, c.center, tol);
    EXPECT_NEAR(f->radius, c.radius, tol);
    expect_near(f->normal, c.normal, 1e-12);
    expect_near(f->x_axis, c.x_axis, 1e-12);
    expect_near(f->y_axis, c.y_axis, 1e-12);
    EXPECT_NEAR(f->sweep, c.sweep, 1e-12);
    // The frame reproduces its three points, and the through point lies
    // strictly inside the sweep.
    expect_near(on_circle(f->center, f->radius, f->x_axis, f->y_axis, 0), c.s, tol);
    expect_near(on_circle(f->center, f->radius, f->x_axis, f->y_axis, f->sweep), c.e, tol);
    const Vector3 to_t = c.t - f->center;
    double phi_t = std::atan2(core::dot(to_t, f->y_axis), core::dot(to_t, f->x_axis));
    if (phi_t < 0) phi_t += 2 * kPi;
    EXPECT_GT(phi_t, 0.0);
    EXPECT_LT(phi_t, f->sweep);
    EXPECT_NEAR(core::distance(c.t, f->center), f->radius, tol);
  }
}

TEST(ArcFrame, DegeneratePointsGiveNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Point3 s, t, e;
  };
  const Case cases[] = {
      {"collinear", {0, 0, 0}, {1, 1, 1}, {3, 3, 3}},
      {"through point beyond the end", {0, 0, 0}, {5, 0, 0}, {2, 0, 0}},
      {"all coincident", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      {"end on start", {1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
      {"through on start", {1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      // Bulge 1e-11 over a chord of 2: |n|^2 = 4e-22 against 1e-20 * 16.
      {"nearly collinear", {0, 0, 0}, {1, 1e-11, 0}, {2, 0, 0}},
      {"nearly collinear, scaled up", {0, 0, 0}, {1e3, 1e-8, 0}, {2e3, 0, 0}},
      // A well-shaped arc whose cross product falls to 1e-16.
      {"too small", {1e-8, 0, 0}, {0, 1e-8, 0}, {-1e-8, 0, 0}},
      {"NaN", {1, 0, 0}, {nan, 1, 0}, {-1, 0, 0}},
      {"infinite", {1, 0, 0}, {0, inf, 0}, {-1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(arc_from_three_points(c.s, c.t, c.e).has_value());
  }
  // The same bulge ratio two orders larger is a circle: the test is relative.
  EXPECT_TRUE(arc_from_three_points({0, 0, 0}, {1, 1e-9, 0}, {2, 0, 0}).has_value());
  EXPECT_TRUE(arc_from_three_points({0, 0, 0}, {1e3, 1e-6, 0}, {2e3, 0, 0}).has_value());
}

}  // namespace
}  // namespace lv::geometry
