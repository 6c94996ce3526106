/*
 * Finds the parameters of a point on a converted surface, either the nearest ones or, in the find
 * functions, those whose surface point matches it within tolerance. For processor kinds the point
 * is first taken into the entity's frame, solved there in the entity's parameters and put in (u,
 * v) order at the end. Nearest searches then refine that start with a Newton iteration on the
 * surface itself in model space; planes need no iteration. Splines and extrusions start from the
 * hint or from a presearch. An empty result means that no answer was reached, so callers have to
 * test it.
 */
#include "kernel/io/step_surface_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_surface_eval.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
using core::Point3;
using core::Vector3;
using geometry::Overloaded;

using lv::core::kTwoPi;
using lv::core::kHalfPi;
// Used both for lengths and for differences of profile parameters.
constexpr double kSearchTolerance = 1e-6;
// The number of intervals, so the presearch evaluates one point more than this.
constexpr std::size_t kProfileSamples = 50;


geometry::SurfaceSecondDerivatives second_ders_at(const sg::Surface& s, double u, double v) {
  // Filled by position: point, u, v, uu, uv, vv. Each entry is a separate evaluation of the
  // surface, which makes one Newton step cost six of them.
  return {step_surface_subs(s, u, v),  step_surface_uder(s, u, v),  step_surface_vder(s, u, v),
          step_surface_uuder(s, u, v), step_surface_uvder(s, u, v), step_surface_vvder(s, u, v)};
}

geometry::SurfaceFirstDerivatives first_ders(const sg::Surface& s, double u, double v) {
  return {step_surface_subs(s, u, v), step_surface_uder(s, u, v), step_surface_vder(s, u, v)};
}

// The surface's (u, v) from the entity's first and second parameters.
SurfaceParameter ordered(bool orientation, double first, double second) {
  // The counterpart of the exchange made in evaluation. Solvers above work in entity order, and a
  // result must pass through here exactly once before it is used as (u, v).
  return orientation ? SurfaceParameter{first, second} : SurfaceParameter{second, first};
}

// The point in a processor's entity frame, or none when its transform has
// no inverse.
std::optional<Point3> local_point(const core::Matrix4& m, Point3 p) {
  // The inverse is computed anew for each search. Lengths in the entity's frame differ from model
  // lengths when the transform scales, so a tolerance applied to the returned point is in the
  // entity's units.
  const auto inv = core::inverse(m);
  if (!inv) return std::nullopt;
  return core::transform_point(*inv, p);
}

// ---- Profiles turned about an axis ----------------------------------------------

// A segment from p0 to p0 + d over [0, 1], as cylinders and cones hold it.
struct SegmentProfile {
  // The derivative is the constant d and the second derivative is zero. For a segment parallel to
  // the axis the meridian Newton step is then exact: with height 10 t, a target height of 4 and a
  // start at 0.5, g = 1 * 10 and g1 = 100, which gives 0.5 - 0.1 = 0.4.
  Point3 p0;
  Vector3 d;
  [[nodiscard]] std::pair<double, double> range() const { return {0.0, 1.0}; }
  [[nodiscard]] Point3 point(double t) const { return p0 + d * t; }
  [[nodiscard]] Vector3 der(double) const { return d; }
  [[nodiscard]] Vector3 der2(double) const { return {}; }
};

// A converted curve, as a surface of revolution holds it.
struct CurveProfile {
  // A reference, so the surface that holds the curve must outlive the profile. Here each one is
  // built for a single call.
  const sg::Curve& curve;
  [[nodiscard]] std::pair<double, double> range() const { return curve_parameter_range_in_step(curve); }
  [[nodiscard]] Point3 point(double t) const { return curve_subs_in_step(curve, t); }
  [[nodiscard]] Vector3 der(double t) const { return curve_der_in_step(curve, t); }
  [[nodiscard]] Vector3 der2(double t) const { return curve_der2_in_step(curve, t); }
};

// Splits a point into its height along the axis and the vector from the axis to it, which turns a
// search on a revolved surface into one in the half-plane of height and radius. For the z axis
// through zero, (3, 4, 7) has height 7 and radius 5.
struct Axis {
  Point3 origin;
  // height is a plain dot product without a division, so a direction of another length would scale
  // heights and spoil radial too.
  Vector3 direction;  // unit
  [[nodiscard]] double height(Point3 x) const { return core::dot(direction, x - origin); }
  [[nodiscard]] Vector3 radial(Point3 x) const { return (x - origin) - direction * height(x); }
  [[nodiscard]] bool holds(Point3 x) const { return geometry::on_axis_line(x, origin, direction); }
};

