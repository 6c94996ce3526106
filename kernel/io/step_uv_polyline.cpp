/*
 * Turns an edge curve into a polyline of (u, v) points on a given surface. curve_uv_polyline picks
 * the route by the kind of curve: an exact parameter curve is divided directly in the plane, and
 * anything else is divided in space and passed through UvProjection, which searches the surface
 * for one point at a time. Each pair found goes through trim_parameter, guided by the surface's
 * periodicity, parameter range and trim flags, and then becomes the hint for the next point. The
 * points must therefore be taken in curve order, and one that cannot be placed discards the whole
 * projected list.
 */
#include "kernel/io/step_uv_polyline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/io/curve_polyline.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_geometry_eq.hpp"
#include "kernel/io/step_parameter_curve.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/step_surface_search.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
using core::Point2;
using core::Point3;
using geometry::Overloaded;

using lv::core::kTwoPi;
// Used both as the reach for snapping onto a bound and as the width at or below which a periodic
// domain counts as a single value.
constexpr double kUvTolerance = 1e-6;
constexpr std::size_t kUvSearchTrials = 100;

// A profile other than a line, looked through surface curves.
bool curved_profile(const sg::Curve& profile) { return !std::holds_alternative<sg::Line>(surface_curve_target(profile)); }

// The flags are given in the surface's unswapped order; an orientation of false means u and v have
// changed places, so the flags change places too.
SurfaceTrimFlags by_flag(bool orientation, bool first, bool second) {
  return orientation ? SurfaceTrimFlags{first, second} : SurfaceTrimFlags{second, first};
}

// The range of a parameter-space curve as numbers; an open end stops the
// operation with "Parameter range is unbounded.".
std::pair<double, double> curve2d_range(const geometry::Curve2D& curve) {
  const auto r = geometry::curve2d_parameter_range(curve);
  return {geometry::bound_value(r.first), geometry::bound_value(r.second)};
}

// The points of a parameter-space curve divided over its whole range.
std::optional<std::vector<Point2>> divide_in_parameters(const geometry::Curve2D& curve, double tolerance) {
  const auto [t0, t1] = curve2d_range(curve);
  auto d = curve2d_parameter_division(curve, t0, t1, tolerance);
  if (!d) return std::nullopt;
  return std::move(d->points);
}

// The trim domain of one direction: when it is periodic or stays inside and
// both of its ends are bounded.
std::optional<std::pair<double, double>> trim_domain(const geometry::ParameterRange& range, bool periodic,
                                                     bool stays_inside) {
  using Kind = geometry::ParameterBound::Kind;
  // Without a domain trim_parameter returns a first or non-periodic value as it was found, so an
  // unbounded direction is never clamped.
  if (!periodic && !stays_inside) return std::nullopt;
  if (range.first.kind == Kind::Unbounded || range.second.kind == Kind::Unbounded) return std::nullopt;
  return std::pair{range.first.value, range.second.value};
}

// next() returns none both at the end of the points and on a failure. Only failed() tells them
// apart, so it is read before the list is handed on.
std::optional<std::vector<Point2>> project_points(const sg::Surface& surface, std::span<const Point3> points) {
  UvProjection projection(surface, points);
  std::vector<Point2> out;
  out.reserve(points.size());
  while (const auto uv = projection.next()) out.push_back(*uv);
  if (projection.failed()) return std::nullopt;
  return out;
}

}  // namespace

