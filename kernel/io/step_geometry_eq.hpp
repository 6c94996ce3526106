#pragma once
// Structural equality of converted geometry: two values are equal when they
// are the same kind with equal members, compared as doubles with no
// tolerance (a NaN equals nothing, 0 equals -0), lists element by element,
// boxed members by value. Matching a parameter curve to its face relies on
// it, so two traces of the same point set under different
// parametrisations (a reversed conic, a line and a one-segment polyline)
// are deliberately unequal.

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

[[nodiscard]] bool matrix4_eq(const core::Matrix4& a, const core::Matrix4& b) noexcept;
[[nodiscard]] bool curve_2d_eq(const geometry::Curve2D& a, const geometry::Curve2D& b);
[[nodiscard]] bool step_curve_eq(const step_geometry::Curve& a, const step_geometry::Curve& b);
// The profile curves, then the axis origins and directions.
[[nodiscard]] bool revolved_step_curve_eq(const step_geometry::RevolvedProfile& a,
                                          const step_geometry::RevolvedProfile& b);
// Kind, then the members in declaration order; a surface of revolution
// compares its flag, then its profile and axis, then its transform.
[[nodiscard]] bool surface_eq(const step_geometry::Surface& a, const step_geometry::Surface& b);

// The same surface, or two surfaces whose points at the four corners and the
// centre of their own parameter domains agree within 1e-6 in each
// coordinate; false when either domain is unbounded.
[[nodiscard]] bool surfaces_coincide(const step_geometry::Surface& a, const step_geometry::Surface& b);

}  // namespace lv::io
