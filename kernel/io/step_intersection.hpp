#pragma once
// Intersection curves between converted surfaces: the generic projections
// of the kernel (intersection_projection.hpp) run over the STEP reader's
// surfaces. The point at t is the leader's point carried onto both
// surfaces in the plane normal to the leader, else the nearest point of the
// intersection, else the leader's own point. The foot points on each
// surface come from the converted surfaces' nearest-parameter search.

#include <cstddef>
#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/intersection_projection.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io {

// The point on both surfaces in the plane through p normal to `direction`,
// with its parameters on each; none when the projection fails.
[[nodiscard]] geometry::ProjectionResult intersection_curve_point_in_step(const step_geometry::Surface& surface0,
                                                                          const step_geometry::Surface& surface1,
                                                                          core::Point3 p, core::Vector3 direction,
                                                                          std::size_t trials);

// The point of the two surfaces' intersection nearest to p.
[[nodiscard]] geometry::ProjectionResult intersection_curve_search_nearest_parameter_in_step(
    const step_geometry::Surface& surface0, const step_geometry::Surface& surface1, core::Point3 p,
    std::size_t trials);

// The located point at t without end snapping: the projection from the
// leader's point and tangent, else the nearest point (100 trials each).
[[nodiscard]] geometry::ProjectionResult intersection_curve_locate_in_step(const step_geometry::IntersectionCurve& curve,
                                                                           double t);

// The point at t: the leader's point within 1e-6 of an end of its range,
// else the located point, else the leader's point.
[[nodiscard]] core::Point3 intersection_curve_subs_in_step(const step_geometry::IntersectionCurve& curve, double t);

// X'(t) along the cross product of the unit normals, scaled to the leader's
// speed; the leader's derivative where nothing is located or the surfaces
// are tangent.
[[nodiscard]] core::Vector3 intersection_curve_der_in_step(const step_geometry::IntersectionCurve& curve, double t);

// X(t) .. X^(n)(t), n <= 2, as the kernel's intersection curves compute them.
[[nodiscard]] geometry::CurveDerivatives<core::Vector3> intersection_curve_ders_in_step(
    const step_geometry::IntersectionCurve& curve, std::size_t n, double t);

}  // namespace lv::io
