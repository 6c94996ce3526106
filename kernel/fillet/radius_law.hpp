#pragma once
// Radius laws: the map from a normalised spine parameter (0 at the start of
// the spine or chain, 1 at its end) to the fillet radius. A law is a shared
// callable; the laws the engine builds from its options are the constant
// one and the per-edge one of a chain, and a law is handed on by reference
// through a forwarding law.

#include <functional>
#include <span>
#include <vector>

namespace lv::fillet {

// The callable every law is held as. (The options' `RadiusLaw`, the tagged
// constant, variable or per-edge radius, is turned into one of these.)
using RadiusFunction = std::function<double(double)>;

// One radius, whatever the argument.
struct ConstantRadiusLaw {
  double value = 0.0;
  [[nodiscard]] double operator()(double) const noexcept { return value; }
};

// The radius of the chain edge on whose stretch t lies. `breakpoints` are the
// ascending normalised parameters where the chain passes from one edge to
// the next; `values` (borrowed, one per edge in chain order, never empty) the
// radii. t is clamped to [0, 1] (a NaN stays NaN and counts as the first
// stretch); a point exactly on a breakpoint belongs to the earlier edge; a
// stretch beyond the last value takes the last value. No values at all is an
// internal fault.
struct PerEdgeRadiusLaw {
  std::vector<double> breakpoints;
  std::span<const double> values;
  [[nodiscard]] double operator()(double t) const;
};

// The referenced law's value; the law must outlive the forwarding one.
struct ForwardingRadiusLaw {
  const RadiusFunction* law = nullptr;
  [[nodiscard]] double operator()(double t) const { return (*law)(t); }
};

}  // namespace lv::fillet
