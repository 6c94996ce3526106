#pragma once
// Exact rational forms of the unit circle and of its arcs: centre at the
// origin, radius 1, in the xy-plane, angles in radians from +x towards +y.
// Callers place the results with a transform.

#include <cstddef>

#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// Upper bound on the quarter-turn segments of one arc (a quarter of a million
// turns), so that an absurd angle cannot exhaust memory.
inline constexpr std::size_t kMaxArcSegments = std::size_t{1} << 20;

// The full circle over [0, 1], counter-clockwise from (1, 0, 0) back to it:
// degree 2, 12 knots, 9 control points.
[[nodiscard]] NurbsCurve nurbs_unit_circle();

// The arc from angle a0 to angle a1 over [0, 1], counter-clockwise when
// a1 > a0, in one degree-2 segment per started quarter turn. A single segment
// is refined by the knots 0.25, 0.5 and 0.75. Angles are not normalised; a
// non-finite span, or one of more than kMaxArcSegments quarter turns, is an
// internal fault (a NaN span gives one segment).
[[nodiscard]] NurbsCurve nurbs_circle_arc(double a0, double a1);

}  // namespace lv::geometry
