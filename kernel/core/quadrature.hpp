#pragma once
// Gauss-Legendre rules: the n-point rule integrates polynomials of degree up
// to 2n - 1 exactly and smooth functions with an error that falls
// geometrically with n. The rules are computed once, on first use, to the
// last bits of a double.

#include <cstddef>
#include <span>

namespace lv::core {

// The largest number of points a rule may have.
inline constexpr std::size_t kMaxGaussPoints = 64;

// The nodes of a rule on [0, 1], ascending, and their weights, which sum
// to 1.
struct QuadratureRule {
  std::span<const double> nodes;
  std::span<const double> weights;
};

// The n-point rule, n clamped into [1, kMaxGaussPoints].
[[nodiscard]] QuadratureRule gauss_legendre_rule(std::size_t n);

}  // namespace lv::core
