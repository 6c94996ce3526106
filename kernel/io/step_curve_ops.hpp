#pragma once
// Curve reversal and the parameters of points on unit conics.
//
// Reversal exchanges the direction in which a curve's parameter runs, in
// place, keeping its point set and range: ends exchanged, lists reversed,
// a conic's orientation flag toggled, a spline's knots reflected within
// their range with the control points reversed.

#include <optional>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

// An intersection curve reverses its leader (down a chain of leaders); a
// surface curve its 3D curve and then the 2D curves of its items; a
// parameter curve its 2D curve. Surfaces are never touched.
void reverse_step_curve(step_geometry::Curve& curve);
void reverse_curve2d(geometry::Curve2D& curve);

// The angle of (x, y) on the unit circle, in [0, 2 pi); none within 1e-6 of
// the centre (or for a value that is not finite).
[[nodiscard]] std::optional<double> unit_circle_angle(double x, double y) noexcept;

// The parameter t of the foot point of (x, y) on the unit hyperbola
// (cosh t, sinh t): the real roots of the foot-point quartic in sinh t, the
// one whose right-branch point lies nearest (the earlier on a tie); none
// when the quartic has no real root or a value is not finite.
[[nodiscard]] std::optional<double> unit_hyperbola_parameter(double x, double y) noexcept;

// The parameter s of (x, y) on the unit parabola (s^2, 2s): y / 2, like the
// circle's angle taken without testing the distance from the curve; none
// for a value that is not finite.
[[nodiscard]] std::optional<double> unit_parabola_parameter(double x, double y) noexcept;

}  // namespace lv::io
