#pragma once
// T-spline surfaces as cubic B-spline surfaces for formats and algorithms
// that know only tensor-product surfaces: the T-spline is sampled at the 7 x 7
// Greville parameters of the clamped uniform cubic knot vector with four
// spans over the unit square, and the B-spline surface interpolating those
// samples is built row by row, then column by column.

#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/interpolation.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/tmesh.hpp"

namespace lv::geometry {

// The averages (k[j+1] + k[j+2] + k[j+3]) / 3 for j = 0 .. L - 5 of a knot
// vector of length L (empty below 5 knots).
[[nodiscard]] std::vector<double> greville_abscissae_cubic(const KnotVec& knots);

// The bicubic B-spline surface (7 x 7 control points, knots (0, 0, 0, 0, 0.25,
// 0.5, 0.75, 1, 1, 1, 1) both ways) agreeing with the T-spline at the
// Greville points of the unit square. A failed interpolation stops the
// operation with "V-direction interpolation failed: <error>" or the
// U-direction text; samples outside every blending function are NaN and
// spread into the control points without failure.
[[nodiscard]] BsplineSurface<core::Point3> tspline_surface_to_bspline(const Tmesh& mesh);

}  // namespace lv::geometry
