#pragma once
// Two services on NURBS surfaces (B-spline surfaces over homogeneous Vector4
// points) for blend-surface construction: the curve a surface maps a
// straight segment of its parameter plane to, and the removal of the doubled
// control columns that joining curves end to end leaves at inner knots.

#include <cstddef>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// The rational curve of degree N = p_u + p_v over [0, 1] (Bezier knots)
// interpolating the surface's homogeneous points at N + 1 evenly spaced
// points of the segment from `start` to `end`, both ends included. Exact
// while the segment stays in one knot span each way; its first and last
// control points are the homogeneous surface points at the ends. A surface
// of degree 0 both ways has no such curve (N = 0): an internal fault, as is
// a failed interpolation.
[[nodiscard]] NurbsCurve sample_surface_line_to_curve_in_fillet(const NurbsSurface& surface, core::Point2 start,
                                                                core::Point2 end);

// The indices i in [first, last), ascending, at which a new v knot value
// starts (knot i - 1 != knot i, exactly), its run of equal knots from i on is
// longer than `degree`, and in every row the points i - 1 and i agree within
// 1e-6 in all four components. A row too short for an index is a fault.
[[nodiscard]] std::vector<std::size_t> doubled_column_indices(const KnotVec& v_knots, std::size_t degree,
                                                              std::span<const std::vector<core::Vector4>> rows,
                                                              std::size_t first, std::size_t last);

// The surface without the v knot and the column at every doubled index among
// the inner ones (p_v + 1 .. row length - 1), all found before anything is
// removed: each removal lowers a full-multiplicity inner knot by one and
// keeps one of two equal columns, so the shape is unchanged. The result goes
// through the surface checks (no rows or an empty first row, u then v knots
// too short, u then v zero range, irregular rows); a failure is an internal
// fault carrying the error's text.
[[nodiscard]] NurbsSurface bspline_surface_remove_doubled_columns(NurbsSurface surface);

}  // namespace lv::geometry
