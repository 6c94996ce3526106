#pragma once
// Building blocks of NURBS nets: the control rows of a profile revolved about
// an axis and the net of a profile extruded along a vector.

#include <optional>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry {

// Row i: the homogeneous profile point i rotated about the line (origin,
// unit axis) through the circle's control angles, one entry per circle
// control point. None when a profile weight is within 1e-6 of zero.
[[nodiscard]] std::optional<std::vector<std::vector<core::Vector4>>> revolution_control_rows(
    std::span<const core::Vector4> profile, core::Point3 origin, core::Vector3 unit_axis,
    std::span<const core::Vector4> circle);

// The full net of a profile revolved once about (origin, axis): u along the
// profile, v the circle's parameter over [0, 1]. The axis is normalised here.
[[nodiscard]] std::optional<NurbsSurface> revolved_nurbs_net(const NurbsCurve& profile, core::Point3 origin,
                                                             core::Vector3 axis);

// S(u, v) = C(u) + v D over v in [0, 1] (degree 1 in v).
[[nodiscard]] NurbsSurface extrusion_to_nurbs(const NurbsCurve& profile, core::Vector3 vector);

}  // namespace lv::geometry
