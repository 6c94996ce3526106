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

// A net that is the straight extrusion of a circle (or an arc of one) across
// the extrusion's direction: a circular cylinder.
struct CircularExtrusion {
  core::Point3 centre;  // the circle's centre, on the cylinder's axis
  core::Vector3 axis;   // unit, along the extrusion
  double radius = 0.0;
};

// The circle of a NURBS curve lying in a plane across the unit direction
// `across`: its centre from three samples a third of the curve apart, then
// every one of a few samples per knot span within `tolerance` of that circle
// and of its plane. None for any other curve.
[[nodiscard]] std::optional<CircularExtrusion> nurbs_curve_circle(const NurbsCurve& curve, core::Vector3 across,
                                                                  double tolerance);

// The cylinder of a net of two rows (or two columns) whose pairs differ by
// one vector and share their positive weights exactly, when the first row
// (column) is a circle across that vector within `tolerance`; none
// otherwise.
[[nodiscard]] std::optional<CircularExtrusion> circular_extrusion(const NurbsSurface& surface, double tolerance);

}  // namespace lv::geometry