// The first of 51 samples of the range whose point lies strictly nearest,
// in the half-plane through the axis, to (height, radius); the range's start
// when no cost is a number.
template <class Profile>
double meridian_presearch(const Profile& c, const Axis& axis, double height, double radius) {
  const auto [t0, t1] = c.range();
  double best_t = t0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i <= kProfileSamples; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(kProfileSamples);
    // This form gives exactly t0 at f = 0 and exactly t1 at f = 1, so both ends of the profile are
    // sampled without rounding.
    const double t = (1.0 - f) * t0 + f * t1;
    const Point3 x = c.point(t);
    const double dh = height - axis.height(x);
    // Radii are compared, not positions, so the angle of the point plays no part yet and is found
    // after the profile parameter is settled.
    const double dr = radius - core::magnitude(axis.radial(x));
    const double cost = dh * dh + dr * dr;
    // The strict comparison keeps the earlier sample on a tie, and a cost that is not a number is
    // passed over.
    if (cost < best) {
      best = cost;
      best_t = t;
    }
  }
  return best_t;
}

// The start (t, angle) of the nearest search on a profile turned about the
// axis, for a point q of the entity frame: a pole of the profile that q sits
// beyond on the axis, or the meridian Newton iteration and the angle.
template <class Profile>
std::optional<SurfaceParameter> revolved_nearest_start(const Profile& c, const Axis& axis, Point3 q,
                                                       const SurfaceHint& hint, std::size_t trials) {
  const auto [t0, t1] = c.range();
  const Vector3 a = axis.direction;
  // q on the axis on the side of the pole its normal points to.
  const auto beyond_pole = [&](double tp, Point3 pole) {
    // The tangent replaces the angular derivative, which is zero on the axis and would give no
    // normal there.
    const Vector3 d = c.der(tp);
    const Point3 ct = c.point(tp);
    const bool on = axis.holds(ct);
    Vector3 n;
    if (on && std::abs(tp - t0) <= kSearchTolerance) {
      // d x (a x d) is the part of a perpendicular to d, scaled by |d|². With a along z and the
      // profile leaving (0, 0, 1) along x, n points to +z, so a point at height 3 is accepted and
      // one at height 0 is not.
      n = core::cross(d, core::cross(a, d));
    } else if (on && std::abs(tp - t1) <= kSearchTolerance) {
      // At the end the profile runs towards the axis, so the outward direction is -d and the
      // product changes sign.
      n = core::cross(d, core::cross(d, a));
    } else {
      n = core::cross(d, core::cross(a, ct - axis.origin));
    }
    if (!geometry::on_axis_line(q, pole, a)) return false;
    // A tangent along the axis makes n zero, and the division then gives values that are not
    // numbers; the comparison is false and the search goes on to the iteration. The pole itself
    // gives zero and counts as beyond.
    return core::dot(q - pole, n / core::magnitude(n)) >= 0.0;
  };
  const Point3 front = c.point(t0);
  // At a pole every angle gives the same point, so the hint's angle is kept if there is one. The
  // poles are tried before the iteration because the radius is a divisor there and is zero on the
  // axis.
  if (axis.holds(front) && beyond_pole(t0, front)) return SurfaceParameter{t0, hint ? hint->second : 0.0};
  const Point3 back = c.point(t1);
  if (axis.holds(back) && beyond_pole(t1, back)) return SurfaceParameter{t1, hint ? hint->second : kTwoPi};

  const double hq = axis.height(q);
  const Vector3 rq = axis.radial(q);
  const double rho_q = core::magnitude(rq);
  // The hint is read as (t, angle). Its first value replaces the sampling altogether, so a poor
  // hint is not compared with the samples.
  const double start = hint ? hint->first : meridian_presearch(c, axis, hq, rho_q);
  const double alpha0 = hint ? hint->second : 0.0;
  // Newton on the derivative of half the squared distance in the half-plane.
  const auto t = geometry::settle_profile_parameter(start, trials, [&](double s) -> std::optional<double> {
    const Point3 x = c.point(s);
    const Vector3 x1 = c.der(s);
    const Vector3 x2 = c.der2(s);
    const double h = axis.height(x);
    const double h1 = core::dot(a, x1);
    const double h2 = core::dot(a, x2);
    const Vector3 r = axis.radial(x);
    // Taking out the part along the axis leaves the derivatives of the radial vector; rho1 and
    // rho2 below are the first and second derivatives of its length.
    const Vector3 r1 = x1 - a * h1;
    const Vector3 r2 = x2 - a * h2;
    const double rho = core::magnitude(r);
    const double rr1 = core::dot(r, r1);
    const double rho1 = rr1 / rho;
    // The derivative of (r . r1) / rho. The last term comes from differentiating the divisor;
    // without it the step would no longer be a Newton step on a profile that slants or curves.
    const double rho2 = (core::magnitude2(r1) + core::dot(r, r2)) / rho - rr1 * rr1 / (rho * rho * rho);
    // g is zero where the offset from the target is perpendicular to the profile in the
    // half-plane, and g1 is its derivative. The second-order terms in g1 matter when the target
    // lies off the profile, which is the usual case in a nearest search.
    const double g = (h - hq) * h1 + (rho - rho_q) * rho1;
    const double g1 = h1 * h1 + rho1 * rho1 + (h - hq) * h2 + (rho - rho_q) * rho2;
    // With a zero slope there is no step to take, so the iteration is given none instead of a
    // division by zero.
    if (g1 == 0.0) return std::nullopt;
    return s - g / g1;
  });
  if (!t) return std::nullopt;
  // The angle turns the profile's radial vector onto that of q. A q on the axis has no radial
  // direction, so the hint's angle, or 0, stands.
  const double angle = axis.holds(q) ? alpha0 : geometry::revolution_angle(a, axis.radial(c.point(*t)), rq);
  return SurfaceParameter{*t, angle};
}

