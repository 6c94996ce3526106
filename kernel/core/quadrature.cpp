#include "kernel/core/quadrature.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace lv::core {
namespace {

constexpr int kNewtonSteps = 100;
// After a Newton step this small the next would change nothing.
constexpr double kSettled = 1e-15;

// P_n(x) and P_n'(x), P_n' from P_n and P_{n-1} of the same recurrence.
std::pair<double, double> legendre(std::size_t n, double x) {
  double p0 = 1.0;
  double p1 = x;
  for (std::size_t k = 2; k <= n; ++k) {
    const double kk = static_cast<double>(k);
    const double p2 = ((2.0 * kk - 1.0) * x * p1 - (kk - 1.0) * p0) / kk;
    p0 = p1;
    p1 = p2;
  }
  return {p1, static_cast<double>(n) * (x * p1 - p0) / (x * x - 1.0)};
}

struct Rules {
  // Rule n occupies entries [n (n - 1) / 2, n (n + 1) / 2).
  std::array<double, kMaxGaussPoints*(kMaxGaussPoints + 1) / 2> nodes{};
  std::array<double, kMaxGaussPoints*(kMaxGaussPoints + 1) / 2> weights{};

  Rules() {
    for (std::size_t n = 1; n <= kMaxGaussPoints; ++n) {
      const std::size_t first = n * (n - 1) / 2;
      const double m = static_cast<double>(n);
      for (std::size_t i = 0; i < (n + 1) / 2; ++i) {
        // Newton on P_n from the usual start, the i-th root from the top.
        double x = std::cos(std::numbers::pi * (static_cast<double>(i) + 0.75) / (m + 0.5));
        for (int step = 0; step < kNewtonSteps; ++step) {
          const auto [p, derivative] = legendre(n, x);
          const double dx = p / derivative;
          x -= dx;
          if (std::fabs(dx) <= kSettled) break;
        }
        const double derivative = legendre(n, x).second;
        const double w = 2.0 / ((1.0 - x * x) * derivative * derivative);
        // Mapped from [-1, 1] onto [0, 1]: ascending order, halved weights.
        nodes[first + i] = 0.5 * (1.0 - x);
        nodes[first + n - 1 - i] = 0.5 * (1.0 + x);
        weights[first + i] = 0.5 * w;
        weights[first + n - 1 - i] = 0.5 * w;
      }
    }
  }
};

const Rules& rules() {
  static const Rules all;
  return all;
}

}  // namespace

QuadratureRule gauss_legendre_rule(std::size_t n) {
  n = std::clamp<std::size_t>(n, 1, kMaxGaussPoints);
  const Rules& r = rules();
  const std::size_t first = n * (n - 1) / 2;
  return {std::span<const double>(r.nodes).subspan(first, n), std::span<const double>(r.weights).subspan(first, n)};
}

}  // namespace lv::core
