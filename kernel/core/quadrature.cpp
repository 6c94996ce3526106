#include "kernel/core/quadrature.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <span>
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

// Rule n from Newton's method on P_n, written into its entries of nodes
// and weights ([n (n - 1) / 2, n (n + 1) / 2)).
void compute_rule(std::size_t n, std::span<double> nodes, std::span<double> weights) {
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

// Each rule is computed the first time it is asked for (all 64 at once
// cost some 3.6 M instructions, most of them for rules no caller reads);
// a rule once written is never written again, so readers need only see
// its flag set.
struct Rules {
  std::array<double, kMaxGaussPoints*(kMaxGaussPoints + 1) / 2> nodes{};
  std::array<double, kMaxGaussPoints*(kMaxGaussPoints + 1) / 2> weights{};
  std::array<std::atomic<bool>, kMaxGaussPoints> ready{};
  std::mutex writing;

  void ensure(std::size_t n) {
    std::atomic<bool>& flag = ready[n - 1];
    if (flag.load(std::memory_order_acquire)) return;
    const std::lock_guard lock(writing);
    if (flag.load(std::memory_order_relaxed)) return;
    compute_rule(n, nodes, weights);
    flag.store(true, std::memory_order_release);
  }
};

Rules& rules() {
  static Rules all;
  return all;
}

}  // namespace

QuadratureRule gauss_legendre_rule(std::size_t n) {
  n = std::clamp<std::size_t>(n, 1, kMaxGaussPoints);
  Rules& r = rules();
  r.ensure(n);
  const std::size_t first = n * (n - 1) / 2;
  return {std::span<const double>(r.nodes).subspan(first, n), std::span<const double>(r.weights).subspan(first, n)};
}

}  // namespace lv::core