// The exact inversion on a profile turned about the axis, for a point q of
// the entity frame; (t, angle).
template <class Profile>
std::optional<SurfaceParameter> revolved_find(const Profile& c, const Axis& axis, Point3 q, const SurfaceHint& hint,
                                              std::size_t trials) {
  const auto [t0, t1] = c.range();
  const Vector3 a = axis.direction;
  const Point3 front = c.point(t0);
  // Here a pole counts only if q coincides with it, whereas the nearest search also accepts points
  // further out along the axis.
  if (axis.holds(front) && core::near(front, q)) return SurfaceParameter{t0, hint ? hint->second : 0.0};
  const Point3 back = c.point(t1);
  if (axis.holds(back) && core::near(back, q)) return SurfaceParameter{t1, hint ? hint->second : kTwoPi};

  const double hq = axis.height(q);
  const Vector3 rq = axis.radial(q);
  const double rho_q = core::magnitude(rq);
  const double start = hint ? hint->first : meridian_presearch(c, axis, hq, rho_q);
  const double angle0 = hint ? hint->second : 0.0;
  // Gauss-Newton on the distance in the half-plane (radius, height).
  const auto t = geometry::settle_profile_parameter(start, trials, [&](double s) -> std::optional<double> {
    const Point3 x = c.point(s);
    const Vector3 x1 = c.der(s);
    const double h1 = core::dot(a, x1);
    const Vector3 r = axis.radial(x);
    const double rho = core::magnitude(r);
    const double rho1 = core::dot(r, x1 - a * h1) / rho;
    // Gauss-Newton leaves out the second derivatives, since the distance goes to zero when q is on
    // the surface. For a cone with radius 1 to 3 and height 0 to 2, rho1 = h1 = 2 and den = 8; for
    // q at radius 2 and height 1, the start 0 moves to 0 - (-2 - 2) / 8 = 0.5.
    const double den = rho1 * rho1 + h1 * h1;
    if (den == 0.0) return std::nullopt;
    return s - (rho1 * (rho - rho_q) + h1 * (axis.height(x) - hq)) / den;
  });
  if (!t) return std::nullopt;
  const Point3 x = c.point(*t);
  const Vector3 rx = axis.radial(x);
  // A settled parameter only shows that the iteration stopped, possibly at the nearest point of a
  // profile that misses q, so height and radius are both compared. The negated form also rejects
  // values that are not numbers.
  if (!(std::abs(axis.height(x) - hq) <= kSearchTolerance) || !(std::abs(core::magnitude(rx) - rho_q) <= kSearchTolerance)) {
    return std::nullopt;
  }
  const double angle = axis.holds(q) ? angle0 : geometry::revolution_angle(a, rx, rq);
  // The profile point is turned by the found angle and compared with q in space, so a wrong angle
  // cannot pass on matching height and radius alone.
  const Point3 turned = axis.origin + core::rotation(a, angle) * (x - axis.origin);
  if (!core::near(turned, q)) return std::nullopt;
  return SurfaceParameter{*t, angle};
}

