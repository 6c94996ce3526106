#include "kernel/geometry/arc_frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"

namespace lv::geometry {

namespace {

// Relative collinearity: the squared chord cross product against the fourth
// power of the spread, so that the test does not depend on the scale.
constexpr double kCollinearRatio = 1e-20;
// Floor of the spread, so that coincident points compare against a positive
// number rather than against zero.
constexpr double kMinSpread = 1e-300;
// Absolute floor of the cross product and of the radius.
constexpr double kDegenerateLength = 1e-15;
// A sweep this close to zero is the full turn back to the start.
constexpr double kFullTurnBelow = 1e-12;

// True unless v is a finite number above kDegenerateLength; NaN counts as
// degenerate.
bool degenerate_length(double v) noexcept { return !(v > kDegenerateLength) || !std::isfinite(v); }

}  // namespace

std::optional<ArcFrame> arc_from_three_points(core::Point3 start, core::Point3 through, core::Point3 end) noexcept {
  const core::Vector3 a = through - start;
  const core::Vector3 n = core::cross(a, end - through);
  const double spread = std::max({core::distance(end, start), core::magnitude(a), kMinSpread});
  const double spread2 = spread * spread;
  const double n2 = core::magnitude2(n);
  if (n2 <= kCollinearRatio * spread2 * spread2) return std::nullopt;
  const double n_len = std::sqrt(n2);
  if (degenerate_length(n_len)) return std::nullopt;

  // Circumcentre in the plane of the three points; n equals a x b because
  // (T - S) x (E - T) = (T - S) x (E - S).
  const core::Vector3 b = end - start;
  const core::Vector3 to_center =
      (core::cross(n, a) * core::magnitude2(b) + core::cross(b, n) * core::magnitude2(a)) / (2.0 * n2);
  const core::Point3 center = start + to_center;
  const double radius = core::distance(start, center);
  if (degenerate_length(radius)) return std::nullopt;

  ArcFrame frame;
  frame.center = center;
  frame.radius = radius;
  frame.normal = n / n_len;
  frame.x_axis = (start - center) / radius;
  frame.y_axis = core::cross(frame.normal, frame.x_axis);
  const core::Vector3 to_end = end - center;
  double sweep = std::atan2(core::dot(to_end, frame.y_axis), core::dot(to_end, frame.x_axis));
  using lv::core::kTwoPi;
  sweep = std::fmod(sweep, kTwoPi);
  if (sweep < 0.0) sweep += kTwoPi;
  if (sweep < kFullTurnBelow) sweep = kTwoPi;
  frame.sweep = sweep;
  return frame;
}

}  // namespace lv::geometry
