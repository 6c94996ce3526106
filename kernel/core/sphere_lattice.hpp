#pragma once
// Directions spread evenly over the unit sphere, for choosing among many
// candidate axes or frames without favouring any: the Fibonacci lattice.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/vector.hpp"

namespace lv::core {

// The k-th of `count` lattice directions: at height 1 - (2k + 1) / count
// (equal areas of the sphere between successive heights), turned about z by
// the golden angle from the one before.
[[nodiscard]] inline Vector3 fibonacci_direction(std::size_t k, std::size_t count) {
  const double golden_angle = kPi * (3.0 - std::sqrt(5.0));
  const double z = 1.0 - (2.0 * static_cast<double>(k) + 1.0) / static_cast<double>(count);
  const double ring = std::sqrt(std::max(0.0, 1.0 - z * z));
  const double a = golden_angle * static_cast<double>(k);
  return {ring * std::cos(a), ring * std::sin(a), z};
}

}  // namespace lv::core