// The segment is stored as start and difference, so t = 0 is the start and t = 1 the end, matching
// segment_der in the evaluation.
SegmentProfile segment_profile(const sg::RevolvedSegment& s) { return {s.start, s.end - s.start}; }

// ---- Presearches ------------------------------------------------------------------

SurfaceParameter extrusion_presearch(const sg::LinearExtrusion& e, Point3 p) {
  // The grid covers the profile's range in u and the whole sweep, 0 to 1, in v. The points come
  // straight from the profile and the sweep vector, without going through the surface variant.
  const auto [t0, t1] = curve_parameter_range_in_step(e.profile);
  return geometry::grid_presearch(
      [&e](double u, double v) { return curve_subs_in_step(e.profile, u) + e.vector * v; }, p, {t0, t1}, {0.0, 1.0},
      geometry::kSurfacePresearchDivisions);
}

SurfaceParameter nurbs_presearch(const sg::NurbsSurface& s, Point3 p) {
  // Wraps the surface in the variant to reuse the knot domain from surface_parameter_range, so the
  // presearch and the evaluation agree on it.
  const auto [ur, vr] = surface_parameter_range(sg::Surface{s});
  return geometry::nurbs_surface_presearch(
      s, p, {{geometry::bound_value(ur.first), geometry::bound_value(ur.second)},
             {geometry::bound_value(vr.first), geometry::bound_value(vr.second)}});
}

// The start of the free-form kinds: the hint, or the kind's presearch.
std::optional<SurfaceParameter> free_form_start(const sg::Surface& surface, Point3 p, const SurfaceHint& hint) {
  // Each return gives a value, which is why callers dereference the result without a test.
  // Elementary surfaces must not get here, nor surfaces of revolution without a hint, because the
  // std::get calls at the end would throw.
  if (hint) return *hint;
  if (const auto* b = std::get_if<sg::BsplineSurface>(&surface)) return geometry::bspline_surface_presearch(*b, p);
  if (const auto* n = std::get_if<sg::NurbsSurface>(&surface)) return nurbs_presearch(*n, p);
  const auto& swept = std::get<sg::SweptSurface>(surface);
  return extrusion_presearch(std::get<sg::LinearExtrusion>(swept), p);
}

}  // namespace

std::optional<SurfaceParameter> refine_nearest_parameter(const sg::Surface& surface, Point3 p, SurfaceParameter start,
                                                         std::size_t trials) {
  // The start must already be in (u, v) order. No parameter range is passed and the result is not
  // brought back into one, so a periodic angle may need reducing by the caller.
  const auto found = geometry::foot_point_newton([&](double u, double v) { return second_ders_at(surface, u, v); }, p,
                                                 start, trials);
  if (found) return SurfaceParameter{found->u, found->v};
  // At a pole or an apex the normal vanishes and the system is singular; a
  // start that already lies on the point is its own answer there.
  if (found.error() == geometry::FootPointFailure::SingularJacobian) {
    const Point3 s = step_surface_subs(surface, start.first, start.second);
    if (std::abs(s.x - p.x) <= kSearchTolerance && std::abs(s.y - p.y) <= kSearchTolerance && std::abs(s.z - p.z) <= kSearchTolerance) {
      return start;
    }
  }
  return std::nullopt;
}

std::optional<SurfaceParameter> revolved_line_search_nearest_parameter(
    const geometry::Processor<sg::RevolvedSegment>& s, Point3 p, const SurfaceHint& hint, std::size_t trials) {
  // This function serves cylinders and cones alike, as both hold a straight segment turned about
  // an axis.
  const auto q = local_point(s.transform, p);
  if (!q) return std::nullopt;
  const auto start =
      revolved_nearest_start(segment_profile(s.entity), Axis{s.entity.origin, s.entity.axis}, *q, hint, trials);
  if (!start) return std::nullopt;
  // The refinement takes a whole surface, so the processor is copied into a cylinder. For a cone
  // this works too, because evaluation uses the same segment formula for both kinds and reads the
  // slant from the segment.
  sg::CylindricalSurface as_surface;
  static_cast<geometry::Processor<sg::RevolvedSegment>&>(as_surface) = s;
  return refine_nearest_parameter(sg::Surface{sg::ElementarySurface{as_surface}}, p,
                                  ordered(s.orientation, start->first, start->second), trials);
}

