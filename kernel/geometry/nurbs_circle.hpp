#pragma once
// Exact rational forms of the unit circle and of its arcs: centre at the
// origin, radius 1, in the xy-plane, angles in radians from +x towards +y.
// Callers place the results with a transform. Also the arcs of any conic
// given by its centre and two axis vectors (circles and ellipses in space).

#include <cstddef>

#include "kernel/core/vector.hpp"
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

// The arc p(phi) = centre + cos(phi) a1 + sin(phi) a2 from phi = alpha to
// phi = beta as an exact degree-2 rational curve: a circle arc when a1 and a2
// are perpendicular and of equal length, an ellipse arc otherwise. One
// segment per started quarter turn of |beta - alpha| (at least one), each
// turning by the same angle; the parameter runs from 0 to the number of
// segments, one unit per segment (double interior knots), and the curve runs
// backwards about the axes when beta < alpha. Middle control points carry the
// weight cos of half the segment's turn. A span that is not finite or of more
// than kMaxArcSegments quarter turns is an internal fault (a NaN span gives
// one segment).
[[nodiscard]] NurbsCurve conic_arc_nurbs(core::Point3 centre, core::Vector3 a1, core::Vector3 a2, double alpha,
                                         double beta);

// The arc of the unit hyperbola (cosh s, sinh s, 0) or of the unit parabola
// (s^2, 2 s, 0) from s = s0 to s = s1 over [0, 1] as an exact degree-2
// rational curve (s1 < s0 runs it backwards). The parabola is one polynomial
// segment; the hyperbola one segment per started `segment_span` of
// |s1 - s0| (one unit unless given; infinity gives one segment, smooth in
// its parameter throughout), each of equal span, its middle weight cosh of
// half that span. A span that is not finite, a segment span that is not
// positive, or a hyperbola of more than kMaxArcSegments segments, is an
// internal fault.
[[nodiscard]] NurbsCurve nurbs_open_conic_arc(bool hyperbola, double s0, double s1, double segment_span = 1.0);

}  // namespace lv::geometry
