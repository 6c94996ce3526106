#pragma once
// Where a plane meets the side of a circular cylinder whose axis runs across
// the plane (they meet in a circle) or along it (in lines): the points of
// the intersection curve in closed form.
//
// The general intersection curve places its point at t by the double
// projection: the point on both surfaces in the plane through the leader's
// point L(t) normal to L'(t), found by a Newton iteration on the two
// surfaces' parameters. For a plane and a cylinder side that point is where
// the line common to the plane and the normal plane crosses the cylinder,
// nearest to L(t): a quadratic. The closed form answers only where it can
// vouch that the Newton iteration answers the same point (up to its last
// step, which lands within rounding of the exact crossing): the leader's
// point and the crossing lie on the patch, the line crosses the cylinder well
// away from touching it, and the crossing passes the iteration's own
// acceptance test. Everywhere else it answers nothing and the caller runs
// the general path. It also keeps the general path's rule that a point
// already on both surfaces within 1e-6 is answered as it is, unless asked
// to go on to where the surfaces meet (as a walk along the curve asks).

#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/intersection_projection.hpp"

namespace lv::geometry {

// The plane's axis and the cylinder's axis must be parallel or at right
// angles within this (as the cosine or sine of the angle between them).
inline constexpr double kPlaneCylinderAngle = 1e-12;

struct PlaneCylinder {
  Plane plane;
  core::Vector3 plane_normal;  // unit, as the plane's surface normal
  CylinderSide side;
  SurfaceParameter range_u;  // the cylinder patch's parameter ranges
  SurfaceParameter range_v;
  bool plane_first = true;  // surface0 is the plane
  // The arc's start direction and the direction a quarter turn on about
  // the axis, and the angle it turns through.
  core::Vector3 arc_start{};
  core::Vector3 arc_side{};
  double arc_angle = 0.0;
  // What the projections read of the side on every call, made once:
  // |line|², the least distance from the axis that has an angle, r² and
  // the least discriminant over |d|² for a crossing well away from
  // touching (each the product the projection would form).
  double line_length2 = 0.0;
  double axis_reach = 0.0;
  double radius2 = 0.0;
  double least_disc = 0.0;
};

// The pair as a plane and a cylinder side (in either order) at one of the two
// angles, or none.
[[nodiscard]] std::optional<PlaneCylinder> plane_cylinder(const Surface& surface0, const Surface& surface1);

// The double projection from `origin` along `normal` (the leader's point and
// derivative) onto both surfaces, with the parameters of the point on
// surface0 and surface1 (left unset unless `with_parameters`); none where
// the closed form does not vouch for the general path's answer. With
// `to_meeting`, an origin already on both surfaces is not answered as it
// is but the crossing is, as that iteration answers with its to_meeting.
[[nodiscard]] ProjectionResult plane_cylinder_projection(const PlaneCylinder& meeting, core::Point3 origin,
                                                         core::Vector3 normal, bool with_parameters = true,
                                                         bool to_meeting = false);

// The point at t of an intersection curve of this pair (led by a kernel
// curve), as intersection_curve_point answers it.
[[nodiscard]] core::Point3 plane_cylinder_curve_point(const PlaneCylinder& meeting, const IntersectionCurve& curve,
                                                      double t);

}  // namespace lv::geometry