std::optional<SurfaceParameter> step_surface_search_nearest_parameter(const sg::Surface& surface, Point3 p,
                                                                      const SurfaceHint& hint, std::size_t trials) {
  const auto refine = [&](SurfaceParameter start) { return refine_nearest_parameter(surface, p, start, trials); };
  return std::visit(
      Overloaded{
          [&](const sg::ElementarySurface& e) -> std::optional<SurfaceParameter> {
            return std::visit(
                Overloaded{
                    [&](const sg::Plane& plane) -> std::optional<SurfaceParameter> {
                      // The plane's coordinates are the answer directly, without a hint or trials.
                      // The third coordinate w is ignored here, and u and v are not held to 0 ..
                      // 1.
                      const auto c = geometry::plane_coordinates(plane, p);
                      if (!c) return std::nullopt;
                      return SurfaceParameter{c->u, c->v};
                    },
                    [&](const sg::SphericalSurface& s) -> std::optional<SurfaceParameter> {
                      const auto q = local_point(s.transform, p);
                      if (!q) return std::nullopt;
                      // The kernel's start is (polar angle, longitude).
                      const auto [polar, lon] = geometry::sphere_nearest_start(s.entity, *q, hint);
                      // The evaluator measures latitude from the equator, so a polar angle of 0
                      // becomes pi/2 and one of pi/2 becomes 0. Longitude is the entity's first
                      // parameter, which reverses the kernel's pair.
                      return refine(ordered(s.orientation, lon, kHalfPi - polar));
                    },
                    [&](const sg::CylindricalSurface& s) {
                      return revolved_line_search_nearest_parameter(s, p, hint, trials);
                    },
                    [&](const sg::ToroidalSurface& s) -> std::optional<SurfaceParameter> {
                      // The start is found in the entity's frame, but refine measures against p in
                      // model space, so a transform that distorts lengths affects the start and
                      // not the condition solved for.
                      const auto q = local_point(s.transform, p);
                      if (!q) return std::nullopt;
                      const auto start = geometry::torus_nearest_start(s.entity, *q, hint);
                      if (!start) return std::nullopt;
                      return refine(ordered(s.orientation, start->first, start->second));
                    },
                    [&](const sg::ConicalSurface& s) {
                      return revolved_line_search_nearest_parameter(s, p, hint, trials);
                    },
                },
                static_cast<const sg::ElementarySurface::variant&>(e));
          },
          [&](const sg::SweptSurface& s) -> std::optional<SurfaceParameter> {
            if (const auto* r = std::get_if<sg::SurfaceOfRevolution>(&s)) {
              const auto q = local_point(r->transform, p);
              if (!q) return std::nullopt;
              const auto start = revolved_nearest_start(CurveProfile{r->entity.profile},
                                                        Axis{r->entity.origin, r->entity.axis}, *q, hint, trials);
              if (!start) return std::nullopt;
              return refine(ordered(r->orientation, start->first, start->second));
            }
            // Only the linear extrusion gets here, as the surface of revolution has returned
            // above.
            return refine(*free_form_start(surface, p, hint));
          },
          [&](const sg::BsplineSurface&) { return refine(*free_form_start(surface, p, hint)); },
          [&](const sg::NurbsSurface&) { return refine(*free_form_start(surface, p, hint)); },
      },
      static_cast<const sg::Surface::variant&>(surface));
}

std::optional<SurfaceParameter> revolved_line_find_parameter(const geometry::Processor<sg::RevolvedSegment>& s,
                                                             Point3 p, const SurfaceHint& hint, std::size_t trials) {
  const auto q = local_point(s.transform, p);
  if (!q) return std::nullopt;
  // No refinement on the surface follows, unlike in the nearest search: revolved_find has already
  // compared the turned point with q.
  const auto found = revolved_find(segment_profile(s.entity), Axis{s.entity.origin, s.entity.axis}, *q, hint, trials);
  if (!found) return std::nullopt;
  return ordered(s.orientation, found->first, found->second);
}

