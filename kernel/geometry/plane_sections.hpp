#pragma once
// The ellipses in which a plane crosses a circular cylinder or a circular
// cone, in closed form: where a writer or a reader takes the two surfaces'
// meeting as a conic, this is the one they meet in (a fit through a short
// arc of it finds some other conic near it).

#include <optional>

#include "kernel/core/vector.hpp"

namespace lv::geometry {

// An ellipse: its centre, the unit normal of its plane, the unit direction
// of its major axis, and its semi-axes (equal for a circle).
struct PlaneSection {
  core::Point3 centre;
  core::Vector3 normal;
  core::Vector3 major_direction;
  double major = 0.0;
  double minor = 0.0;
};

// A plane's normal within kPlaneCylinderAngle of a cylinder's or cone's
// axis (as the sine of the angle between them) is taken as square to it:
// the section is the circle about the axis, its major direction
// `plane_ref`.

// The section of the plane through `plane_point` with unit normal `normal`
// (`plane_ref` a unit vector in it) and the cylinder of `radius` about the
// line through `axis_point` along the unit `axis`: centred where the axis
// crosses the plane, its semi-axes the radius over the cosine of the
// normal to the axis (along the axis's way within the plane) and the
// radius (square to the axis). None where the plane runs along the axis or
// an input is not finite.
[[nodiscard]] std::optional<PlaneSection> plane_cylinder_section(core::Point3 plane_point, core::Vector3 normal,
                                                                 core::Vector3 plane_ref, core::Point3 axis_point,
                                                                 core::Vector3 axis, double radius);

// The section of that plane and the cone whose radius about the line
// through `axis_point` along the unit `axis` is `radius` there and grows by
// tan(semi_angle) per unit along the axis (a cone of either sheet: the
// radius is negative beyond the apex): the ellipse where the plane crosses
// every line of the cone (its normal nearer the axis than the lines are),
// its major axis between the two lines in the plane of the axis and the
// normal. None where the plane meets the cone in a parabola or hyperbola,
// or in a point at the apex, or an input is not finite.
[[nodiscard]] std::optional<PlaneSection> plane_cone_section(core::Point3 plane_point, core::Vector3 normal,
                                                             core::Vector3 plane_ref, core::Point3 axis_point,
                                                             core::Vector3 axis, double radius, double semi_angle);

}  // namespace lv::geometry
