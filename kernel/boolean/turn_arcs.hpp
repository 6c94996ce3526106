#pragma once

// Arcs of a closed curve read by its angle (a circle or an ellipse about its
// centre): the crossings of its faces' boundaries kept one to each angle,
// and the arcs between neighbouring crossings that lie inside both faces.

#include <algorithm>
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

}  // namespace lv::boolean
