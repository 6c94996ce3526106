#pragma once
// Evaluation of the STEP reader's converted curves: parameter range, end
// points, the point and the first and second derivatives at a parameter.
// A surface curve evaluates as the first curve down its chain of held 3D
// curves that is not itself a surface curve.
//
// Nothing here reports an error: degenerate data gives defined values (an
// empty polyline is the origin, equal end knots make a spline constant).
// Broken invariants the reader never produces (an empty knot vector, a
// derivative order above 2) stop the running operation with a KernelFault.

#include <cstddef>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

// The highest derivative order the converted curves and surfaces serve: the
// second derivative of an intersection curve needs its leader's third.
inline constexpr std::size_t kMaxStepDerivativeOrder = 3;

// The curve a surface curve chain ends in (the curve itself for any other
// kind); followed in a loop, so a long chain does not deepen the stack.
[[nodiscard]] const step_geometry::Curve& surface_curve_target(const step_geometry::Curve& curve);

// Both bounds are included for every kind.
[[nodiscard]] geometry::ParameterRange curve_range_bounds(const step_geometry::Curve& curve);
// The range as two numbers; an end that is not included stops with
// "Parameter range is unbounded.".
[[nodiscard]] std::pair<double, double> curve_parameter_range_in_step(const step_geometry::Curve& curve);

[[nodiscard]] core::Point3 curve_front_in_step(const step_geometry::Curve& curve);
[[nodiscard]] core::Point3 curve_back_in_step(const step_geometry::Curve& curve);

[[nodiscard]] core::Point3 curve_subs_in_step(const step_geometry::Curve& curve, double t);
[[nodiscard]] core::Vector3 curve_der_in_step(const step_geometry::Curve& curve, double t);
[[nodiscard]] core::Vector3 curve_der2_in_step(const step_geometry::Curve& curve, double t);

// Entries 0 .. n (n <= 3) at t, the point first. An intersection curve
// serves one order less than its leader.
[[nodiscard]] geometry::CurveDerivatives<core::Vector3> curve_derivatives_n(const step_geometry::Curve& curve,
                                                                           std::size_t n, double t);

}  // namespace lv::io
