#pragma once
// Evaluation of the STEP reader's converted surfaces: the point, the partial
// derivatives up to the third order, the unit normal and the parameter
// domain of every kind.
//
// Processor kinds (sphere, cylinder, cone, torus, surface of revolution) are
// their entity mapped by the transform with the projective divide, their
// derivative vectors through its linear part (the kernel's processor rule),
// and u and v exchanged when the orientation flag is clear.

#include <cstddef>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

[[nodiscard]] core::Point3 step_surface_subs(const step_geometry::Surface& surface, double u, double v);

// d^(m+n) S / du^m dv^n at (u, v) for m + n <= 3; (0, 0) is the point as a
// vector. A higher order stops the operation with a KernelFault.
[[nodiscard]] core::Vector3 step_surface_der_mn(const step_geometry::Surface& surface, std::size_t m,
                                                std::size_t n, double u, double v);

[[nodiscard]] core::Vector3 step_surface_uder(const step_geometry::Surface& surface, double u, double v);
[[nodiscard]] core::Vector3 step_surface_vder(const step_geometry::Surface& surface, double u, double v);
[[nodiscard]] core::Vector3 step_surface_uuder(const step_geometry::Surface& surface, double u, double v);
[[nodiscard]] core::Vector3 step_surface_uvder(const step_geometry::Surface& surface, double u, double v);
[[nodiscard]] core::Vector3 step_surface_vvder(const step_geometry::Surface& surface, double u, double v);

// The unit normal along S_u x S_v; NaN components where that product is zero.
[[nodiscard]] core::Vector3 step_surface_normal(const step_geometry::Surface& surface, double u, double v);

// The parameter domain, u first: plane [0, 1]²; sphere [0, 2π) × [−π/2, π/2);
// cylinder and cone [0, 1] × [0, 2π); torus [0, 2π)²; surface of revolution
// the profile's range × [0, 2π); those of the processor kinds exchanged
// when the flag is clear; linear extrusion the profile's range × [0, 1];
// B-spline and NURBS surfaces their knot domains.
[[nodiscard]] std::pair<geometry::ParameterRange, geometry::ParameterRange> surface_parameter_range(
    const step_geometry::Surface& surface);

// Whether the curve, looked through any surface-curve wrappers, is an
// elliptic conic (whatever its trimmed range); parameter and intersection
// curves are not looked through.
[[nodiscard]] bool curve_is_ellipse(const step_geometry::Curve& curve);

// Which parameter directions close on themselves with period 2 pi: the
// angles of spheres, cylinders, cones, tori and surfaces of revolution (by
// the orientation flag), and the profile direction of a swept surface whose
// profile is an ellipse.
struct SurfacePeriodicity {
  bool u = false;
  bool v = false;
};
[[nodiscard]] SurfacePeriodicity surface_periodicity(const step_geometry::Surface& surface);

}  // namespace lv::io
