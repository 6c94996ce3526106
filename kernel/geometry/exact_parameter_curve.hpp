#pragma once
// Exact parameter curves of edge curves lying on surfaces: when a straight or
// B-spline edge runs along a straight segment of a surface's parameter
// domain, the ParameterCurve made of that segment and a copy of the surface.
// Nothing means "not recognised here", never an error; the domain projection
// decides what follows.

#include <cstddef>
#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// The segment from p0 to p1 on planes, bilinear parallelograms (B-spline or
// NURBS), extruded NURBS surfaces along the extrusion, and surfaces of
// revolution (sampled test, then the boundaries of the NURBS net).
[[nodiscard]] std::optional<ParameterCurve> line_to_parameter_curve(core::Point3 p0, core::Point3 p1,
                                                                    const Surface& surface);

// A B-spline edge along a boundary curve of a B-spline or NURBS surface's net
// (all of it or a part), or on a surface of revolution (boundaries of the
// NURBS net, then five samples).
[[nodiscard]] std::optional<ParameterCurve> bspline_curve_to_parameter_curve(const BsplineCurve<core::Point3>& curve,
                                                                             const Surface& surface);

// A NURBS edge along a boundary curve of a NURBS surface's net, or on a
// surface of revolution (boundaries of the NURBS net, then five samples).
// Answers on surfaces of revolution, absences included, are kept in a
// bounded per-thread cache keyed by the content of the curve and surface.
[[nodiscard]] std::optional<ParameterCurve> nurbs_parameter_curve(const NurbsCurve& curve, const Surface& surface);

// The segment of a NURBS net's boundary along which a B-spline or NURBS
// curve runs (bspline_curve_to_parameter_curve's or nurbs_parameter_curve's
// rule on a NURBS surface), or none on any other surface or curve kind. The
// import makes every net rational and keeps the edges between two patches,
// and a loft's sections and seams, as curves on the nets' boundaries: their
// points' parameters are the segment's.
[[nodiscard]] std::optional<ParameterCurve> net_boundary_segment(const Curve& curve, const Surface& surface);

// The parameters on such a segment (its Line2D, from the parameters of the
// curve's front to those of its back) at parameter t of the curve's range
// [t0, t1]: t itself along the boundary where the segment spans the curve's
// own range (a part cut from a boundary keeps its parameters); NaN for a
// segment along neither axis or an empty range.
[[nodiscard]] core::Point2 net_boundary_segment_point(const Line2D& segment, double t0, double t1, double t);

// Whether a B-spline edge is the B-spline profile of a surface of
// revolution turned about its axis (a seam): the same knots, the edge's
// control points and the profile's each in one plane through the axis, and
// every one of the edge's as high along the axis as the profile's and as
// far across it, on the same side (the side of the first one off the
// axis), within 1e-9 of the profile's size. The edge's parameter is then the
// profile's at each of its points. A pass over the control points, without
// a search.
[[nodiscard]] bool turned_profile(const BsplineCurve<core::Point3>& curve, const RevolutionSurface& surface);

// The calling thread's cache: its number of entries, and emptying it.
[[nodiscard]] std::size_t nurbs_parameter_curve_cache_size();
void nurbs_parameter_curve_cache_clear();

}  // namespace lv::geometry
