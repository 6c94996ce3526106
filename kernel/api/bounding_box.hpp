#pragma once
// An axis-aligned box given by its minimum and maximum corner.

#include <limits>

#include "kernel/core/vector.hpp"

namespace lv::api {

// Empty when min.x > max.x (the empty box is +inf / -inf in every axis).
struct BoundingBox {
  core::Point3 min;
  core::Point3 max;

  static constexpr BoundingBox empty() noexcept {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
  }
  constexpr bool is_empty() const noexcept { return min.x > max.x; }
  friend constexpr bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

}  // namespace lv::api