std::optional<SurfaceParameter> step_surface_find_parameter(const sg::Surface& surface, Point3 p,
                                                            const SurfaceHint& hint, std::size_t trials) {
  // The Gauss-Newton phase of the free-form kinds and of the extrusion.
  const auto first = [&surface](double u, double v) { return first_ders(surface, u, v); };
  return std::visit(
      Overloaded{
          [&](const sg::ElementarySurface& e) -> std::optional<SurfaceParameter> {
            return std::visit(
                Overloaded{
                    [&](const sg::Plane& plane) -> std::optional<SurfaceParameter> {
                      const auto c = geometry::plane_coordinates(plane, p);
                      // The same coordinates as in the nearest search, but a point off the plane
                      // is refused. The negated comparison refuses a w that is not a number as
                      // well.
                      if (!c || !(std::abs(c->w) <= kSearchTolerance)) return std::nullopt;
                      return SurfaceParameter{c->u, c->v};
                    },
                    [&](const sg::SphericalSurface& s) -> std::optional<SurfaceParameter> {
                      const auto q = local_point(s.transform, p);
                      if (!q) return std::nullopt;
                      const auto found = geometry::sphere_search_parameter(s.entity, *q, hint);
                      if (!found) return std::nullopt;
                      // The kernel's pair is (polar angle, longitude), so its second value comes
                      // first and its first becomes a latitude.
                      return ordered(s.orientation, found->second, kHalfPi - found->first);
                    },
                    [&](const sg::CylindricalSurface& s) { return revolved_line_find_parameter(s, p, hint, trials); },
                    [&](const sg::ToroidalSurface& s) -> std::optional<SurfaceParameter> {
                      const auto q = local_point(s.transform, p);
                      if (!q) return std::nullopt;
                      const auto found = geometry::torus_search_parameter_on_surface(s.entity, *q, hint);
                      if (!found) return std::nullopt;
                      return ordered(s.orientation, found->first, found->second);
                    },
                    [&](const sg::ConicalSurface& s) { return revolved_line_find_parameter(s, p, hint, trials); },
                },
                static_cast<const sg::ElementarySurface::variant&>(e));
          },
          [&](const sg::SweptSurface& s) -> std::optional<SurfaceParameter> {
            if (const auto* r = std::get_if<sg::SurfaceOfRevolution>(&s)) {
              const auto q = local_point(r->transform, p);
              if (!q) return std::nullopt;
              const auto found = revolved_find(CurveProfile{r->entity.profile},
                                               Axis{r->entity.origin, r->entity.axis}, *q, hint, trials);
              if (!found) return std::nullopt;
              return ordered(r->orientation, found->first, found->second);
            }
            // The extrusion relies on this one iteration; there is no second attempt as for the
            // spline surfaces below.
            const auto r = geometry::gauss_newton_point_search(first, p, *free_form_start(surface, p, hint), trials);
            if (!r) return std::nullopt;
            return *r;
          },
          [&](const auto&) -> std::optional<SurfaceParameter> {
            // B-spline and NURBS surfaces: Gauss-Newton, then the bounded
            // refinement over the parameter box from the same start.
            const SurfaceParameter start = *free_form_start(surface, p, hint);
            // The start is computed once and kept, because the refinement below must begin from it
            // and not from wherever the failed iteration stopped.
            if (const auto r = geometry::gauss_newton_point_search(first, p, start, trials)) return *r;
            const auto [ur, vr] = surface_parameter_range(surface);
            // Gives the refinement the three levels of evaluation it asks for. It holds the
            // surface by reference and is used only within this call.
            struct Eval {
              const sg::Surface& s;
              Point3 point(double u, double v) const { return step_surface_subs(s, u, v); }
              geometry::SurfaceFirstDerivatives first(double u, double v) const { return first_ders(s, u, v); }
              geometry::SurfaceSecondDerivatives second(double u, double v) const { return second_ders_at(s, u, v); }
            };
            // Only the bound values are taken, without their included or excluded kind. Nothing is
            // lost for these surfaces, whose knot domains are closed at both ends.
            const geometry::ParameterBox box{{ur.first.value, ur.second.value}, {vr.first.value, vr.second.value}};
            return geometry::bounded_point_refinement(Eval{surface}, p, start, box, trials);
          },
      },
      static_cast<const sg::Surface::variant&>(surface));
}

}  // namespace lv::io
