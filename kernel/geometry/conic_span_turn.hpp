#pragma once
// How far the tangent of a quadratic NURBS (a conic arc in each knot
// interval) can turn over a span, from the span's own control polygon: no
// derivative is evaluated.

#include <array>
#include <optional>

#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// The homogeneous control points of the rational quadratic Bezier arc that
// a degree-2 curve is over [t0, t1], a span inside one knot interval: the
// blossoms (t0, t0), (t0, t1) and (t1, t1) of the interval's three control
// points (weights as they come out, positive). None for other degrees, an
// empty or reversed span, one across a knot, or an interval whose weights
// are not all positive.
[[nodiscard]] std::optional<std::array<core::Vector4, 3>> quadratic_span_polygon(const NurbsCurve& curve, double t0,
                                                                                double t1);

// The cosine of an upper bound on the angle between any two tangents of the
// curve over [t0, t1], for a degree-2 curve whose span lies inside one knot
// interval with positive weights there: the span is the rational quadratic
// Bezier arc over the blossoms (t0, t0), (t0, t1) and (t1, t1) of the
// interval's three control points, whose tangents are positive combinations
// of its two polygon legs and run from the first to the second, so they turn
// through the angle between the legs and no more. The cosine is that angle's,
// read to a few units in the last place of the legs' directions (no arc
// cosine is taken: a caller compares it with the cosine of its limit). None
// for other degrees, spans across a knot, weights that are not positive, or
// a polygon whose legs are too short against its points' size to be read.
[[nodiscard]] std::optional<double> conic_span_turn_cosine(const NurbsCurve& curve, double t0, double t1);

}  // namespace lv::geometry
