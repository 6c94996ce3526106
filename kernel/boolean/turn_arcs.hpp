#pragma once

// Arcs of a closed curve read by its angle (a circle or an ellipse about its
// centre): the crossings of its faces' boundaries kept one to each angle,
// and the arcs between neighbouring crossings that lie inside both faces.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "kernel/core/numeric.hpp"

namespace lv::boolean {

inline constexpr double kWholeTurn = 2.0 * std::numbers::pi;

// An arc from angle `from` to `to` (to > from, across the turn where it
// passes 2 pi), between the crossings `first` and `last`.
struct TurnArc {
  double from;
  double to;
  std::size_t first = 0;
  std::size_t last = 0;
};

// The crossings (each with an `angle` in [0, 2 pi)) sorted by angle, those
// within `same` of the one before dropped; the last and the first are
// neighbours across the turn.
template <class Crossing>
std::vector<Crossing> one_crossing_to_each_angle(std::vector<Crossing> found, double same) {
  std::stable_sort(found.begin(), found.end(),
                   [](const Crossing& x, const Crossing& y) { return core::total_order_less(x.angle, y.angle); });
  std::vector<Crossing> out;
  for (const Crossing& c : found) {
    if (!out.empty() && c.angle - out.back().angle <= same) continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.front().angle + kWholeTurn - out.back().angle <= same) out.pop_back();
  return out;
}

// The arcs between the sorted crossings whose middle `inside` holds, each
// from one crossing to the next, across the turn after the last; neighbours
// both inside are one arc (the crossing between them only touched a
// boundary).
template <class Crossing, class Inside>
std::vector<TurnArc> arcs_inside(std::span<const Crossing> crossings, Inside inside) {
  std::vector<TurnArc> kept;
  for (std::size_t k = 0; k < crossings.size(); ++k) {
    const std::size_t next = k + 1 < crossings.size() ? k + 1 : 0;
    const double from = crossings[k].angle;
    const double to = next != 0 ? crossings[next].angle : crossings.front().angle + kWholeTurn;
    if (!inside((from + to) / 2.0)) continue;
    if (!kept.empty() && kept.back().to == from) {
      kept.back().to = to;
      kept.back().last = next;
    } else {
      kept.push_back({from, to, k, next});
    }
  }
  if (kept.size() > 1 && kept.front().from == crossings.front().angle &&
      kept.back().to == crossings.front().angle + kWholeTurn) {
    kept.front().from = kept.back().from;
    kept.front().first = kept.back().first;
    kept.front().to += kWholeTurn;
    kept.pop_back();
  }
  return kept;
}

// Where the chord from a to a + d (in the curve's plane, coordinates about
// its centre) crosses the circle of `radius` there: the foot of the centre
// on its line, then half the chord either way, so that a long segment's
// crossings keep the circle's own precision. `take(t, angle)` for each
// crossing within the segment (t in [0, 1] along it, angle in [0, 2 pi)),
// once where the line touches the circle.
template <class Take>
void chord_crossings_of_circle(double ax, double ay, double dx, double dy, double radius, Take take) {
  const double length2 = dx * dx + dy * dy;
  if (!(length2 > 0.0) || !std::isfinite(length2)) return;
  const double t0 = -(ax * dx + ay * dy) / length2;
  const double fx = ax + t0 * dx;
  const double fy = ay + t0 * dy;
  const double half2 = radius * radius - (fx * fx + fy * fy);
  if (!(half2 >= 0.0)) return;
  const double length = std::sqrt(length2);
  const double half = std::sqrt(half2);
  for (const double s : {-half, half}) {
    const double t = t0 + s / length;
    if (!(t >= 0.0 && t <= 1.0)) continue;
    const double angle = std::atan2(fy + s * dy / length, fx + s * dx / length);
    take(t, angle < 0.0 ? angle + kWholeTurn : angle);
    if (half == 0.0) break;
  }
}

}  // namespace lv::boolean
