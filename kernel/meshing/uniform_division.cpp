/*
 * Returns a division unchanged if it is fine enough or its span cannot be split, and otherwise
 * replaces it by evenly spaced values.
 */
#include "kernel/meshing/uniform_division.hpp"

#include <cmath>
#include <string>

#include "kernel/core/fault.hpp"

namespace lv::meshing {
namespace {

// Spans at most this long are not divided.
constexpr double kShortSpan = 1e-6;

}  // namespace

std::vector<double> ensure_uniform_division(std::vector<double> division, std::uint64_t n, double a,
                                            double b) {
  if (division.size() < 2) division = {a, b};
  // The line above guarantees two values, so the subtraction cannot wrap.
  if (n <= division.size() - 1) return division;
  const double first = division.front(), last = division.back();
  if (!std::isfinite(first) || !std::isfinite(last) || std::fabs(last - first) <= kShortSpan) {
    return division;
  }
  // Tested after the early returns, so an oversized n on a short or infinite span returns the list
  // instead of throwing.
  if (n > kMaxUniformSegments) {
    throw lv::core::KernelFault("uniform parameter division of " + std::to_string(n) +
                                " segments is too fine");
  }
  std::vector<double> out(n + 1);
  const double nd = static_cast<double>(n);
  for (std::uint64_t i = 0; i <= n; ++i)
    out[i] = first + static_cast<double>(i) * (last - first) / nd;
  return out;
}

}  // namespace lv::meshing
