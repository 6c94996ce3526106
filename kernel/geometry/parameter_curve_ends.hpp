#pragma once
// Re-seating the ends of parameter-domain curves at the surface parameters of
// new end points, after an edge curve was cut or its vertices moved, and
// edge curves of every kind brought to new end points.

#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// Moves the first and last defining points of the 2D curve to the surface
// parameters of `start` and `end` (searched from the current ends, budget
// 100). When either search fails the curve is left exactly as it was. A
// conic keeps its shape.
void parameter_curve_snap_ends(ParameterCurve& curve, core::Point3 start, core::Point3 end);

// A parameter curve is re-seated; an intersection curve re-seats its leader
// (recursively) and then each present boundary with the same points; lines
// and B-spline and NURBS curves are left alone.
void curve_snap_parameter_ends(Curve& curve, core::Point3 start, core::Point3 end);

// The curve with its ends brought to `start` and `end`: a line between
// them; every other kind first cut at the foot of a point it runs past (a
// foot inside its range, in that end's half), then, for a B-spline or NURBS
// curve, the poles that carry each end moved by the rest of that end's
// offset (a clamped end's own pole, which the curve passes through; every
// pole whose basis function reaches an unclamped end), so that the curve
// moves by no more than that offset anywhere, and only over the spans
// those poles reach; an intersection curve with its leader brought so and
// its boundaries re-seated (between its ends it stays where its surfaces
// meet: brought to a point off them it runs there in a spike within its
// ends' snap, so callers bring it only to points on both); a parameter
// curve re-seated (its ends then the feet of the points on its surface).
// None where the two ends' poles are shared (an unclamped curve of few
// poles), a weight is not positive, or the ends do not come nearer the
// points.
[[nodiscard]] std::optional<Curve> curve_with_ends(const Curve& curve, core::Point3 start, core::Point3 end);

}  // namespace lv::geometry
