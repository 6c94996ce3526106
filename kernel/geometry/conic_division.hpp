#pragma once
// Parameter divisions of the unit conics (circle, hyperbola, parabola), of a
// torus's parameter rectangle, and of conics placed by a transform: the
// transform scales the tolerance, the unit conic is divided by the rule of
// its kind, and the points are carried back through the transform.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// Whole steps of one uniform angular list (so at most 262,145 segments). A
// legal full turn needs at most about 2,200 segments (tolerance 1e-6 on the
// unit circle); the cap only keeps absurd ranges or radii from exhausting
// memory.
inline constexpr std::size_t kMaxAngularSteps = 262144;

// The unit circle (cos t, sin t, 0) over [t0, t1], divided uniformly with
// steps of 2 acos(1 - min(tol, 0.8)); the last parameter is exactly t1. A
// reversed or empty range gives the two ends. Refuses tol below 1e-6
// (exponent form of the bound).
[[nodiscard]] Division<core::Point3> circle_parameter_division(std::pair<double, double> range, double tol);

// The number of segments circle_parameter_division gives a sweep (radians)
// of the unit circle with tolerance tol (not checked here): one more than
// the whole steps of 2 acos(1 - min(tol, 0.8)) in it, at most
// kMaxAngularSteps + 1.
[[nodiscard]] std::uint64_t circle_division_steps(double sweep, double tol);

// The division of a rational quadratic curve over [t0, t1] where each of its
// knot spans there is an arc of a circle, by the arcs' closed form: each
// span's piece divided into equal angles, as many as circle_division_steps
// gives the piece's sweep with tol / radius and at least enough that none
// turns by more than max_turn; each angle's parameter and point are read
// from the span's conic form (the point the curve's own there, to rounding). The first and
// last parameters are t0 and t1. None where a span is no such arc (within a
// thousandth of tol), where the segments would pass kCurveSplitBudget (the
// adaptive division's own cap), where [t0, t1] is empty or leaves the
// knots, or where the curve is of another degree. Refuses tol below 1e-6 (plain decimals,
// as the adaptive division of edges).
[[nodiscard]] std::optional<Division<core::Point3>> rational_circle_division(const NurbsCurve& curve, double t0,
                                                                             double t1, double tol, double max_turn);

// The unit hyperbola (cosh t, sinh t) and unit parabola (t², 2t) divided
// adaptively, in space (z = 0) and in the plane.
[[nodiscard]] Division<core::Point3> hyperbola_parameter_division(std::pair<double, double> range, double tol);
[[nodiscard]] Division<core::Point3> parabola_parameter_division(std::pair<double, double> range, double tol);
[[nodiscard]] Division<core::Point2> hyperbola_parameter_division_2d(std::pair<double, double> range, double tol);
[[nodiscard]] Division<core::Point2> parabola_parameter_division_2d(std::pair<double, double> range, double tol);

// The u and v parameter lists of a torus (large radius R, small radius r):
// circle divisions with tol / (R + r) and tol / r. Converted tolerances
// below 1e-6 (large tori) are raised to 1e-6, so that any torus the
// tolerance itself admits can be divided.
[[nodiscard]] std::pair<std::vector<double>, std::vector<double>> torus_parameter_division(
    std::pair<double, double> u_range, std::pair<double, double> v_range, double large_radius, double small_radius,
    double tol);

// A parameter-space conic over [t0, t1]: the tolerance divided by the
// transform's scale (refused below 1e-6 in decimal form, "transform matrix
// must be invertible!" for a singular transform), the unit conic divided,
// its points mapped by the affine part; parameters increase from t0 to t1
// whatever the orientation.
[[nodiscard]] Division<core::Point2> conic2d_parameter_division(const Conic2D& conic, double t0, double t1,
                                                                double tol);

// The same for a conic in space under a 4 x 4 transform (projective divide).
[[nodiscard]] Division<core::Point3> conic_parameter_division(const Processor<TrimmedCurve<UnitConic>>& conic,
                                                              double t0, double t1, double tol);

}  // namespace lv::geometry
