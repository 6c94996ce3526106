#pragma once
// The exact point where a loop edge's curve crosses the surface of the other
// operand's face, near the end point of a new intersection curve: where that
// edge is to be split. A Newton search first; when it fails, the signed
// distance of the curve from the surface is sampled along the whole edge, a
// sign change bracketed and bisected.

#include <optional>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// Samples of the fallback (64 intervals), its bisection halvings, and the
// largest distance from the reference point it accepts.
inline constexpr int kCrossingSamples = 65;
inline constexpr int kCrossingHalvings = 60;
inline constexpr double kCrossingReach = 0.05;
// Newton steps of the crossing search.
inline constexpr std::size_t kCrossingSteps = 100;

struct ExactCrossing {
  core::Point3 point;
  // On the edge curve.
  double t = 0.0;
  // |N . E'(t)| / max(|E'(t)|, 1e-300): near 1 for a square crossing, near
  // 0 for a tangent one.
  double cosine = 0.0;
};

// The crossing of `edge_curve` with `surface` near `reference`, or none:
// the curve-surface Newton search from the reference point (100 steps),
// else sampled_crossing.
[[nodiscard]] std::optional<ExactCrossing> exact_crossing(const BooleanCurve& edge_curve,
                                                          const geometry::Surface& surface, core::Point3 reference);

// The fallback alone: the signed distance at 65 samples over the curve's
// range (warm-started surface searches), the sign change whose interval's
// midpoint lies nearest to the reference (the first among equals; a zero
// sample or a NaN counts as a change), 60 halvings, then the point accepted
// only on the surface (1e-6 per coordinate) and nearer to the reference
// than 0.05.
[[nodiscard]] std::optional<ExactCrossing> sampled_crossing(const BooleanCurve& edge_curve,
                                                            const geometry::Surface& surface, core::Point3 reference);

// |N . D| / max(|D|, 1e-300): 0 for a zero derivative.
[[nodiscard]] double crossing_cosine(core::Vector3 derivative, core::Vector3 normal);

}  // namespace lv::boolean
