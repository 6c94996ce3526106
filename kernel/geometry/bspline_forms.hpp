#pragma once
// Exact lowest-degree B-spline forms of straight edges and flat faces, which
// keep the segment's and the plane's own parametrisation, and the other
// B-spline forms the kernel builds of its own making: a revolved segment as
// a NURBS surface and the fillet engine's circular arc through three points,
// and the test whether a loft's side between two arc sections is a band of
// revolution.

#include <optional>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/arc_frame.hpp"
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

// A loft end section that is an arc given by three points in the section's
// own coordinates, carried into space by its placement.
struct PlacedThreePointArc {
  core::Point3 start;
  core::Point3 through;
  core::Point3 end;
  core::Matrix4 placement = core::Matrix4::identity();
};

// The circles of the two placed end arcs of a loft whose side between them
// is a band of revolution about `first.center` along `first.normal`.
struct RevolvedLoftSide {
  ArcFrame first;
  ArcFrame second;
};

// The loft's side between two arc end sections as a revolution, or nothing
// when the loft must build it by its general construction. The tests, in
// this order: both placed arcs have a circle; their unit axes and their unit
// start directions each have a dot product of at least 1 - 1e-12; the first
// arc's sweep is below 2 pi - 1e-9 and within 1e-9 of the second's; with
// tol = 1e-9 * scale, the centres' offset is at most tol across the first
// axis and more than tol along it. A NaN anywhere fails a test.
[[nodiscard]] std::optional<RevolvedLoftSide> loft_ends_revolvable(const PlacedThreePointArc& first,
                                                                   const PlacedThreePointArc& second, double scale);

}  // namespace lv::geometry
