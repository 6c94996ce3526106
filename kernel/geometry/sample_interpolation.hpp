#pragma once
// Exact interpolants through sampled points: a B-spline curve of degree up to
// 3 through points at given parameters, and a bicubic B-spline surface
// through a grid of points over two parameter lists whose break flags become
// triple knots (a crease). Failures are message texts.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace lv::geometry {

// A parameter of a surface interpolation list; a flagged value is a break
// (never the first or the last).
struct FlaggedParameter {
  double value = 0.0;
  bool is_break = false;
};

// The LU factors of a cubic interpolation matrix with partial pivoting: the
// unit lower factor below the diagonal, the upper factor on and above it
// (row-major n x n), and the row permutation.
struct CubicInterpolationSystem {
  KnotVec knots;
  std::vector<double> lu;
  std::vector<std::size_t> permutation;
  std::size_t n = 0;
  // Per row, the first column of the lower factor and the last column of the
  // upper factor that can be non-zero, so that solves skip the zeros.
  std::vector<std::size_t> lower_first;
  std::vector<std::size_t> upper_last;
};

// Pivots below this magnitude make the matrix singular.
inline constexpr double kInterpolationPivotFloor = 1e-14;

// The curve of degree min(n - 1, 3) through points[k] at parameters[k]
// (two points: the segment over 0, 0, 1, 1 whatever the parameters), its
// knots the parameters' running averages; "curve fit failed: {}" with the
// geometry error's text otherwise (no point: EmptyControlPoints; a singular
// system: GaussianEliminationFailure).
[[nodiscard]] std::expected<BsplineCurve<core::Point3>, std::string> interpolate_curve(
    std::span<const double> parameters, std::span<const core::Point3> points);

// The checked constructor for inputs valid by construction (a failure is an
// internal fault).
[[nodiscard]] BsplineCurve<core::Point3> new_bspline_curve(KnotVec knots, std::vector<core::Point3> control_points);

// Per parameter, the degree-p basis values spread at their span offset over a
// zero row of knots - degree - 1 entries; the first basis error ends it.
[[nodiscard]] std::expected<std::vector<std::vector<double>>, GeometryError> basis_rows(
    std::span<const double> parameters, const KnotVec& knots, std::size_t degree);

// The cubic knot vector of a flagged parameter list (triple knots at the
// breaks) and the LU factors of its interpolation matrix; "offset fit: {}"
// for a basis error, "offset fit: singular interpolation matrix" for a pivot
// below 1e-14, and a message for lists the knots cannot be built from (no
// value, or fewer than four values between breaks).
[[nodiscard]] std::expected<CubicInterpolationSystem, std::string> factor_cubic_interpolation(
    std::span<const FlaggedParameter> parameters);

// The n coefficients for n right-hand points (all three coordinates at once).
[[nodiscard]] std::vector<core::Point3> solve_cubic_interpolation(const CubicInterpolationSystem& system,
                                                                  std::span<const core::Point3> values);

// The bicubic surface through grid[i][j] at (u[i], v[j]): columns along u
// solved first, then rows along v. Failures: the factoring messages, then the
// geometry error texts of the surface checks (EmptyControlPoints,
// TooShortKnotVector, ZeroRange, IrregularControlPoints), and a message for a
// grid whose shape does not match the lists.
[[nodiscard]] std::expected<BsplineSurface<core::Point3>, std::string> interpolate_surface(
    std::span<const FlaggedParameter> u, std::span<const FlaggedParameter> v,
    const std::vector<std::vector<core::Point3>>& grid);

}  // namespace lv::geometry
