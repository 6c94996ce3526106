#pragma once
// Two library calls the integration charts make at every boundary node,
// answered without the call where the answer is certain: the bits are the
// library's own in every case, since the charts' parameters and hence the
// integrals' last bits follow from them.

#include <cmath>
#include <cstdint>

#include "kernel/core/numeric.hpp"

namespace lv::meshing {

// std::round(x), half-way cases away from zero and the sign of a zero
// result that of x, with the library call left to values of 2^52 and more
// (already whole), infinities and NaN.
[[nodiscard]] inline double round_half_away(double x) noexcept {
  constexpr double kWhole = 0x1p52;
  if (!(std::fabs(x) < kWhole)) return std::round(x);
  // Whole part toward zero, then the half step away; both exact below 2^52.
  const double whole = std::copysign(static_cast<double>(core::saturating_cast<std::int64_t>(x)), x);
  return std::fabs(x - whole) >= 0.5 ? whole + std::copysign(1.0, x) : whole;
}

// Whether std::hypot(a, b) <= limit. The sum of squares decides where it
// lies clearly on one side of limit^2 (a margin far wider than the
// roundings of the squares and of hypot); near the limit, and where the
// squares could overflow or lose digits below the normal range, hypot
// itself decides.
[[nodiscard]] inline bool hypot_within(double a, double b, double limit) noexcept {
  constexpr double kMargin = 1e-9;
  constexpr double kLowestLimit = 1e-100;
  constexpr double kHighestLimit = 1e100;
  if (limit >= kLowestLimit && limit <= kHighestLimit) {
    const double squares = a * a + b * b;
    const double bound = limit * limit;
    if (squares < bound * (1.0 - kMargin)) return true;
    if (squares > bound * (1.0 + kMargin)) return false;
  }
  return std::hypot(a, b) <= limit;
}

}  // namespace lv::meshing
