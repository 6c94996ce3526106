#pragma once

#include <algorithm>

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

}  // namespace lv::core