// Each visit lists its alternatives without a catch-all, so adding a surface kind fails to compile
// until its flags are chosen. The casts name the std::variant base from which each holder type
// derives.
SurfaceTrimFlags surface_trim_flags(const sg::Surface& surface) {
  return std::visit(
      Overloaded{
          [](const sg::ElementarySurface& e) {
            return std::visit(Overloaded{
                                  [](const sg::Plane&) { return SurfaceTrimFlags{}; },
                                  [](const sg::SphericalSurface&) { return SurfaceTrimFlags{true, true}; },
                                  [](const sg::CylindricalSurface& c) { return by_flag(c.orientation, false, true); },
                                  [](const sg::ToroidalSurface&) { return SurfaceTrimFlags{true, true}; },
                                  [](const sg::ConicalSurface& c) { return by_flag(c.orientation, false, true); },
                              },
                              static_cast<const sg::ElementarySurface::variant&>(e));
          },
          [](const sg::SweptSurface& s) {
            return std::visit(Overloaded{
                                  [](const sg::LinearExtrusion& x) {
                                    return SurfaceTrimFlags{curved_profile(x.profile), false};
                                  },
                                  [](const sg::SurfaceOfRevolution& r) {
                                    // Before any swap the first flag belongs to the profile and
                                    // the second to the rotation. A straight profile leaves its
                                    // direction untrimmed.
                                    return by_flag(r.orientation, curved_profile(r.entity.profile), true);
                                  },
                              },
                              static_cast<const sg::SweptSurface::variant&>(s));
          },
          [](const sg::BsplineSurface&) { return SurfaceTrimFlags{true, true}; },
          [](const sg::NurbsSurface&) { return SurfaceTrimFlags{true, true}; },
      },
      static_cast<const sg::Surface::variant&>(surface));
}

std::optional<double> trim_parameter(bool has_previous, bool periodic, std::optional<std::pair<double, double>> domain,
                                     double x, double previous) {
  // A NaN or infinity would pass through the comparisons below and end up as a polyline point, so
  // it is refused first.
  if (!std::isfinite(x)) return std::nullopt;
  // Continuity outranks the domain here. With previous 6.2 and x 0.1 the candidates include 0.1
  // and 6.383; the latter is only 0.183 away and is chosen, even though it lies past 2 pi.
  // Wrapping it back would make the polyline jump across the whole domain at the seam.
  if (has_previous && periodic) {
    const std::array<double, 5> candidates{x - 2.0 * kTwoPi, x - kTwoPi, x, x + kTwoPi, x + 2.0 * kTwoPi};
    double best = candidates[0];
    for (double c : candidates) {
      if (std::abs(c - previous) < std::abs(best - previous)) best = c;
    }
    return best;
  }
  if (!domain) return x;
  const auto [lo, hi] = *domain;
  if (!periodic) {
    // With lo = 0, a value of -4e-7 becomes 0, while -0.01 is returned unchanged: a larger miss is
    // neither clamped nor treated as a failure.
    if (x < lo && lo - x < kUvTolerance) return lo;
    if (x > hi && x - hi < kUvTolerance) return hi;
    return x;
  }
  // Tested before the order of the bounds, so a domain inverted by no more than the tolerance
  // gives lo instead of a fault.
  if (std::abs(hi - lo) <= kUvTolerance) return lo;
  // Written as a negation so that a NaN bound is caught too. std::clamp below requires lo <= hi.
  if (!(lo <= hi)) {
    throw core::KernelFault(fmt::format("min > max, or either was NaN. min = {}, max = {}", core::format_display(lo),
                                        core::format_display(hi)));
  }
  // Shifts x by whole turns into the period starting at lo: with lo = 0 and x = -1 the floor is -1
  // and w becomes 5.283. The two corrections handle a w that still falls outside the bounds, and
  // the clamp guarantees a result within them.
  double w = x - kTwoPi * std::floor((x - lo) / kTwoPi);
  if (w < lo) w += kTwoPi;
  if (w > hi) w -= kTwoPi;
  return std::clamp(w, lo, hi);
}

// The trim flags depend on the surface alone, so they are worked out once here and not for each
// point.
UvProjection::UvProjection(const sg::Surface& surface, std::span<const Point3> points)
    : surface_(&surface), points_(points), trims_(surface_trim_flags(surface)) {}

