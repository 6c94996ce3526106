#pragma once
// Evaluation, ranges, cutting and inversion of parameter-space curves.

#include <cstddef>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// The k-th derivative of the unit conic at s in its own plane (k = 0 the
// point): every conic, in the plane or in space, is evaluated from it.
[[nodiscard]] core::Vector2 unit_conic_der(UnitConic kind, std::size_t k, double s);

// The point at t (no clamping).
[[nodiscard]] core::Point2 curve2d_subs(const Curve2D& curve, double t);

// Entries 0 .. n of the derivatives at t (entry 0 the point); n <= 31, a
// larger order is a fault ("too long iterator").
[[nodiscard]] CurveDerivatives<core::Vector2> curve2d_ders(const Curve2D& curve, std::size_t n, double t);

// Both bounds included for every kind.
[[nodiscard]] ParameterRange curve2d_parameter_range(const Curve2D& curve);
[[nodiscard]] std::pair<double, double> curve2d_range_tuple(const Curve2D& curve);

// Reverses the direction of travel in place.
void curve2d_invert(Curve2D& curve);

// The curve keeps its part before t and the part after t is returned.
[[nodiscard]] Curve2D curve2d_cut(Curve2D& curve, double t);

}  // namespace lv::geometry
