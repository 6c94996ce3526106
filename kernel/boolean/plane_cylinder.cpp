#include "kernel/boolean/plane_cylinder.hpp"

#include <cmath>

#include "kernel/boolean/polyline_curve.hpp"

namespace lv::boolean {

// Flattened: the leader's point and derivative at t are inlined rather
// than called (each point of a division asks for both); the same operations.
[[gnu::flatten]] core::Point3 plane_cylinder_curve_point(const PlaneCylinder& meeting, const IntersectionCurve& curve,
                                                         double t) {
  const std::size_t n = curve.leader.points.size();
  if (n >= 2) {
    const double last = static_cast<double>(n - 1);
    if (std::abs(t) <= geometry::detail::kIntersectionEndSnap) return polyline_point(curve.leader, 0.0);
    if (std::abs(t - last) <= geometry::detail::kIntersectionEndSnap) return polyline_point(curve.leader, last);
    if (const auto found = geometry::plane_cylinder_projection(meeting, polyline_point(curve.leader, t),
                                                               polyline_der(curve.leader, t), false)) {
      return found->point;
    }
  }
  return intersection_curve_point(curve, t);
}

}  // namespace lv::boolean