std::optional<Point2> UvProjection::next() {
  // A failure is final: later calls return none even if points remain.
  if (failed_ || index_ >= points_.size()) return std::nullopt;
  const Point3 p = points_[index_++];
  const SurfaceHint hint = previous_ ? SurfaceHint{SurfaceParameter{previous_->x, previous_->y}} : SurfaceHint{};
  // Four attempts, each made only if the one before found nothing. The parameter search runs with
  // the hint and then without it, in case the hint led it astray; the nearest-parameter search
  // follows in the same order as a last resort.
  auto found = step_surface_find_parameter(*surface_, p, hint, kUvSearchTrials);
  if (!found) found = step_surface_find_parameter(*surface_, p, std::nullopt, kUvSearchTrials);
  if (!found) found = step_surface_search_nearest_parameter(*surface_, p, hint, kUvSearchTrials);
  if (!found) found = step_surface_search_nearest_parameter(*surface_, p, std::nullopt, kUvSearchTrials);
  const auto fail = [this]() -> std::optional<Point2> {
    failed_ = true;
    previous_.reset();
    return std::nullopt;
  };
  if (!found) return fail();
  const SurfacePeriodicity periodic = surface_periodicity(*surface_);
  const auto [u_range, v_range] = surface_parameter_range(*surface_);
  const bool has_previous = previous_.has_value();
  // The 0.0 passed without a previous pair is never used, because trim_parameter reads previous
  // only when has_previous is true.
  const auto u = trim_parameter(has_previous, periodic.u, trim_domain(u_range, periodic.u, trims_.u), found->first,
                                has_previous ? previous_->x : 0.0);
  const auto v = trim_parameter(has_previous, periodic.v, trim_domain(v_range, periodic.v, trims_.v), found->second,
                                has_previous ? previous_->y : 0.0);
  if (!u || !v) return fail();
  // The trimmed pair is kept, not the raw one found, so the next point continues from the values
  // actually emitted.
  previous_ = Point2{*u, *v};
  return previous_;
}

std::optional<std::vector<Point2>> project_curve_to_uv(const sg::Curve& curve, const sg::Surface& surface,
                                                       double tolerance) {
  // Both ends must be finite numbers here, since the division runs between them.
  const auto [t0, t1] = curve_parameter_range_in_step(curve);
  const auto division = divide_curve_traced(curve, t0, t1, tolerance);
  if (!division) return std::nullopt;
  return project_points(surface, division->points);
}

std::optional<std::vector<Point2>> curve_uv_polyline(const sg::Curve& curve, const sg::Surface& surface,
                                                     double tolerance) {
  if (const auto* pc = std::get_if<sg::StepParameterCurve>(&curve)) {
    // The curve already lives in this surface's parameters, so dividing it needs no search. On any
    // other surface its points are computed in space and projected.
    if (surface_eq(*pc->surface, surface)) return divide_in_parameters(*pc->curve, tolerance);
    const auto [t0, t1] = curve2d_range(*pc->curve);
    // step_parameter_curve_division returns no optional, so a tolerance that is too small has to
    // be refused beforehand. The negated comparison also refuses NaN.
    if (!(tolerance >= kMinCurveDivisionTolerance)) return std::nullopt;
    const auto division = step_parameter_curve_division(*pc->curve, *pc->surface, t0, t1, tolerance);
    return project_points(surface, division.points);
  }
  if (const auto* sc = std::get_if<sg::SurfaceCurve>(&curve)) {
    if (const auto* item = find_associated_parameter_curve(*sc, surface)) {
      // A failed division does not end the attempt: control falls through to projecting the 3D
      // curve.
      if (auto points = divide_in_parameters(**item->curve, tolerance)) return points;
    }
    return project_curve_to_uv(*sc->curve_3d, surface, tolerance);
  }
  // Three routes in order of preference: an exact parameter curve of the leader on this surface,
  // projection of the leader, and finally the intersection curve's own face parameters.
  if (const auto* ic = std::get_if<sg::IntersectionCurve>(&curve)) {
    if (const auto exact = parameter_curve_on_surface(*ic->leader, surface)) {
      if (auto points = divide_in_parameters(*exact->curve, tolerance)) return points;
    }
    if (auto projected = project_curve_to_uv(*ic->leader, surface, tolerance)) return projected;
    const auto range = curve_range_bounds(*ic->leader);
    // The last route needs the parameters of the division rather than its points, so the leader is
    // divided again here, over its own range bounds.
    const auto division =
        divide_curve_traced(*ic->leader, geometry::bound_value(range.first), geometry::bound_value(range.second),
                            tolerance);
    if (!division) return std::nullopt;
    return collect_intersection_curve_face_uv(*ic, surface, division->parameters);
  }
  return project_curve_to_uv(curve, surface, tolerance);
}

}  // namespace lv::io
