#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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

// The closest points of the segments p0 p1 and q0 q1, by the clamped
// parameters of their two lines. A segment whose length squared is not
// above degenerate_length2 (or is not a number) is taken as its first end;
// lines whose a e - b^2 is not above parallel a e (a and e the segments'
// lengths squared, b their dot product) take the first segment's start and
// the clamps find the closest pair along them all the same.
[[nodiscard]] inline std::pair<Point3, Point3> closest_points_of_segments(Point3 p0, Point3 p1, Point3 q0, Point3 q1,
                                                                         double degenerate_length2 = 0.0,
                                                                         double parallel = 0.0) {
  const auto d1 = p1 - p0;
  const auto d2 = q1 - q0;
  const auto r = p0 - q0;
  const double a = dot(d1, d1);
  const double e = dot(d2, d2);
  const double f = dot(d2, r);
  const bool a_point = !(a > degenerate_length2);
  const bool b_point = !(e > degenerate_length2);
  if (a_point && b_point) return {p0, q0};
  double s = 0.0;
  double t = 0.0;
  if (a_point) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (b_point) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = dot(d1, d2);
      const double denom = a * e - b * b;
      s = denom > parallel * a * e ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  return {p0 + d1 * s, q0 + d2 * t};
}

}  // namespace lv::core
