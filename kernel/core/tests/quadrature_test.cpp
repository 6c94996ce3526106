/*
 * Checks the nodes and weights of Gauss-Legendre rules by integrating powers of x, whose true
 * integral over [0, 1] is 1 / (k + 1).
 */
#include "kernel/core/quadrature.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::core {
namespace {

// The n-point rule integrates x^k over [0, 1] exactly up to k = 2n - 1 and
// no further; its nodes ascend strictly inside (0, 1).
TEST(GaussLegendre, ExactUpToTwiceThePointsLessOne) {
  for (const std::size_t n : {1u, 2u, 3u, 8u, 16u, 33u, 64u}) {
    SCOPED_TRACE(n);
    const QuadratureRule rule = gauss_legendre_rule(n);
    ASSERT_EQ(rule.nodes.size(), n);
    ASSERT_EQ(rule.weights.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_GT(rule.nodes[i], i == 0 ? 0.0 : rule.nodes[i - 1]);
      EXPECT_LT(rule.nodes[i], 1.0);
      EXPECT_GT(rule.weights[i], 0.0);
    }
    const auto integral = [&](std::size_t k) {
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) sum += rule.weights[i] * std::pow(rule.nodes[i], static_cast<double>(k));
      return sum;
    };
    for (std::size_t k = 0; k < 2 * n; ++k) EXPECT_NEAR(integral(k), 1.0 / static_cast<double>(k + 1), 1e-15);
    // The miss at k = 2n shrinks fast as n grows, so only small rules must show it: one point at
    // 0.5 gives 0.25 for x^2 against 1/3.
    if (n < 8) { EXPECT_GT(std::fabs(integral(2 * n) - 1.0 / static_cast<double>(2 * n + 1)), 1e-6); }
  }
  // Sizes out of range are clamped: 0 gives one point and 1000 gives kMaxGaussPoints.
  EXPECT_EQ(gauss_legendre_rule(0).nodes.size(), 1u);
  EXPECT_EQ(gauss_legendre_rule(1000).nodes.size(), kMaxGaussPoints);
}

}  // namespace
}  // namespace lv::core
