#pragma once
// Accumulates consecutive curves into one curve, joining them in the order
// given.

#include <optional>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/degree_elevation.hpp"

namespace lv::geometry {

// Empty until the first push, then holding the join of every curve pushed.
template <ControlPoint P>
struct CurveCollector {
  std::optional<BsplineCurve<P>> curve;
};

// An empty collector takes a copy of the curve; otherwise the held curve is
// replaced by its join with the curve. Curves that do not meet stop the
// operation with the join error's text.
template <ControlPoint P>
void curve_collector_push(CurveCollector<P>& collector, const BsplineCurve<P>& curve) {
  if (!collector.curve) {
    collector.curve = curve;
    return;
  }
  auto joined = bspline_curve_join(*collector.curve, curve);
  if (!joined) throw core::KernelFault(to_string<P>(joined.error()));
  collector.curve = std::move(*joined);
}

// The held curve; an empty collector is an internal fault.
template <ControlPoint P>
[[nodiscard]] BsplineCurve<P> curve_collectors_into_curves(CurveCollector<P>&& collector) {
  if (!collector.curve) throw core::KernelFault("This curve collector is singleton.");
  BsplineCurve<P> curve = std::move(*collector.curve);
  collector.curve.reset();
  return curve;
}

// Unwraps each collector in order; the first empty one stops the operation.
template <ControlPoint P>
[[nodiscard]] std::vector<BsplineCurve<P>> curve_collectors_into_curves(
    std::vector<CurveCollector<P>>&& collectors) {
  std::vector<BsplineCurve<P>> curves;
  curves.reserve(collectors.size());
  for (auto& c : collectors) curves.push_back(curve_collectors_into_curves(std::move(c)));
  return curves;
}

}  // namespace lv::geometry
