#include "kernel/geometry/composite_derivatives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/geometry/tests/curve_test_support.hpp"

namespace lv::geometry {
namespace {

using core::KernelFault;
using core::Vector2;
using core::Vector3;
using testing_support::expect_near;

TEST(Partitions, SetPartitionCounts) {
  struct Case {
    std::vector<std::size_t> parts;
    unsigned long long count;
  };
  const Case cases[] = {
      {{2, 1, 1}, 6}, {{1, 1, 1}, 1}, {{3}, 1},       {{2, 2}, 3},       {{4}, 1},
      {{3, 1}, 4},    {{2, 2}, 3},    {{1, 1, 1, 1}, 1}, {{3, 3, 2, 2, 1}, 277200 / 4}, {{}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "parts of size " << c.parts.size());
    EXPECT_EQ(static_cast<unsigned long long>(set_partition_count(c.parts)), c.count);
  }
}

TEST(Partitions, NextPartitionInReverseLexicographicOrder) {
  struct Case {
    std::vector<std::size_t> start;
    std::vector<std::vector<std::size_t>> then;
  };
  const Case cases[] = {
      {{3, 1, 1}, {{2, 2, 1}}},
      {{4, 1}, {{3, 2}}},
      {{4, 1, 1}, {{3, 2, 1}, {2, 2, 2}}},
      {{5}, {}},
      {{1, 1, 1}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> p = c.start;
    for (const auto& expected : c.then) {
      ASSERT_TRUE(next_partition(p));
      EXPECT_EQ(p, expected);
    }
    EXPECT_FALSE(next_partition(p));
  }
  // A long list is stepped without deep recursion.
  std::vector<std::size_t> long_list(200000, 1);
  long_list[0] = 3;
  ASSERT_TRUE(next_partition(long_list));
  EXPECT_EQ(long_list[0], 2U);
  EXPECT_EQ(long_list[1], 2U);
  EXPECT_EQ(long_list[2], 1U);
  EXPECT_FALSE(next_partition(long_list));
}

TEST(Partitions, WalkCoversEveryPartitionWithBellNumberWeights) {
  // Summed over every partition of n (all block counts), the weights count the
  // partitions of an n-element set: the Bell number. The number of partitions
  // visited is the integer partition number p(n).
  struct Case {
    std::size_t n;
    unsigned long long partitions;
    unsigned long long bell;
  };
  const Case cases[] = {{4, 5, 15}, {10, 42, 115975}, {20, 627, 51724158235372ULL}, {25, 1958, 4638590332229999353ULL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    unsigned long long visited = 0;
    Uint128 total = 0;
    for (std::size_t k = 1; k <= c.n; ++k) {
      std::vector<std::size_t> p(k, 1);
      p[0] = c.n - k + 1;
      do {
        ++visited;
        total += set_partition_count(p);
        for (std::size_t j = 1; j < k; ++j) ASSERT_LE(p[j], p[j - 1]);
      } while (next_partition(p));
    }
    EXPECT_EQ(visited, c.partitions);
    EXPECT_EQ(static_cast<unsigned long long>(total), c.bell);
  }
  // 31 singletons of a 31-element set: 31!/31! = 1, all exact in 128 bits.
  const std::vector<std::size_t> singles(31, 1);
  EXPECT_EQ(static_cast<unsigned long long>(set_partition_count(singles)), 1ULL);
}

// S(u, v) = (u^2, v^2, u v): partials up to order 2, zero beyond.
SurfaceDerivatives<Vector3> quadric(double u, double v, std::size_t order) {
  SurfaceDerivatives<Vector3> s(order);
  s.array[0][0] = {u * u, v * v, u * v};
  s.array[1][0] = {2 * u, 0, v};
  s.array[0][1] = {0, 2 * v, u};
  s.array[2][0] = {2, 0, 0};
  s.array[1][1] = {0, 0, 1};
  s.array[0][2] = {0, 2, 0};
  return s;
}

TEST(CompositeDerivative, WorkedCases) {
  // A plane o + u a + v b along (t, 2t): a + 2b, then zero.
  const Vector3 a{1, 2, 3};
  const Vector3 b{-1, 0, 4};
  SurfaceDerivatives<Vector3> plane(3);
  plane.array[0][0] = {5, 5, 5};
  plane.array[1][0] = a;
  plane.array[0][1] = b;
  const auto line = CurveDerivatives<Vector2>::collect({{0.5, 1.0}, {1, 2}, {0, 0}, {0, 0}});
  EXPECT_EQ(composite_der(plane, line, 1), a + b * 2.0);
  EXPECT_EQ(composite_der(plane, line, 2), Vector3{});
  EXPECT_EQ(composite_der(plane, line, 0), Vector3{});

  // (u^2, v^2, u v) along (t, t) at t = 0.7: (2t, 2t, 2t) and (2, 2, 2).
  const double t = 0.7;
  const auto diag = CurveDerivatives<Vector2>::collect({{t, t}, {1, 1}, {0, 0}});
  expect_near(composite_der(quadric(t, t, 2), diag, 1), Vector3{2 * t, 2 * t, 2 * t}, 1e-15);
  EXPECT_EQ(composite_der(quadric(t, t, 2), diag, 2), (Vector3{2, 2, 2}));

  // Order 2 with a curved parameter line: S_uu u'^2 + 2 S_uv u'v' + S_vv v'^2 + S_u u'' + S_v v''.
  const auto curved = CurveDerivatives<Vector2>::collect({{0.2, 0.3}, {1.5, -2}, {0.25, 4}});
  const auto s = quadric(0.2, 0.3, 2);
  const Vector3 expected = s.array[2][0] * (1.5 * 1.5) + s.array[1][1] * (2 * 1.5 * -2) +
                           s.array[0][2] * 4.0 + s.array[1][0] * 0.25 + s.array[0][1] * 4.0;
  expect_near(composite_der(s, curved, 2), expected, 1e-14);
}

TEST(CompositeDerivative, SummationOrderIsFixed) {
  // The terms are added block count by block count, and within one partition
  // assignment by assignment (bit j of the counter sends part j to v), so the
  // result is reproducible to the last bit.
  const auto s = quadric(0.37, -1.3, 3);
  const auto c = CurveDerivatives<Vector2>::collect({{0.37, -1.3}, {0.1, 3.7}, {-2.9, 0.45}, {1.7, -0.3}});
  const Vector3 order1 = s.array[1][0] * c[1].x + s.array[0][1] * c[1].y;
  EXPECT_EQ(composite_der(s, c, 1), order1);
  const Vector3 one_block = s.array[1][0] * c[2].x + s.array[0][1] * c[2].y;
  Vector3 two_blocks = s.array[2][0] * (c[1].x * c[1].x);
  two_blocks += s.array[1][1] * (c[1].y * c[1].x);
  two_blocks += s.array[1][1] * (c[1].x * c[1].y);
  two_blocks += s.array[0][2] * (c[1].y * c[1].y);
  EXPECT_EQ(composite_der(s, c, 2), one_block + two_blocks);
}

TEST(CompositeDerivative, HighOrdersAgainstAClosedForm) {
  // Each component is exp(alpha u + beta v), so the partial (i, j) is
  // alpha^i beta^j times the value. Along c(t) = (t^2, t) the composition is
  // f = exp(g) with g = alpha t^2 + beta t, whose derivatives follow from
  // f^(n+1) = sum_k binom(n, k) g^(k+1) f^(n-k).
  const double alpha[] = {0.5, -0.3, 1.1};
  const double beta[] = {0.7, 0.4, -0.9};
  const double t = 0.6;
  const std::size_t order = 10;
  SurfaceDerivatives<Vector3> s(order);
  for (std::size_t i = 0; i <= order; ++i) {
    for (std::size_t j = 0; i + j <= order; ++j) {
      double c[3];
      for (int q = 0; q < 3; ++q) {
        c[q] = std::pow(alpha[q], double(i)) * std::pow(beta[q], double(j)) *
               std::exp(alpha[q] * t * t + beta[q] * t);
      }
      s.array[i][j] = {c[0], c[1], c[2]};
    }
  }
  CurveDerivatives<Vector2> curve(order);
  curve.array[0] = {t * t, t};
  curve.array[1] = {2 * t, 1};
  curve.array[2] = {2, 0};
  const auto ders = composite_ders(s, curve, order);
  ASSERT_EQ(ders.max_order, order);
  for (int q = 0; q < 3; ++q) {
    std::vector<double> g(order + 2, 0.0);
    g[1] = 2 * alpha[q] * t + beta[q];
    g[2] = 2 * alpha[q];
    std::vector<double> f(order + 1, 0.0);
    f[0] = std::exp(alpha[q] * t * t + beta[q] * t);
    for (std::size_t n = 0; n < order; ++n) {
      double sum = 0.0;
      for (std::size_t k = 0; k <= n; ++k) sum += double(binomial(n, k)) * g[k + 1] * f[n - k];
      f[n + 1] = sum;
    }
    for (std::size_t n = 0; n <= order; ++n) {
      SCOPED_TRACE(testing::Message() << "component " << q << " order " << n);
      EXPECT_NEAR(ders[n][std::size_t(q)], f[n], 1e-12 * std::max(1.0, std::abs(f[n])));
    }
  }
}

TEST(CompositeDerivative, RefusesOrdersTheArraysDoNotHold) {
  const auto s = quadric(0.1, 0.2, 2);
  const auto c3 = CurveDerivatives<Vector2>::collect({{0, 0}, {1, 1}, {0, 0}, {0, 0}});
  const auto c2 = CurveDerivatives<Vector2>::collect({{0, 0}, {1, 1}, {0, 0}});
  const std::string message =
      "calculating derivative with order=3, but the orders of given derivatives are less than 3.";
  for (const auto* curve : {&c3, &c2}) {
    try {
      (void)composite_der(s, *curve, 3);
      ADD_FAILURE() << "no fault";
    } catch (const KernelFault& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // composite_ders stops at the surface array's order.
  const auto ders = composite_ders(s, c3, 5);
  EXPECT_EQ(ders.max_order, 2U);
  EXPECT_EQ(ders[0], s.array[0][0]);
  EXPECT_THROW((void)composite_der_term(s, c3, 2, 0, Vector3{}), KernelFault);
  EXPECT_THROW((void)composite_der_term(s, c3, 2, 3, Vector3{}), KernelFault);
}

// Surface partials of the cylinder (cos u, sin u, v) and of the plane (u, v, 0).
SurfaceDerivatives<Vector3> cylinder(double u, std::size_t order) {
  SurfaceDerivatives<Vector3> s(order);
  for (std::size_t i = 0; i <= order; ++i) {
    const double c = std::cos(u + double(i) * M_PI / 2);
    const double sn = std::sin(u + double(i) * M_PI / 2);
    s.array[i][0] = {c, sn, 0};
  }
  s.array[0][0].z = 0.0;
  s.array[0][1] = {0, 0, 1};
  return s;
}

TEST(IntersectionCurveDerivatives, CircleOfACylinderAndAPlane) {
  const std::size_t order = 4;
  const double t = 0.3;
  const auto s0 = cylinder(t, order);
  SurfaceDerivatives<Vector3> s1(order);
  s1.array[0][0] = {std::cos(t), std::sin(t), 0};
  s1.array[1][0] = {1, 0, 0};
  s1.array[0][1] = {0, 1, 0};
  CurveDerivatives<Vector3> leader(order + 1);
  for (std::size_t k = 0; k <= order + 1; ++k) {
    leader.array[k] = {std::cos(t + double(k) * M_PI / 2), std::sin(t + double(k) * M_PI / 2), 0};
  }
  const Vector3 n0{std::cos(t), std::sin(t), 0};
  const Vector3 n1{0, 0, 1};
  CurveDerivatives<Vector2> c0(order);
  CurveDerivatives<Vector2> c1(order);
  CurveDerivatives<Vector3> e(order);
  c0.array[0] = {t, 0};
  c1.array[0] = {std::cos(t), std::sin(t)};
  e.array[0] = leader.array[0];
  for (std::size_t n = 1; n <= order; ++n) {
    SCOPED_TRACE(n);
    intersection_curve_local_ders(s0, s1, n0, n1, leader, c0, c1, e, n);
    // The leader is the intersection circle itself.
    expect_near(e[n], leader[n], 1e-12);
    EXPECT_NEAR(c0[n].x, n == 1 ? 1.0 : 0.0, 1e-12);
    EXPECT_NEAR(c0[n].y, 0.0, 1e-12);
    EXPECT_NEAR(c1[n].x, leader[n].x, 1e-12);
    EXPECT_NEAR(c1[n].y, leader[n].y, 1e-12);
  }
}

TEST(IntersectionCurveDerivatives, PerpendicularPlanesAndDegenerateInput) {
  SurfaceDerivatives<Vector3> s0(3);  // (u, v, 0)
  s0.array[1][0] = {1, 0, 0};
  s0.array[0][1] = {0, 1, 0};
  SurfaceDerivatives<Vector3> s1(3);  // (u, 0, v)
  s1.array[1][0] = {1, 0, 0};
  s1.array[0][1] = {0, 0, 1};
  const auto leader = CurveDerivatives<Vector3>::collect({{2, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
  CurveDerivatives<Vector2> c0(3);
  CurveDerivatives<Vector2> c1(3);
  CurveDerivatives<Vector3> e(3);
  c0.array[0] = {2, 0};
  c1.array[0] = {2, 0};
  e.array[0] = {2, 0, 0};
  for (std::size_t n = 1; n <= 3; ++n) {
    intersection_curve_local_ders(s0, s1, {0, 0, 1}, {0, 1, 0}, leader, c0, c1, e, n);
    SCOPED_TRACE(n);
    const Vector3 e_expected = n == 1 ? Vector3{1, 0, 0} : Vector3{};
    const Vector2 c_expected = n == 1 ? Vector2{1, 0} : Vector2{};
    EXPECT_EQ(e[n], e_expected);
    EXPECT_EQ(c0[n], c_expected);
    EXPECT_EQ(c1[n], c_expected);
  }
  // Parallel normals: no unique solution, a kernel fault rather than NaN.
  CurveDerivatives<Vector3> e2(1);
  CurveDerivatives<Vector2> d0(1);
  CurveDerivatives<Vector2> d1(1);
  EXPECT_THROW(intersection_curve_local_ders(s0, s0, {0, 0, 1}, {0, 0, 1}, leader, d0, d1, e2, 1), KernelFault);
  // The leader must hold order n + 1.
  const auto short_leader = CurveDerivatives<Vector3>::collect({{2, 0, 0}, {1, 0, 0}});
  EXPECT_THROW(intersection_curve_local_ders(s0, s1, {0, 0, 1}, {0, 1, 0}, short_leader, d0, d1, e2, 1),
               KernelFault);
}

}  // namespace
}  // namespace lv::geometry
