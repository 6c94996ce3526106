#pragma once
// Re-seating the ends of parameter-domain curves at the surface parameters of
// new end points, after an edge curve was cut or its vertices moved.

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

}  // namespace lv::geometry
