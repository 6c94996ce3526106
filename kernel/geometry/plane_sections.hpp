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

// A parabola in a plane: its vertex, the unit normal of its plane, the
// unit direction it opens towards, and its focal distance f (from the
// vertex to the focus). Its point at t is vertex + f t^2 x + 2 f t y, x the
// opening direction and y = normal x x.
struct PlaneParabola {
  core::Point3 vertex;
  core::Vector3 normal;
  core::Vector3 opening;
  double focal = 0.0;
  [[nodiscard]] core::Point3 point(double t) const;
};

// A hyperbola in a plane, both of its branches: its centre, the unit normal
// of its plane, the unit direction of its transverse axis, and its
// semi-axes a (transverse) and b. Its branch out along x is centre +
// a cosh t x + b sinh t y, and the other centre - a cosh t x + b sinh t y,
// x the transverse direction and y = normal x x.
struct PlaneHyperbola {
  core::Point3 centre;
  core::Vector3 normal;
  core::Vector3 transverse;
  double major = 0.0;
  double minor = 0.0;
  [[nodiscard]] core::Point3 point(double t, bool far_branch = false) const;
};

// A plane whose normal's component along a cone's axis, squared, stays
// within this of its component across the axis times the slope, squared,
// runs along a line of the cone: it meets the cone in a parabola.
inline constexpr double kPlaneConeParabola = 1e-12;

// The parabola in which that plane meets that cone (as for
// plane_cone_section) where the plane runs along a line of the cone (within
// kPlaneConeParabola): it opens along the plane's way in the plane of the
// axis and the normal, away from the apex. None for another plane, one
// through the apex (it meets the cone in a line), a cylinder (no slope) or
// an input that is not finite.
[[nodiscard]] std::optional<PlaneParabola> plane_cone_parabola(core::Point3 plane_point, core::Vector3 normal,
                                                               core::Point3 axis_point, core::Vector3 axis,
                                                               double radius, double semi_angle);

// The hyperbola in which that plane meets that cone where the plane is
// steeper than the cone's lines (its normal farther from the axis than
// they are, beyond kPlaneConeParabola): one branch on each sheet, its
// transverse axis along the plane's way in the plane of the axis and the
// normal. None for another plane, one through the apex (two lines), a
// cylinder or an input that is not finite.
[[nodiscard]] std::optional<PlaneHyperbola> plane_cone_hyperbola(core::Point3 plane_point, core::Vector3 normal,
                                                                 core::Point3 axis_point, core::Vector3 axis,
                                                                 double radius, double semi_angle);

}  // namespace lv::geometry
