#pragma once
// Splines of a file cut to the range their knots define. A file's B-spline
// lives on knot p .. knot n (degree p, n control points); files write
// periodic splines with unclamped end knots, whose basis functions do not
// sum to one outside that range. The kernel's rational curves and surfaces
// are defined over their whole knot span, and its splines are clamped as
// the kernel makes them: a closed side read unclamped (a non-rational one
// as OCCT writes it back) came apart where the import cuts it at its seam.
// So every spline, rational or not, is cut at both ends of its range, in
// each direction of a surface, before it is handed over: the same shape
// over the same parameters, now clamped. Clamped splines are left as they
// are.

#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::io {

// Whether the first and the last p + 1 knots each agree within the knot
// tolerance (and the vector is long enough to have a range at all).
[[nodiscard]] bool spline_ends_clamped(const geometry::KnotVec& knots, std::size_t degree) noexcept;

// The curve over knot p .. knot n only; unchanged when already clamped or
// when its range is empty.
void clamp_to_spline_range(geometry::NurbsCurve& curve);
void clamp_to_spline_range(geometry::NurbsCurve2D& curve);
void clamp_to_spline_range(geometry::BsplineCurve<core::Point3>& curve);
void clamp_to_spline_range(geometry::BsplineCurve<core::Point2>& curve);
// Both directions of the net, each as its rows or columns are curves.
void clamp_to_spline_range(geometry::NurbsSurface& surface);
void clamp_to_spline_range(geometry::BsplineSurface<core::Point3>& surface);

}  // namespace lv::io
