#pragma once
// Where a NURBS curve C and a fillet curve F, shifted by an offset T, come
// closest or meet: a grid presearch for the closest parameter pair, a Newton
// refinement to the common perpendicular of the two curves, and the
// intersection built on both. The fillet engine finds the crossings of a new
// blend boundary with existing edge curves this way.

#include <cstddef>
#include <expected>
#include <optional>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/fillet_curve.hpp"

namespace lv::fillet {

// A parameter box: C's range, then F's.
struct CurvePairBox {
  std::pair<double, double> t_range;
  std::pair<double, double> s_range;
};

// The pair (t_i, s_j) of the (n + 1) x (n + 1) grid over the box (t_i =
// (i / n) t_hi + (1 - i / n) t_lo, likewise s_j) that minimises
// |T - (C(t_i) - F(s_j))|^2: i outer, j inner, only a strictly smaller value
// replaces the best, so ties keep the first pair and NaN never wins; (0, 0)
// when no value is a number. n must be at least 1.
[[nodiscard]] std::pair<double, double> curve_pair_presearch_in_fillet(const NurbsCurve& c, const FilletCurve& f,
                                                                      core::Vector3 offset, const CurvePairBox& box,
                                                                      std::size_t divisions);

// The Newton iterate: t on C, s on F, and w, the multiple of the common
// normal N = F'(s) x C'(t) that closes the chord.
struct CurvePairIterate {
  double t = 0.0;
  double s = 0.0;
  double w = 0.0;
  friend bool operator==(const CurvePairIterate&, const CurvePairIterate&) = default;
};

enum class CommonPerpendicularFailure {
  // The Jacobian determinant was exactly zero (a zero or parallel tangent).
  Singular,
  // 101 steps without settling.
  NotConverged,
};

// Newton steps on G = C(t) - F(s) - T + w N = 0 from the caller's iterate
// (w starting at 0). Crossing curves end with w = 0 and C(t) = F(s) + T;
// passing curves at the common perpendicular, where the gap is |w| |N|. A
// step of at most 1e-6 in t, s and w converges: the result is the new
// iterate while the caller's still holds the one before it; every unsettled
// iterate is written back, so after a failure it holds the last one.
[[nodiscard]] std::expected<CurvePairIterate, CommonPerpendicularFailure> curve_pair_common_perpendicular_in_fillet(
    const NurbsCurve& c, const FilletCurve& f, core::Vector3 offset, CurvePairIterate& iterate);

// The crossing of A and B: the presearch with 50 divisions of both ranges,
// the refinement from its pair, and the pair (t on A, s on B) when the two
// points lie less than 1e-4 apart; none otherwise.
[[nodiscard]] std::optional<std::pair<double, double>> curve_pair_intersection_in_fillet(const NurbsCurve& a,
                                                                                       const FilletCurve& b);

}  // namespace lv::fillet
