/*
 * Finds the parameters at which a surface passes through a point, choosing the method by surface
 * kind and giving no value when the check fails. Planes, spheres and non-spindle tori are solved
 * directly, revolutions by a one-parameter search along the profile, and splines by Gauss-Newton,
 * which nets back up with a bounded refinement. Revolved, spherical and toroidal kinds work in the
 * entity's frame, so point and hint are converted going in and the answer is swapped coming out.
 * The placement functions also return the partials at the answer, and SurfaceSearchChain keeps the
 * last placement so that the next search can reuse them.
 */
#include "kernel/geometry/point_inversion.hpp"

#include <bit>
#include <cstdint>
#include <numbers>
#include <variant>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tspline_kind_fwd.hpp"

namespace lv::geometry {

namespace {

using lv::core::kTwoPi;

using detail::as_variant;

// Keeps arguments of acos and asin in their domain: a rounded 1.0000000000000002 would otherwise
// give NaN.
double clamp_unit(double x) { return std::clamp(x, -1.0, 1.0); }

// Evaluator of a kernel surface for the generic phases.
struct KindEval {
  const Surface& surface;
  [[nodiscard]] core::Point3 point(double u, double v) const { return surface_subs(surface, u, v); }
  [[nodiscard]] SurfaceFirstDerivatives first(double u, double v) const { return surface_first_ders(surface, u, v); }
  [[nodiscard]] SurfaceSecondDerivatives second(double u, double v) const {
    return surface_second_ders(surface, u, v);
  }
};

// Start, Gauss-Newton, then the bounded refinement from the start again.
// The partials come from the Gauss-Newton check, or are evaluated at the
// refinement's answer. at_start: the partials at start when the caller has
// them.
std::optional<PlacedParameter> net_search(const Surface& surface, core::Point3 p, SurfaceParameter start,
                                          ParameterBox box, std::size_t trials,
                                          const SurfaceFirstDerivatives* at_start = nullptr) {
  const KindEval eval{surface};
  const auto first = [&eval](double u, double v) { return eval.first(u, v); };
  // Gauss-Newton does not clamp, so an answer returned here may lie outside the box; only the
  // refinement below keeps to it.
  if (const auto r = gauss_newton_point_placement(first, p, start, trials, at_start)) return *r;
  // Any Gauss-Newton failure leads here, whatever its reason. With 100 trials the first phase
  // takes at most 101 steps and this one stops at 400 iterations.
  const auto refined = bounded_point_refinement(eval, p, start, box, trials);
  if (!refined) return std::nullopt;
  return PlacedParameter{*refined, eval.first(refined->first, refined->second)};
}

std::optional<SurfaceParameter> parameter_of(const std::optional<PlacedParameter>& placed) {
  if (!placed) return std::nullopt;
  return placed->parameter;
}

// at_start: the partials at the hint, when the caller has them.
std::optional<PlacedParameter> bspline_net_search(const Surface& surface, const BsplineSurface<core::Point3>& s,
                                                  core::Point3 p, const SurfaceHint& hint, std::size_t trials,
                                                  const SurfaceFirstDerivatives* at_start = nullptr) {
  const auto [ur, vr] = bspline_surface_parameter_range(s);
  const SurfaceParameter start = hint ? *hint : bspline_surface_presearch(s, p);
  // Without a hint the start comes from the presearch, where the caller's partials do not belong,
  // so they are passed on only with a hint.
  return net_search(surface, p, start, {ur, vr}, trials, hint ? at_start : nullptr);
}

std::optional<PlacedParameter> nurbs_net_search(const Surface& surface, const NurbsSurface& s, core::Point3 p,
                                                const SurfaceHint& hint, std::size_t trials,
                                                const SurfaceFirstDerivatives* at_start = nullptr) {
  const auto range = bspline_surface_parameter_range(s);
  // A hint is returned unchanged; otherwise the start is the cylinder-side parameter if the net
  // yields one, else the presearch grid's answer.
  const SurfaceParameter start = nurbs_search_start(s, p, hint);
  return net_search(surface, p, start, {range.first, range.second}, trials, hint ? at_start : nullptr);
}

// Takes an answer from the entity's parameter order to the surface's, as the orientation says; no
// answer stays no answer. It is the counterpart of entity_hint, which converts the hint on the way
// in.
template <class E>
std::optional<SurfaceParameter> swap_for(const Processor<E>& s, const std::optional<SurfaceParameter>& r) {
  if (!r) return std::nullopt;
  return entity_parameters(s.orientation, r->first, r->second);
}

}  // namespace

// ---- Closed forms ----

std::optional<SurfaceParameter> sphere_search_parameter(const Sphere& sphere, core::Point3 local,
                                                       const SurfaceHint& hint) {
  const core::Vector3 d = local - sphere.center;
  const double rho = core::magnitude(d);
  // Written as a negated test so that a NaN distance is refused too.
  if (!(std::abs(sphere.radius - rho) <= kSearchTolerance)) return std::nullopt;
  // Limited to [-1, 1]: rounding may carry |d.z| / rho just past 1 at a pole.
  const double z = clamp_unit(d.z / rho);
  const double theta = std::acos(z);
  const double s = std::sqrt(1.0 - z * z);
  // s is the sine of theta. Near zero the point is at a pole, where any azimuth gives the same
  // point, so the hint's azimuth is kept to avoid a jump between neighbouring samples.
  if (std::abs(s) <= kSearchTolerance) return SurfaceParameter{theta, hint ? hint->second : 0.0};
  // The azimuth from both its sine and cosine (an arc cosine alone reads a
  // point beside the seam meridian 1.5e-8 off it).
  double phi = std::atan2(std::abs(d.y / rho), d.x / rho);
  // atan2 of the absolute y covers only [0, pi]; this mirrors the other half. For d = (0, -3, 4)
  // and radius 5, z is 0.8, phi starts as pi/2 and becomes 3 pi/2. A zero y is mirrored as well,
  // so positive x on the seam gives 2 pi before any hint is applied.
  if (!(d.y / rho > 0.0)) phi = kTwoPi - phi;
  if (hint) phi = angle_towards_hint(phi, hint->second);
  return SurfaceParameter{theta, phi};
}

std::optional<SurfaceParameter> torus_search_parameter_on_surface(const Torus& torus, core::Point3 local,
                                                                 const SurfaceHint& hint) {
  const double big = torus.large_radius;
  const double small = torus.small_radius;
  const core::Point3 m = torus.center;
  double alpha = 0.0;
  double beta = 0.0;
  if (torus_is_spindle(torus)) {
    const auto [a, b, distance] = torus_search_parameter(torus, local, hint);
    // The distance is not needed, because the coordinate check at the end judges both branches
    // alike.
    static_cast<void>(distance);
    alpha = a;
    beta = b;
  } else {
    const core::Vector3 q = local - m;
    beta = std::asin(clamp_unit(q.z / small));
    const double d2 = q.x * q.x + q.y * q.y;
    // asin only reaches the outer half of the tube, so a point nearer the axis than the tube's
    // centre circle is reflected. With big 3, small 1 and q = (2, 0, 0), beta goes from 0 to pi,
    // and ring below is 3 - 1 = 2, as it should be.
    if (big * big > d2) {
      beta = std::numbers::pi - beta;
    } else if (beta < 0.0) {
      beta += kTwoPi;
    }
    if (hint) beta = angle_towards_hint(beta, hint->second);
    const double d = std::sqrt(d2);
    // From both its sine and cosine, as the sphere's azimuth.
    alpha = std::atan2(std::abs(q.y / d), q.x / d);
    if (q.y / d < 0.0) alpha = kTwoPi - alpha;
    if (hint) alpha = angle_towards_hint(alpha, hint->first);
  }
  // Rebuilds the point from the angles. This is what refuses points off the torus, since the clamp
  // hides an excess height: with small 1 and q.z = 2, beta is pi/2 and the rebuilt z is off by 1.
  const double ring = big + small * std::cos(beta);
  const bool on = std::abs(m.x + std::cos(alpha) * ring - local.x) <= kSearchTolerance &&
                  std::abs(m.y + std::sin(alpha) * ring - local.y) <= kSearchTolerance &&
                  std::abs(m.z + small * std::sin(beta) - local.z) <= kSearchTolerance;
  if (!on) return std::nullopt;
  return SurfaceParameter{alpha, beta};
}

// ---- Surfaces of revolution ----

std::optional<SurfaceParameter> revolved_curve_search_parameter(const RevolvedCurve& entity, core::Point3 local,
                                                              const SurfaceHint& hint, std::size_t trials) {
  const Curve& curve = entity.curve;
  const core::Point3 o = entity.revolution.origin;
  const core::Vector3 a = entity.revolution.axis;

  // An end of the profile on the axis answers the point it coincides with.
  const auto opening = revolved_curve_search_start(
      entity, local, hint, [&local](core::Point3 end, double) { return core::near(end, local); });
  // The opening holds either a finished answer at a pole or the start of the search.
  if (const auto* pole = std::get_if<SurfaceParameter>(&opening)) return *pole;
  const auto& start = std::get<RevolvedSearchStart>(opening);

  const auto height = [&](core::Point3 x) { return axis_coordinates(entity.revolution, x).height; };
  const auto radial = [&](core::Point3 x) { return axis_coordinates(entity.revolution, x).radial; };
  const double h = start.point.height;
  const core::Vector3 rho_p = start.point.radial;
  const double rp = start.radius;
  const double theta0 = hint ? hint->second : 0.0;

  // Gauss-Newton on the half-plane distance (height and radius).
  const auto settled = settle_profile_parameter(start.s, trials, [&](double t) -> std::optional<double> {
    const CurveLowDers d = curve_low_ders(curve, 1, t);
    const core::Point3 x = d.point;
    const core::Vector3 tangent = d.d1;
    // e is the speed of the height along the profile. It is the axial part of the tangent only for
    // an axis of unit length.
    const double e = core::dot(tangent, a);
    const core::Vector3 rho_x = radial(x);
    const double rx = core::magnitude(rho_x);
    // On the axis the radius grows at the radial speed whichever way the
    // curve leaves it; the quotient would be 0 / 0 there and no crossing of
    // the axis could be found.
    const core::Vector3 radial_speed = tangent - a * e;
    const double f = rx == 0.0 ? core::magnitude(radial_speed) : core::dot(radial_speed, rho_x) / rx;
    const double den = f * f + e * e;
    // The profile stands still in both height and radius here, so there is no direction to step in
    // and the search gives up.
    if (den == 0.0) return std::nullopt;
    // One Gauss-Newton step in t alone. For a profile (2, 0, t) about the z axis, f is 0 and e is
    // 1; from t = 1 towards height 5 and radius 2 the step gives 1 - (1 - 5) = 5.
    return t - (f * (rx - rp) + e * (height(x) - h)) / den;
  });
  if (!settled) return std::nullopt;
  const double t = *settled;

  const core::Point3 x = curve_subs(curve, t);
  const core::Vector3 rho_x = radial(x);
  // Settling does not mean the profile reaches the point, so height and radius are tested before
  // an angle is sought.
  if (!(std::abs(height(x) - h) <= kSearchTolerance) || !(std::abs(core::magnitude(rho_x) - rp) <= kSearchTolerance)) {
    return std::nullopt;
  }
  double theta = theta0;
  // On the axis every angle gives the same point, so theta keeps the hint's angle, or 0 without
  // one. Elsewhere it is the turn about the axis from the profile point to the given one.
  if (!on_axis_line(local, o, a)) theta = revolution_angle(a, rho_x, rho_p);
  // Turns the profile point by theta and compares it in space, which also tests the angle; the
  // earlier test saw only the half-plane.
  const core::Point3 rotated = o + core::rotation(a, theta) * (x - o);
  if (!core::near(rotated, local)) return std::nullopt;
  return SurfaceParameter{t, theta};
}

std::optional<SurfaceParameter> revolution_search_parameter(const RevolutionSurface& surface, core::Point3 p,
                                                          const SurfaceHint& hint, std::size_t trials) {
  const core::Point3 local = entity_frame_point(surface.transform, p);
  return swap_for(surface,
                  revolved_curve_search_parameter(surface.entity, local, entity_hint(surface.orientation, hint), trials));
}

// ---- The kernel search ----

std::optional<SurfaceParameter> surface_search_parameter(const Surface& surface, core::Point3 p,
                                                       const SurfaceHint& hint, std::size_t trials) {
  return std::visit(
      Overloaded{
          [&](const Plane& plane) -> std::optional<SurfaceParameter> {
            const auto c = plane_coordinates(plane, p);
            // The plane's answer needs neither hint nor trials: u and v are read off, and w alone
            // decides whether the point lies on it.
            if (!c || !(std::abs(c->w) <= kSearchTolerance)) return std::nullopt;
            return SurfaceParameter{c->u, c->v};
          },
          [&](const BsplineSurface<core::Point3>& s) {
            return parameter_of(bspline_net_search(surface, s, p, hint, trials));
          },
          [&](const NurbsSurface& s) { return parameter_of(nurbs_net_search(surface, s, p, hint, trials)); },
          [&](const RevolutionSurface& s) { return revolution_search_parameter(s, p, hint, trials); },
          [&](const Box<TsplineSurface>& s) -> std::optional<SurfaceParameter> {
            const SurfaceParameter start = hint ? *hint : tspline_surface_presearch(*s, p);
            const KindEval eval{surface};
            // T-splines have no bounded refinement behind them: a singular, unsettled or
            // off-surface Gauss-Newton run means no answer.
            const auto r = gauss_newton_point_search([&eval](double u, double v) { return eval.first(u, v); }, p,
                                                     start, trials);
            if (!r) return std::nullopt;
            return *r;
          },
          [&](const SphericalSurface& s) {
            return swap_for(s, sphere_search_parameter(s.entity, entity_frame_point(s.transform, p),
                                                       entity_hint(s.orientation, hint)));
          },
          [&](const ToroidalSurface& s) {
            return swap_for(s, torus_search_parameter_on_surface(s.entity, entity_frame_point(s.transform, p),
                                                                 entity_hint(s.orientation, hint)));
          },
      },
      as_variant(surface));
}

std::optional<PlacedParameter> surface_search_placement(const Surface& surface, core::Point3 p,
                                                        const SurfaceHint& hint, std::size_t trials) {
  // Nets are searched directly to keep the partials from their own check; surface_search_parameter
  // would drop them.
  if (const auto* b = std::get_if<BsplineSurface<core::Point3>>(&as_variant(surface))) {
    return bspline_net_search(surface, *b, p, hint, trials);
  }
  if (const auto* n = std::get_if<NurbsSurface>(&as_variant(surface))) {
    return nurbs_net_search(surface, *n, p, hint, trials);
  }
  const auto found = surface_search_parameter(surface, p, hint, trials);
  if (!found) return std::nullopt;
  // These kinds carry no partials out of their search, so they are evaluated once here, with
  // parameters already in the surface's order.
  return PlacedParameter{*found, surface_first_ders(surface, found->first, found->second)};
}

SurfaceSearchChain::SurfaceSearchChain(const Surface& surface)
    : surface_(surface),
      net_(std::holds_alternative<NurbsSurface>(as_variant(surface)) ||
           std::holds_alternative<BsplineSurface<core::Point3>>(as_variant(surface))) {}

std::optional<SurfaceParameter> SurfaceSearchChain::search(core::Point3 p, const SurfaceHint& hint,
                                                           std::size_t trials) {
  // Other kinds have no evaluation to carry: the plain search.
  if (!net_) return surface_search_parameter(surface_, p, hint, trials);
  // Compares bits, not values: 0.0 and -0.0 count as different, so reuse cannot alter a result
  // even in its last bit.
  const auto same_bits = [](const SurfaceParameter& a, const SurfaceParameter& b) {
    return std::bit_cast<std::uint64_t>(a.first) == std::bit_cast<std::uint64_t>(b.first) &&
           std::bit_cast<std::uint64_t>(a.second) == std::bit_cast<std::uint64_t>(b.second);
  };
  if (hint && last_ && same_bits(last_->parameter, *hint)) {
    // The search reads *last_ by reference and finishes before the assignment replaces it. The
    // carried partials hold only while the surface stays unchanged between calls. As last_ is
    // written here, one chain must not be searched by two threads at once.
    last_ = surface_search_placement(surface_, p, *last_, trials);
  } else {
    // A failed search leaves last_ empty, so the next call takes this branch again and evaluates
    // its own first step.
    last_ = surface_search_placement(surface_, p, hint, trials);
  }
  return parameter_of(last_);
}

std::optional<PlacedParameter> surface_search_placement(const Surface& surface, core::Point3 p,
                                                        const PlacedParameter& from, std::size_t trials) {
  // The hint is always set here, which is what lets the net searches accept from.ders.
  const SurfaceHint hint = from.parameter;
  if (const auto* b = std::get_if<BsplineSurface<core::Point3>>(&as_variant(surface))) {
    return bspline_net_search(surface, *b, p, hint, trials, &from.ders);
  }
  if (const auto* n = std::get_if<NurbsSurface>(&as_variant(surface))) {
    return nurbs_net_search(surface, *n, p, hint, trials, &from.ders);
  }
  // The hint's type selects the overload that takes a hint, so this does not call itself;
  // from.ders goes unused for these kinds.
  return surface_search_placement(surface, p, hint, trials);
}

}  // namespace lv::geometry
