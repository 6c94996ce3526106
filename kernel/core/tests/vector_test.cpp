/*
 * Checks the point and vector types of vector.hpp on small hand-computed values, one independent
 * test per group of operations. Arithmetic results are compared with exact equality or a few-ulp
 * match, so the inputs are chosen to give representable or correctly rounded answers. Tolerance,
 * index and non-finite cases are probed right at their limits.
 */
#include "kernel/core/vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::core {
namespace {

TEST(Vector, NearUsesTheBaseToleranceInclusively) {
  struct Case {
    double a;
    double b;
    bool near;
  };
  // Infinity minus itself is NaN, and a NaN difference fails the <= test, so even equal infinities
  // are not near.
  const Case cases[] = {
      {0.0, 1e-6, true}, {0.0, -1e-6, true}, {0.0, 1.1e-6, false}, {5.0, 5.0, true},
      {NAN, NAN, false}, {INFINITY, INFINITY, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(near(c.a, c.b), c.near);
  }
  // Component-wise: one component out of tolerance is enough to fail.
  EXPECT_TRUE(near(Point3{1, 2, 3}, Point3{1 + 1e-7, 2, 3 - 1e-7}));
  EXPECT_FALSE(near(Point3{1, 2, 3}, Point3{1, 2, 3 + 2e-6}));
  EXPECT_FALSE(near(Vector4{0, 0, 0, 1}, Vector4{0, 0, 0, 1.00001}));
  EXPECT_TRUE(so_small(Vector3{1e-6, 0, 0}));
  // The squared length decides: 1.1e-6 squared is 1.21e-12, above kTolerance2.
  EXPECT_FALSE(so_small(Vector3{1.1e-6, 0, 0}));
}

TEST(Vector, PointAndVectorArithmetic) {
  const Point3 p{1, 2, 3};
  const Point3 q{4, 6, 3};
  const Vector3 d = q - p;
  EXPECT_EQ(d, (Vector3{3, 4, 0}));
  EXPECT_EQ(p + d, q);
  EXPECT_EQ(q - d, p);
  EXPECT_DOUBLE_EQ(magnitude(d), 5.0);
  EXPECT_DOUBLE_EQ(magnitude2(d), 25.0);
  EXPECT_DOUBLE_EQ(distance(p, q), 5.0);
  EXPECT_EQ(midpoint(p, q), (Point3{2.5, 4, 3}));
  EXPECT_EQ(normalize(d), (Vector3{0.6, 0.8, 0.0}));
  EXPECT_EQ(cross(Vector3::unit_x(), Vector3::unit_y()), Vector3::unit_z());
  // Holds although the zeros differ in sign, since -0.0 == 0.0.
  EXPECT_EQ(cross(Vector3::unit_y(), Vector3::unit_x()), -Vector3::unit_z());
  EXPECT_DOUBLE_EQ(cross(Vector2{1, 0}, Vector2{0, 2}), 2.0);
  EXPECT_DOUBLE_EQ(dot(Vector4{1, 2, 3, 4}, Vector4{4, 3, 2, 1}), 20.0);
  Vector3 v{1, 1, 1};
  v += Vector3{1, 2, 3};
  v *= 2.0;
  v -= Vector3{0, 0, 8};
  // Traced: (2, 3, 4), doubled to (4, 6, 8), less 8 in z.
  EXPECT_EQ(v, (Vector3{4, 6, 0}));
  EXPECT_TRUE(std::isnan(normalize(Vector3{}).x));
}

TEST(Vector, HomogeneousPointsCarryTheWeightLast) {
  const Point3 p{1, 2, 3};
  const Vector4 h = to_homogeneous(p, 0.5);
  EXPECT_EQ(h, (Vector4{0.5, 1.0, 1.5, 0.5}));
  EXPECT_EQ(to_point(h), p);
  EXPECT_EQ(to_homogeneous(p), (Vector4{1, 2, 3, 1}));
  EXPECT_EQ(h.truncate(), (Vector3{0.5, 1.0, 1.5}));
  // With zero weight, x is 1/0, an infinity, while y is 0/0, a NaN.
  const Point3 at_infinity = to_point(Vector4{1, 0, 0, 0});
  EXPECT_TRUE(std::isinf(at_infinity.x));
  EXPECT_TRUE(std::isnan(at_infinity.y));
}

TEST(Vector, ComponentIndexIsChecked) {
  Vector4 v{1, 2, 3, 4};
  EXPECT_EQ(v[3], 4.0);
  v[0] = 7.0;
  EXPECT_EQ(v.x, 7.0);
  // Index 4 equals kDim, the first one refused; the void cast discards the [[nodiscard]] result.
  EXPECT_THROW((void)v[4], KernelFault);
  EXPECT_THROW((void)Point3{}[3], KernelFault);
  EXPECT_THROW((void)Vector2{}[2], KernelFault);
}

TEST(Vector, AllFiniteLooksAtEveryComponent) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(all_finite(Point3{1, -2, 3}));
  // Large but finite: a check that squared the components would overflow here.
  EXPECT_TRUE(all_finite(Vector4{0, 0, 0, 1e308}));
  EXPECT_FALSE(all_finite(Point3{1, 2, nan}));
  EXPECT_FALSE(all_finite(Vector3{-inf, 0, 0}));
  EXPECT_FALSE(all_finite(Point2{0, inf}));
  EXPECT_FALSE(all_finite(Vector2{nan, 0}));
}

TEST(Vector, DebugTexts) {
  EXPECT_EQ(to_debug_string(Point3{1, 2, 3}), "Point3 [1.0, 2.0, 3.0]");
  // The text keeps the sign of negative zero, which == ignores.
  EXPECT_EQ(to_debug_string(Point2{0.5, -0.0}), "Point2 [0.5, -0.0]");
  EXPECT_EQ(to_debug_string(Vector4{1, 0, 0, 0.25}), "Vector4 [1.0, 0.0, 0.0, 0.25]");
  EXPECT_EQ(to_debug_string(Vector3{1e20, NAN, 1e-7}), "Vector3 [1e20, NaN, 1e-7]");
}

}  // namespace
}  // namespace lv::core
