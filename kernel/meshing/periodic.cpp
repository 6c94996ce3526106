/*
 * Moves surface parameters and boundary loops by whole periods so that projected points fit the
 * domain and run on without jumps. Single values are placed beside a reference or into a range;
 * the loop functions edit one coordinate of their points in place through a shared accessor.
 * Cutting at the seam looks for the first point across the range end, so it relies on a loop whose
 * coordinate is already continuous.
 */
#include "kernel/meshing/periodic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::meshing {
namespace {

// Values this close outside a range end are taken as the end.
constexpr double kSnap = 1e-6;
// Returns a reference, const when the point is, so callers can assign through it.
template <class Point>
auto& coordinate(Point& p, ParamAxis axis) {
  switch (axis) {
    case ParamAxis::U:
      return p.u;
    case ParamAxis::V:
      return p.v;
  }
  throw lv::core::KernelFault("parameter coordinate index out of range");
}

bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

// Values outside by kSnap or more come back unchanged, not clamped: for [0, 1], 1.0000005 gives 1
// but 1.1 stays 1.1.
double snap(double value, const ParamRange& r) {
  if (value < r.min && r.min - value < kSnap) return r.min;
  if (value > r.max && value - r.max < kSnap) return r.max;
  return value;
}

}  // namespace

double farther_representative(double value, double reference, double period) {
  const double q = (value - reference) / period;
  // std::round takes halves away from zero, so the sign of q would decide a tie; the comparisons
  // below settle it on the lower value. With period 4 and reference 0, both 2 and -2 give -2.
  const double x = value - std::round(q) * period;
  const double below = x - period, above = x + period;
  // x - P wins a tie with x; that winner wins a tie with x + P.
  double best = std::fabs(below - reference) <= std::fabs(x - reference) ? below : x;
  if (std::fabs(above - reference) < std::fabs(best - reference)) best = above;
  return best;
}

std::optional<double> fit_parameter_to_domain(std::optional<double> reference, bool periodic,
                                              std::optional<ParamRange> range, double value,
                                              double period) {
  if (!std::isfinite(value)) return std::nullopt;
  if (reference) {
    if (periodic) {
      if (!std::isfinite(*reference) || !positive_finite(period)) return value;
      // The range is not consulted here, so the result may lie outside it.
      return nearest_representative(value, *reference, period);
    }
    return range ? snap(value, *range) : value;
  }
  if (!range) return value;
  if (!periodic) return snap(value, *range);
  const ParamRange& r = *range;
  if (std::fabs(r.max - r.min) <= kSnap) return r.min;
  if (!positive_finite(period)) return value;
  // Lands in [min, min + period): for [0, 6] and period 6, -1 gives 5 and 6 gives 0.
  double x = value - std::floor((value - r.min) / period) * period;
  if (x < r.min) x += period;
  // In a range shorter than the period, a value in the gap drops below min and is clamped to it:
  // for [0, 3] and period 6, 5 becomes -1, then 0.
  if (x > r.max) x -= period;
  // std::clamp needs ordered bounds, so a range with min above max is sorted first.
  return std::clamp(x, std::min(r.min, r.max), std::max(r.min, r.max));
}

void unwrap_loop_coordinate(std::vector<BoundaryPoint>& points, ParamAxis axis, double period) {
  if (points.size() < 2) return;
  double previous = coordinate(points[0], axis);
  for (std::size_t i = 1; i < points.size(); ++i) {
    double& c = coordinate(points[i], axis);
    if (!std::isfinite(c)) continue;
    if (std::isfinite(previous) && positive_finite(period)) {
      c = nearest_representative(c, previous, period);
    }
    // The moved value is the next reference, so shifts carry on: with period 6, 5, 1, 3, 5 becomes
    // 5, 7, 9, 11.
    previous = c;
  }
}

void rotate_loop_at_seam(std::vector<BoundaryPoint>& loop, ParamAxis axis, double lo, double hi) {
  const std::size_t n = loop.size();
  if (n == 0) return;
  const double period = hi - lo;
  const double first = coordinate(loop.front(), axis), last = coordinate(loop.back(), axis);
  // fmin passes over a NaN, so one finite end is enough.
  const double m = std::fmin(first, last);
  // kSnap keeps an end lying just below lo from being moved up a whole period.
  const double k = std::floor((m + kSnap - lo) / period);
  // A loop without a finite end coordinate, or a degenerate range, is not
  // shifted: a non-finite k would turn every coordinate into NaN.
  if (std::isfinite(k)) {
    for (auto& p : loop) coordinate(p, axis) -= k * period;
  }
  const double c0 = coordinate(loop[0], axis);
  std::size_t i = 1;
  while (i < n && !((coordinate(loop[i], axis) - hi) * (c0 - hi) < 0.0)) ++i;
  // No point lies strictly across hi from the first one, so the loop keeps just the shift above.
  if (i >= n) return;
  const bool shift_first_part = coordinate(loop[i], axis) > c0;
  std::vector<BoundaryPoint> out;
  out.reserve(n + 1);
  std::size_t first_part;
  if (i == n - 1) {
    out.push_back(loop[n - 1]);
    first_part = 1;
    out.insert(out.end(), loop.begin(), loop.end());
  } else {
    // The last point is left out because it repeats the first a period away, while point i goes in
    // twice, as start and end. With [0, 6], 4, 5, 7, 9, 10 becomes 1, 3, 4, 5, 7.
    out.insert(out.end(), loop.begin() + static_cast<std::ptrdiff_t>(i),
               loop.begin() + static_cast<std::ptrdiff_t>(n - 1));
    first_part = out.size();
    out.insert(out.end(), loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(i + 1));
  }
  // The part lying above hi moves down: the points from i on when the loop rises, those before i
  // when it falls.
  const std::size_t from = shift_first_part ? 0 : first_part;
  const std::size_t to = shift_first_part ? first_part : out.size();
  for (std::size_t j = from; j < to; ++j) coordinate(out[j], axis) -= period;
  loop = std::move(out);
}

void align_loop_period(const std::vector<BoundaryPoint>& a, std::vector<BoundaryPoint>& b,
                       ParamAxis axis) {
  if (b.empty()) return;
  using lv::core::kInf;
  double alo = kInf, ahi = -kInf;
  for (const auto& p : a) {
    const double c = coordinate(p, axis);
    if (std::isnan(c)) continue;
    alo = std::min(alo, c);
    ahi = std::max(ahi, c);
  }
  int best_k = 0;
  double best_span = 0.0;
  for (int k = -4; k <= 4; ++k) {
    double lo = alo, hi = ahi;
    for (const auto& p : b) {
      const double c = coordinate(p, axis) + k * kAnglePeriod;
      if (std::isnan(c)) continue;
      lo = std::min(lo, c);
      hi = std::max(hi, c);
    }
    const double span = hi - lo;
    // The first k seeds the best span. With a over 0 to 1 and b over 12.6 to 13, k = -2 wins with
    // a span of 1.
    if (k == -4 || span < best_span) {
      best_k = k;
      best_span = span;
    }
  }
  for (auto& p : b) coordinate(p, axis) += best_k * kAnglePeriod;
}

std::optional<double> loop_direction_sign(const std::vector<BoundaryPoint>& points,
                                          ParamAxis axis) {
  if (points.empty()) return std::nullopt;
  // Equal ends, or a NaN at either end, give +1.
  return coordinate(points.front(), axis) > coordinate(points.back(), axis) ? -1.0 : 1.0;
}

}  // namespace lv::meshing
