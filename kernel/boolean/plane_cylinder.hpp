#pragma once
// The closed-form points of the Boolean's own intersection curves (led by
// polylines) where a plane meets a cylinder side (see
// kernel/geometry/plane_cylinder.hpp).

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/geometry/plane_cylinder.hpp"

namespace lv::boolean {

using geometry::plane_cylinder;
using geometry::plane_cylinder_projection;
using geometry::PlaneCylinder;

// The point at t of an intersection curve of a plane and a cylinder side, as
// intersection_curve_point answers it.
[[nodiscard]] core::Point3 plane_cylinder_curve_point(const PlaneCylinder& meeting, const IntersectionCurve& curve,
                                                      double t);

using geometry::plane_cylinder_curve_point;

}  // namespace lv::boolean
