#pragma once
// Global interpolation of B-spline curves: the curve over a given knot vector
// that passes through given points at given parameters (one collocation
// system, solved once per component), and the cubic (or lower) curve through
// a list of points at chord-length parameters with averaged knots.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/dense_solve.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// The B-spline curve over `knots` whose point at each t_i is P_i; its degree
// is knots - pairs - 1 and every component (a homogeneous weight included) is
// interpolated alike. TooShortKnotVector when there are no more knots than
// pairs (before any basis is evaluated), the basis evaluation's error for a
// bad parameter, GaussianEliminationFailure for a singular system, and the
// construction checks of every B-spline curve (EmptyControlPoints without
// pairs, ZeroRange).
[[nodiscard]] std::expected<BsplineCurve<core::Point3>, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Point3>> pairs);
[[nodiscard]] std::expected<NurbsCurve, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Vector4>> pairs);

// The collocation rows of an interpolation: the knots and parameters they
// were found for, and each parameter's basis values. A fit whose later
// system stands on the same knots and parameters (a parameter-space curve
// fitted at its edge's own fitted points) takes them instead of evaluating
// the basis again.
struct InterpolationRows {
  std::vector<double> knots;
  std::vector<double> parameters;
  std::vector<BasisValues> rows;
  // The elimination's steps where the rows made a banded system.
  BandedSteps solve;
};

// Whether the parameters `known` (an InterpolationRows' own) are those of
// the pairs, bit for bit.
[[nodiscard]] bool same_parameters(std::span<const double> known,
                                   std::span<const std::pair<double, core::Point3>> pairs) noexcept;

// bspline_curve_interpolate with the rows `known` where its knots and
// parameters are these, bit for bit (found afresh otherwise), and the rows
// used kept in `kept` when it is given.
[[nodiscard]] std::expected<BsplineCurve<core::Point3>, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Point3>> pairs, const InterpolationRows* known,
    InterpolationRows* kept);

// The inner knots of an interpolation at the given increasing parameters:
// for l = 1 .. n - degree - 1 the mean (t_l + ... + t_{l+degree-1}) / degree,
// summed left to right. Empty for degree 0 or when there are too few
// parameters.
[[nodiscard]] std::vector<double> averaged_inner_knots(std::span<const double> parameters, std::size_t degree);

// Chord-length parameters of a point list: 0, then each step the chord over
// the total length; none for an empty list, for a total length that is zero
// or not finite, and a single 0 for a single point.
[[nodiscard]] std::optional<std::vector<double>> chord_length_parameters(std::span<const core::Point3> points);

// The degree of the local curves whose lengths arc_length_parameters takes,
// and the passes it makes.
inline constexpr std::size_t kArcLengthDegree = 5;
inline constexpr std::size_t kArcLengthPasses = 2;
// A step's length along its local curve is taken only up to this multiple
// of its length in the pass before (the chord at first): a half turn
// between two points is pi/2 times its chord.
inline constexpr double kArcLengthMostStretch = 2.0;

// The lengths along a curve through the points, in order, from 0 at the
// first. Each step is the length of the polynomial curve of degree
// kArcLengthDegree through the points about it (centred on the step where
// the list reaches, of lower degree for fewer points), at nodes spaced by
// the steps' lengths found so far: the chords first, then the lengths of
// the pass before. The curve through chord-spaced nodes strays O(h^4) from
// the points' smooth curve and its length O(h^5) in a step h long (the
// chord itself O(h^3)); each pass at better nodes gains up to two orders,
// to the local curve's own O(h^(kArcLengthDegree + 2)). An interpolation at
// chord lengths converges as h^4 whatever its degree; at these lengths up
// to its own order. A step whose local curve comes out longer than
// kArcLengthMostStretch times the step it had keeps that step. Chords
// alone for two points. None for an empty list,
// repeated points or a length that is not finite.
[[nodiscard]] std::optional<std::vector<double>> arc_length_parameters(std::span<const core::Point3> points);

// What arc_length_parameters found its steps' lengths from: the points, the
// local curves' stencil and each pass's steps (the chords first). A fit
// refined by points inserted between the ones it had asks the lengths again
// with the memo of the round before: a step whose local curve stands on the
// same points (bit for bit, in the same places about it) at the same nodes
// takes the length found then, as its computation would give it again.
// `reused` counts the steps' lengths taken so in the last call.
struct ArcLengthMemo {
  std::vector<core::Point3> points;
  std::size_t stencil = 0;
  std::array<std::vector<double>, kArcLengthPasses + 1> steps;
  std::size_t reused = 0;
};

// arc_length_parameters, reusing the memo's lengths where they stand and
// leaving it holding this call's (cleared where there are none).
[[nodiscard]] std::optional<std::vector<double>> arc_length_parameters(std::span<const core::Point3> points,
                                                                       ArcLengthMemo& memo);

// The curve of degree min(n - 1, 3) through the n points at their chord
// parameters, with degree + 1 zeros, the averaged inner knots and degree + 1
// ones, as a NURBS curve of weight 1. None when the points do not make one:
// an empty list, coincident or non-finite points (no chord parameters), or a
// failed solve.
[[nodiscard]] std::optional<NurbsCurve> interpolate_points_chord(std::span<const core::Point3> points);

}  // namespace lv::geometry
