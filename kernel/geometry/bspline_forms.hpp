#pragma once
// Exact lowest-degree B-spline forms of straight edges and flat faces, which
// keep the segment's and the plane's own parametrisation, and the other
// B-spline forms the kernel builds of its own making: a revolved segment as
// a NURBS surface and the fillet engine's circular arc through three points.

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// Degree 1, knots (0, 0, 1, 1), control points (start, end).
[[nodiscard]] BsplineCurve<core::Point3> line_to_bspline_curve(const Line& line);

// Degrees (1, 1), knots (0, 0, 1, 1) both ways, rows (o, q) and (p, p + q - o).
[[nodiscard]] BsplineSurface<core::Point3> bspline_surface_from_plane(const Plane& plane);

// The segment revolved once about (origin, unit axis) with the NURBS unit
// circle: u along the segment, v around the axis; every homogeneous control
// point then mapped by `transform`, and u and v exchanged when
// `orientation` is false.
[[nodiscard]] NurbsSurface revolved_segment_nurbs_surface(const Line& segment, core::Point3 origin,
                                                          core::Vector3 unit_axis, const core::Matrix4& transform,
                                                          bool orientation);

// The circular arc from E1 = (w1 P1, w1) through q to E2 = (w2 P2, w2):
// degree 2, rational, four spans (knots 0.25, 0.5, 0.75 inserted into one
// segment), the end weights kept. Collinear points give non-finite control
// points.
[[nodiscard]] NurbsCurve fillet_arc_bspline(core::Vector4 e1, core::Vector4 e2, core::Point3 q);

}  // namespace lv::geometry
