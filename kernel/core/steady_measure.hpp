#pragma once
// Reference points and scales taken from a solid's box, made steady under
// the rounding of its new vertices. A cut leaves most of a body as it was,
// but the vertices it makes on the body's extreme faces carry their own
// rounding, so the box of the result differs from its operand's in the last
// bits. Whatever is keyed by content downstream (the face meshes and exact
// integrals remembered between operations) is keyed by the coordinates of a
// copy moved and scaled by such a box, or taken about such a point, and a
// change in the last bits there is a change of every key. Snapped to a
// binary grid of 2^-kSteadyBits of the length they belong to, these values
// stay put unless the box itself moves; they differ from the exact ones by
// far less than any tolerance they feed.

#include <cmath>

#include "kernel/core/vector.hpp"

namespace lv::core {

inline constexpr int kSteadyBits = 20;

// The grid a length is snapped to: the power of two above the length,
// divided by 2^kSteadyBits (a power of two itself, so that snapping to it is
// exact). A grid of the next power of two holds every point of this one, so
// a length that wobbles across a power of two snaps to the same value on
// either side. Non-positive and non-finite lengths give no grid (0).
[[nodiscard]] inline double steady_quantum(double length) noexcept {
  if (!(length > 0.0) || !std::isfinite(length)) return 0.0;
  return std::ldexp(1.0, std::ilogb(length) + 1 - kSteadyBits);
}

// `x` at the nearest multiple of the quantum (ties away from zero); `x` as
// it is without a grid. Exact: the quantum is a power of two.
[[nodiscard]] inline double snap_to_quantum(double x, double quantum) noexcept {
  if (!(quantum > 0.0) || !std::isfinite(x)) return x;
  return std::round(x / quantum) * quantum;
}

// A length snapped to its own grid.
[[nodiscard]] inline double steady_length(double length) noexcept {
  return snap_to_quantum(length, steady_quantum(length));
}

// The middle of a box, each coordinate snapped to the grid of the box's
// diagonal.
[[nodiscard]] inline Point3 steady_middle(const Point3& lo, const Point3& hi) noexcept {
  const double quantum = steady_quantum(magnitude(hi - lo));
  const Point3 m = midpoint(lo, hi);
  return {snap_to_quantum(m.x, quantum), snap_to_quantum(m.y, quantum), snap_to_quantum(m.z, quantum)};
}

}  // namespace lv::core
