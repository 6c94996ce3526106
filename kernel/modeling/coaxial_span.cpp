/*
 * Decides whether the span between two arcs can be one exact surface of revolution, and builds
 * that surface when it can. The two placed arcs must first pass as revolvable ends; their frames
 * then give the cone band on which the column's curves are sampled. Only after that test are two
 * opposite-facing candidates made, and the normal test picks one. An empty result means that no
 * such surface was found, not that an error occurred.
 */
#include "kernel/modeling/coaxial_span.hpp"

#include <cmath>

#include "kernel/geometry/bspline_forms.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/face_sampler.hpp"

namespace lv::modeling {

namespace {

using core::Point3;
using core::Vector3;

// The band's tolerance relative to the skin scale.
constexpr double kBandTolerance = 1e-9;
// Test parameters of curves_on_cone: the ends and the quarter points.
constexpr int kConeTests = 5;

// A curve whose first and last knots coincide has no parameter range to evaluate over, so its
// first control point stands for the whole curve.
Point3 homogeneous_point(const geometry::NurbsCurve& curve, double s) {
  if (curve.knot_vec.front() == curve.knot_vec.back()) return core::to_point(curve.control_points.at(0));
  return core::to_point(geometry::bspline_curve_subs(curve, s));
}

}  // namespace

std::optional<geometry::Surface> first_surface_facing(std::vector<geometry::Surface> candidates, double v, Vector3 d) {
  for (auto& candidate : candidates) {
    const auto ranges = geometry::surface_parameter_range_in_geometry(candidate);
    const double u = (geometry::bound_value(ranges.first.first) + geometry::bound_value(ranges.first.second)) / 2.0;
    // A candidate without a normal at this point is passed over, and so is one whose normal is
    // perpendicular to d; a zero d therefore selects nothing.
    const auto n = surface_unit_normal(candidate, u, v);
    if (n && core::dot(*n, d) > 0.0) return std::move(candidate);
  }
  return std::nullopt;
}

// The axis must be unit length, or both results are scaled wrongly. With the origin at zero and
// the axis along z, the point (3, 4, 7) gives t = 7, leaves (3, 4, 0) and returns {7, 5}.
std::pair<double, double> axial_position_and_radius(Point3 origin, Vector3 axis, Point3 p) {
  const Vector3 d = p - origin;
  const double t = core::dot(d, axis);
  return {t, core::magnitude(d - axis * t)};
}

bool curves_on_cone(std::span<const geometry::NurbsCurve> curves, std::pair<double, double> interval,
                    const ConeBand& band) {
  const auto [s0, s1] = interval;
  for (const auto& curve : curves) {
    for (int k = 0; k < kConeTests; ++k) {
      const double s = s0 + static_cast<double>(k) * (s1 - s0) * 0.25;
      const auto [t, rho] = axial_position_and_radius(band.origin, band.axis, homogeneous_point(curve, s));
      // Radius interpolated linearly in axial position, without clamping to the band. With t0 = 0,
      // r0 = 2, t1 = 4, r1 = 1, a point at t = 2 must have radius 1.5. Equal t0 and t1 would
      // divide by zero.
      const double expected = band.r0 + (t - band.t0) * (band.r1 - band.r0) / (band.t1 - band.t0);
      // Written as a negated comparison so that a NaN distance also fails.
      if (!(std::abs(rho - expected) <= band.tolerance)) return false;
    }
  }
  return true;
}

std::optional<geometry::Surface> ruled_arc_pair_surface(const sections::Segment3& first,
                                                        const core::Matrix4& first_placement,
                                                        const sections::Segment3& last,
                                                        const core::Matrix4& last_placement,
                                                        std::span<const geometry::NurbsCurve> column, double scale) {
  const auto* a = std::get_if<sections::segment::Arc>(&first);
  const auto* b = std::get_if<sections::segment::Arc>(&last);
  if (a == nullptr || b == nullptr) return std::nullopt;
  const auto side = geometry::loft_ends_revolvable(
      geometry::PlacedThreePointArc{a->start, a->through, a->end, first_placement},
      geometry::PlacedThreePointArc{b->start, b->through, b->end, last_placement}, scale);
  if (!side) return std::nullopt;
  const geometry::ArcFrame& f0 = side->first;
  const geometry::ArcFrame& f1 = side->second;
  const Vector3 axis = f0.normal;
  ConeBand band;
  band.origin = f0.center;
  band.axis = axis;
  std::tie(band.t0, band.r0) = axial_position_and_radius(f0.center, axis, f0.center + f0.x_axis * f0.radius);
  std::tie(band.t1, band.r1) = axial_position_and_radius(f0.center, axis, f1.center + f1.x_axis * f1.radius);
  band.tolerance = scale * kBandTolerance;
  // Without column curves there is nothing to compare, and the arcs alone decide. Otherwise the
  // knot range of the first curve serves for all of them.
  if (!column.empty()) {
    const double s0 = column.front().knot_vec.front();
    const double s1 = column.front().knot_vec.back();
    if (!curves_on_cone(column, {s0, s1}, band)) return std::nullopt;
  }
  // The generator from the first arc's start to the last arc's, revolved
  // about the first arc's axis: the angle of revolution runs with both arcs.
  const Point3 start0 = f0.center + f0.x_axis * f0.radius;
  const Point3 start1 = f1.center + f1.x_axis * f1.radius;
  const geometry::Revolution revolution{f0.center, axis};
  // Both candidates are the same point set; running the generator line backwards reverses the u
  // direction and with it the normal.
  std::vector<geometry::Surface> candidates;
  candidates.emplace_back(geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Curve{geometry::Line{start0, start1}}, revolution}});
  candidates.emplace_back(geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Curve{geometry::Line{start1, start0}}, revolution}});
  // The side faces away from the solid: along the arc's tangent at its middle
  // crossed with the travel from the first section to the last.
  const double mid = f0.sweep / 2.0;
  // Derivative of x cos + y sin at the middle angle: a sweep of pi gives mid = pi / 2 and the
  // tangent -x_axis.
  const Vector3 tangent = f0.x_axis * -std::sin(mid) + f0.y_axis * std::cos(mid);
  const Vector3 travel = f1.center - f0.center;
  // The angle of revolution is the surface's v, so mid is passed as v. With travel along the arc
  // normal, the cross product points away from the axis; with travel against it, towards the axis.
  return first_surface_facing(std::move(candidates), mid, core::cross(tangent, travel));
}

}  // namespace lv::modeling
