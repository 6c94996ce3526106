#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/vector.hpp"

namespace lv::core {

// The distance from p to the segment a b (plane or space points): to the
// foot of p on the segment's line, clamped to its ends. A segment without
// length (or with a length that is not a number) measures to a.
template <class P>
[[nodiscard]] double segment_distance(P p, P a, P b) {
  const auto d = b - a;
  const double l2 = dot(d, d);
  const double t = l2 > 0.0 ? std::clamp(dot(p - a, d) / l2, 0.0, 1.0) : 0.0;
  return distance(p, a + d * t);
}

// As above, but a segment shorter than the square root of least_length2
// divides by least_length2 instead of its own length squared (a NaN length
// propagates).
template <class P>
[[nodiscard]] double segment_distance(P p, P a, P b, double least_length2) {
  const auto d = b - a;
  const double t = std::clamp(dot(p - a, d) / std::max(magnitude2(d), least_length2), 0.0, 1.0);
  return distance(p, a + d * t);
}

// Whether p lies farther than reach from the segment a b along some axis
// by more than the rounding of the foot both segment_distance forms gives
// (by twice the reach, and eight units in the last place of the
// coordinates): segment_distance(p, a, b, ...) < reach is then false, so a
// caller may skip the distance. An axis where a value is not a number or
// not finite (or the reach is not a number) decides nothing.
[[nodiscard]] inline bool segment_certainly_beyond(Point3 p, Point3 a, Point3 b, double reach) {
  constexpr double kUlps = 8.0 * std::numeric_limits<double>::epsilon();
  const auto beyond = [reach](double pc, double ac, double bc) {
    const double margin = 2.0 * reach + kUlps * (std::fabs(pc) + std::fabs(ac) + std::fabs(bc));
    return pc < std::min(ac, bc) - margin || pc > std::max(ac, bc) + margin;
  };
  return beyond(p.x, a.x, b.x) || beyond(p.y, a.y, b.y) || beyond(p.z, a.z, b.z);
}

}  // namespace lv::core
