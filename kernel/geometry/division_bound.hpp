#pragma once
// Bounds above the lengths of the lists the adaptive surface division
// (surface_division.hpp) gives for a B-spline net, read from the net's
// control points instead of from dense evaluation. A caller that needs only
// whether the division's grid stays within a size (the meshing test) can
// stop the division as soon as the bound from its lists so far settles that.
//
// Why a bound holds. A cell with sides h_u, h_v is tested at one interior
// point q at the ratios (ru, rv) in [0.4, 0.6] of its sides, against the
// bilinear point of its corners, and marks a direction only where that
// deviation passes the tolerance. The deviation is at most (h_u^2 Muu +
// h_v^2 Mvv) / 8 for bounds Muu, Mvv above the second partials, so small
// enough cells mark nothing. A deviating cell halves u unless its v extent
// passes twice its u extent, and with Gu above |S_u| and gv below |S_v| the
// u extent is at most h_u Gu + 0.2 C + h_v^2 Mvv / 4 and the v extent at
// least C - h_u h_v Muv / 2, for C >= h_v (gv - h_v Mvv / 4) the mean of the
// cell's two chords along v: a cell thin in u against a v side that is
// short on the surface's curvature halves only v. Which lengths can be
// halved thus follows from the lengths alone: from the lengths the lists of
// a pass hold, the reachable lengths are closed under "a length halves where
// some reachable length across lets it", and an interval becomes at most
// 2^(deepest reachable level - its level) intervals. Early passes, whose
// cells still span much of the surface's curvature, settle nothing; the
// bound settles once the cells are small on it.
//
// The constants come from the net cut into Bezier patches at its knots and
// a few pieces of the box: a patch lies in the hull of its control points,
// its partials are patches over their differences, and |S_u| is at least
// the least projection of those differences on their mean direction. A
// knot standing degree times inside the domain leaves the net continuous
// only: the partial along the direction may jump there (other systems write
// smooth surfaces as chains of Bezier patches, whose jumps are rounding),
// and the jumps, bounded from the differences on either side, enter the
// deviation and the extents linearly. Nets with a knot standing more often
// inside the domain, unclamped knots, rational nets with unequal weights,
// and boxes outside the domain get no bound.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_surface.hpp"

namespace lv::geometry {

// Bounds above the lengths (values, ends included) of a division's lists.
struct DivisionBound {
  std::uint64_t us = 0;
  std::uint64_t vs = 0;
  friend bool operator==(const DivisionBound&, const DivisionBound&) = default;
};

// What the bound reads of a net over one parameter box at one tolerance:
// bounds above |S_u|, |S_v| (big_*) and the second partials (uu, uv, vv),
// below |S_u|, |S_v| (small_*), above the rounding of a computed point, and
// the box's sides.
struct NetDivisionConstants {
  double big_u = 0.0;
  double big_v = 0.0;
  double small_u = 0.0;
  double small_v = 0.0;
  double uu = 0.0;
  double uv = 0.0;
  double vv = 0.0;
  double rounding = 0.0;
  double tol = 0.0;
  double length_u = 0.0;
  double length_v = 0.0;
  // The largest magnitude of the box's parameters in each direction.
  double reach_u = 0.0;
  double reach_v = 0.0;
  // Bounds above the sums of the jumps of S_u at the knots standing p times
  // inside the box, and of S_v at those standing q times (zero without such
  // knots).
  double jump_u = 0.0;
  double jump_v = 0.0;
};

// The constants of a net over the box `range` at tolerance `tol`; none where
// the net gets no bound (see above).
[[nodiscard]] std::optional<NetDivisionConstants> net_division_constants(
    const BsplineSurface<core::Point3>& s, std::pair<std::pair<double, double>, std::pair<double, double>> range,
    double tol);
[[nodiscard]] std::optional<NetDivisionConstants> net_division_constants(
    const NurbsSurface& s, std::pair<std::pair<double, double>, std::pair<double, double>> range, double tol);

// Bounds above the lengths of the lists the division ends with, from lists
// it holds at the start of a pass (each the box's ends with halvings
// between); none where the lists' intervals are not halvings of the box's
// sides to within rounding, or the reachable halvings run past what the
// parameters' precision keeps apart.
[[nodiscard]] std::optional<DivisionBound> division_bound_from(const NetDivisionConstants& c,
                                                               std::span<const double> us, std::span<const double> vs);

}  // namespace lv::geometry
