/*
 * Evaluates points, partials and unit normals of the surface kinds held by one variant, and gives
 * their parameter ranges, inverted and transformed copies, and NURBS forms. Public functions visit
 * the variant and hand the work to the formula of that kind. Revolutions, spheres and tori share
 * one path: the pair (u, v) is put into the entity's own order by the orientation flag, the entity
 * is evaluated in its own frame, and the result goes through the transform. Splines go to the
 * basis and net routines, with a division by the weight for NURBS. The only state kept between
 * calls is a per-thread memory of recent angles, which saves sines and cosines without changing
 * results.
 */
#include "kernel/geometry/surface_kinds.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_nets.hpp"

namespace lv::geometry {

namespace {

using lv::core::kTwoPi;
// The homogeneous partials of one NURBS entry go into a fixed 8 x 8 grid.
constexpr std::size_t kNurbsFixedOrders = 8;
// An end of a profile's range, and a profile point on the axis, within this.
constexpr double kPoleTolerance = 1e-6;
// A spindle torus: small radius above the large one by this relative margin.
constexpr double kSpindleMargin = 1e-6;
// Normals within this cosine of the centre normal count as flat.
constexpr double kFlatCosine = 0.999999;
// Degenerate parameter segments of the straight-segment test.
constexpr double kSegmentLength2 = 1e-12;

using detail::as_variant;

// A zero vector has no direction: the reciprocal becomes infinite and the components come out as
// NaN, with no fault raised. The flatness test below relies on its comparison failing for such a
// normal.
core::Vector3 normalized(core::Vector3 n) { return n * (1.0 / std::sqrt(core::dot(n, n))); }

// Divides out the weight, so the homogeneous (2, 4, 6, 2) becomes the point (1, 2, 3).
core::Point3 rational_point(core::Vector4 h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

// S^(m,n) of a NURBS surface from its homogeneous partials; m and n below 8.
core::Vector3 nurbs_entry(const NurbsSurface& s, std::size_t m, std::size_t n, double u, double v) {
  // The point needs no quotient rule, only the division by its weight.
  if (m == 0 && n == 0) return core::to_vector(rational_point(bspline_surface_der_mn_homogeneous(s, 0, 0, u, v)));
  // The homogeneous partials of the rectangle i <= m, j <= n from one basis
  // pass per direction, each equal to its separate evaluation; up to total
  // order 2 (the tangents and curvatures asked for most) as the low
  // partials, the same slots without the square.
  const auto quotient = [&](const auto& slots) {
    // The quotient rule fetches each homogeneous partial through this callback, so the packed slot
    // order is known only to low_partial_slot.
    return detail::surface_rat_der_impl<core::Vector4>(
        [&](std::size_t i, std::size_t j) { return slots.at(low_partial_slot(i, j)); }, m, n);
  };
  // The order is a template argument, so each low total order needs its own call; the sum m + n
  // picks it, and (1, 0) and (0, 1) share this one.
  if (m + n == 1) return quotient(bspline_surface_low_partials<1>(s, u, v));
  if (m + n == 2) return quotient(bspline_surface_low_partials<2>(s, u, v));
  // A triangle of total order m + n holds the whole rectangle i <= m, j <= n. For (2, 1) that is
  // order 3, which also fills slots such as (3, 0) that the quotient does not need.
  const SurfaceDerivatives<core::Vector4> h = bspline_surface_ders(s, m + n, u, v);
  return surface_rat_der(h, m, n);
}

// The corner o is the point at (0, 0), p at (1, 0) and q at (0, 1). With o at zero, p = (2, 0, 0)
// and q = (0, 3, 0), the pair (0.5, 1) gives (1, 3, 0). The map is linear in each parameter with
// no mixed term, so partials of total order two and above are zero.
core::Vector3 plane_der(const Plane& p, std::size_t m, std::size_t n, double u, double v) {
  // v (q - o) + (u (p - o) + o), per coordinate: the order of the point.
  if (m == 0 && n == 0) return (p.q - p.o) * v + ((p.p - p.o) * u + core::to_vector(p.o));
  // The partial is the full edge vector, not a unit one: its length is the distance covered as u
  // goes from 0 to 1.
  if (m == 1 && n == 0) return p.p - p.o;
  if (m == 0 && n == 1) return p.q - p.o;
  return {};
}

// Adapts an entity formula, which takes the entity as first argument, to the callback that
// processor_surface_der_mn expects. The formula itself knows nothing of orientation or transform.
template <class E, class Der>
core::Vector3 processor_der(const Processor<E>& p, std::size_t m, std::size_t n, double u, double v,
                            const Der& der) {
  return processor_surface_der_mn(p.transform, p.orientation, m, n, u, v,
                                  [&](std::size_t a, std::size_t b, double s, double t) {
                                    // Orders a, b and parameters s, t are already in the entity's
                                    // order here, so they must not be exchanged again.
                                    return der(p.entity, a, b, s, t);
                                  });
}

// Every partial (i, j), i + j <= n, of a processor surface from the entity's
// partials of order n taken together: each slot as processor_der forms it.
template <class E, class EntityDers>
SurfaceDerivatives<core::Vector3> processor_ders(const Processor<E>& p, std::size_t n, double u, double v,
                                                 const EntityDers& entity_ders) {
  // Parameters are put in the entity's order once for the whole triangle; the orders are matched
  // slot by slot below.
  const auto [a, b] = entity_parameters(p.orientation, u, v);
  const SurfaceDerivatives<core::Vector3> e = entity_ders(p.entity, n, a, b);
  SurfaceDerivatives<core::Vector3> out(n);
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; i + j <= n; ++j) {
      // When the parameters are exchanged the orders are too: surface partial (2, 0) then reads
      // entity slot (0, 2). The sum of the orders does not change, so the slot stays inside the
      // triangle.
      const auto [ea, eb] = entity_orders(p.orientation, i, j);
      const core::Vector3 d = e.array[ea][eb];
      // Only slot (0, 0) is a position and takes the point transform. The others are directions,
      // and a translation added to them would make them wrong.
      out.array[i][j] = i == 0 && j == 0 ? core::to_vector(core::transform_point(p.transform, core::to_point(d)))
                                         : core::transform_vector(p.transform, d);
    }
  }
  return out;
}

// The entity partials from sines and cosines taken once: sphere (theta, phi)
// and torus (phi, psi), each without the centre.
core::Vector3 sphere_partial(double radius, std::size_t i, std::size_t j, double st, double ct, double sp,
                             double cp) {
  // Each of x and y is a factor in theta times a factor in phi, so order i acts on the first and
  // order j on the second. The z coordinate has no phi in it and vanishes for j > 0. With radius 2
  // and both angles zero, partial (1, 0) is (2, 0, 0).
  const double a = sin_der(i, st, ct);
  const core::Vector3 d{a * cos_der(j, sp, cp), a * sin_der(j, sp, cp), j == 0 ? cos_der(i, st, ct) : 0.0};
  return d * radius;
}

// Order i belongs to the turn about the z axis (sb, cb), order j to the angle round the tube (sa,
// ca).
core::Vector3 torus_partial(const Torus& e, std::size_t i, std::size_t j, double sb, double cb, double sa,
                            double ca) {
  const double r = e.small_radius;
  // rho is the signed distance from the axis, or its derivative. The large radius is constant and
  // drops out at the first derivative by the tube angle. Radii 5 and 2 with ca = 1 give rho = 7 at
  // order 0.
  const double rho = j == 0 ? e.large_radius + r * ca : r * cos_der(j, sa, ca);
  // Height depends on the tube angle alone, so any order in the turn makes it zero.
  return {rho * cos_der(i, sb, cb), rho * sin_der(i, sb, cb), i == 0 ? r * sin_der(j, sa, ca) : 0.0};
}

// The sine and cosine of an angle this thread last met: the points of a
// seam or of any line along a surface of revolution's profile share the
// angle it is turned by, and the points along a ball's or a torus's
// parameter line (its seams, a torus's tube and ring circles) share one of
// its two angles; each took both afresh. A pure function of the angle's
// bits, so a remembered pair is the pair taken afresh.
struct RecentAngle {
  // The flag is needed because zero bits are also the pattern of the angle 0.0. Without it a first
  // query for 0.0 would match the initial state and return cosine 0 instead of 1.
  bool known = false;
  std::uint64_t bits = 0;
  double sine = 0.0;
  double cosine = 0.0;
};

// The angle a profile is turned by, and the first and second angles of a
// ball or a torus.
thread_local RecentAngle recent_revolution_angle;
// First and second angles are remembered apart, so walking along a parameter line replaces only
// the moving angle and keeps the fixed one. Spheres and tori can share these slots because the
// stored pair depends on the angle alone.
thread_local RecentAngle recent_first_angle;
thread_local RecentAngle recent_second_angle;

[[gnu::always_inline]] inline std::pair<double, double> recent_angle_trig(RecentAngle& recent, double theta) {
  // Bits are compared rather than values: 0.0 and -0.0 compare equal as doubles but have sines of
  // different sign, while a NaN never equals itself though its bits do match.
  const auto bits = std::bit_cast<std::uint64_t>(theta);
  // Only one angle is held and a miss overwrites it, so the sequence a, b, a computes three times
  // while a, a, b computes twice.
  if (!recent.known || recent.bits != bits) recent = {true, bits, std::sin(theta), std::cos(theta)};
  return {recent.sine, recent.cosine};
}

// Revolutions have a slot of their own, so sphere and torus evaluations in between do not push out
// the turning angle.
[[gnu::always_inline]] inline std::pair<double, double> revolution_angle_trig(double theta) {
  return recent_angle_trig(recent_revolution_angle, theta);
}

// rotation_der_apply with the angle's sine and cosine given.
core::Vector3 rotation_der_apply_sc(core::Vector3 a, double s, double c, std::size_t k, core::Vector3 x) {
  // This is Rodrigues' rotation formula differentiated k times by the angle: only the sine and
  // cosine factors change with k. The axis a must have unit length, or the result is no longer a
  // pure rotation.
  const double ck = cos_der(k, s, c);
  const double sk = sin_der(k, s, c);
  // The factor 1 - cos keeps its constant 1 only at order 0; every higher order is the negated
  // derivative of the cosine. At k = 1, ck is -s and mu is therefore s.
  const double mu = k == 0 ? 1.0 - c : -ck;
  return x * ck + core::cross(a, x) * sk + a * (mu * core::dot(a, x));
}

}  // namespace

// ---- Entities ---------------------------------------------------------------

double sin_der(std::size_t k, double s, double c) {
  // Derivatives of the sine repeat with period four, so any order is answered from the two given
  // values: k = 5 has remainder 1 and gives the cosine.
  switch (k % 4) {
    case 0: return s;
    case 1: return c;
    case 2: return -s;
    default: return -c;
  }
}
// The same cycle one step ahead: cos_der(k) equals sin_der(k + 1), so k = 3 gives the sine.
double cos_der(std::size_t k, double s, double c) {
  switch (k % 4) {
    case 0: return c;
    case 1: return -s;
    case 2: return -c;
    default: return s;
  }
}

// Takes the sine and cosine afresh and leaves the remembered revolution angle untouched.
core::Vector3 rotation_der_apply(core::Vector3 a, double theta, std::size_t k, core::Vector3 x) {
  return rotation_der_apply_sc(a, std::sin(theta), std::cos(theta), k, x);
}

// Order a counts derivatives along the profile and k derivatives by the turning angle. The two
// separate: the profile's derivative of order a is computed first, then the differentiated
// rotation is applied to it.
core::Vector3 revolved_curve_der(const RevolvedCurve& e, std::size_t a, std::size_t k, double s, double theta) {
  const core::Vector3 axis = e.revolution.axis;
  const core::Vector3 origin = core::to_vector(e.revolution.origin);
  // The rotation formula turns about a line through zero, so a profile point is first taken
  // relative to the axis origin. Profile derivatives are already free of the origin and need no
  // shift.
  const core::Vector3 d = a == 0 ? core::to_vector(curve_subs(e.curve, s)) - origin : curve_der_n(e.curve, a, s);
  const auto [st, ct] = revolution_angle_trig(theta);
  const core::Vector3 r = rotation_der_apply_sc(axis, st, ct, k, d);
  // The origin goes back on for the point alone; it is constant and vanishes from every partial.
  return a == 0 && k == 0 ? r + origin : r;
}

// Saves the curve evaluation when the caller already holds the profile point, which must be the
// one at the profile parameter that (u, v) stands for. Only the turning angle is read from the
// pair.
core::Point3 revolution_point_from_profile(const RevolutionSurface& s, core::Point3 profile_point, double u,
                                          double v) {
  // revolved_curve_der (0, 0) through processor_surface_der_mn, the profile
  // point given.
  const double theta = entity_parameters(s.orientation, u, v).second;
  const core::Vector3 origin = core::to_vector(s.entity.revolution.origin);
  const auto [st, ct] = revolution_angle_trig(theta);
  // Order 0 is the rotation itself, applied relative to the axis origin; the origin is added back
  // before the transform.
  const core::Vector3 r =
      rotation_der_apply_sc(s.entity.revolution.axis, st, ct, 0, core::to_vector(profile_point) - origin);
  return core::transform_point(s.transform, core::to_point(r + origin));
}

core::Vector3 sphere_der_from_trig(const Sphere& e, std::size_t i, std::size_t j, double sin_theta, double cos_theta,
                                   double sin_phi, double cos_phi) {
  const core::Vector3 r = sphere_partial(e.radius, i, j, sin_theta, cos_theta, sin_phi, cos_phi);
  // sphere_partial works about zero, so the centre belongs to the point only; adding it to a
  // partial would shift a direction.
  return i == 0 && j == 0 ? r + core::to_vector(e.center) : r;
}

core::Vector3 torus_der_from_trig(const Torus& e, std::size_t i, std::size_t j, double sin_phi, double cos_phi,
                                  double sin_psi, double cos_psi) {
  const core::Vector3 d = torus_partial(e, i, j, sin_phi, cos_phi, sin_psi, cos_psi);
  // As for the sphere, the centre enters at order (0, 0) and nowhere else.
  return i == 0 && j == 0 ? d + core::to_vector(e.center) : d;
}

// Goes through the remembered angles, so asking for several partials at one parameter pair
// computes the sines and cosines once.
core::Vector3 sphere_der(const Sphere& e, std::size_t i, std::size_t j, double theta, double phi) {
  const auto [st, ct] = recent_angle_trig(recent_first_angle, theta);
  const auto [sp, cp] = recent_angle_trig(recent_second_angle, phi);
  return sphere_der_from_trig(e, i, j, st, ct, sp, cp);
}

core::Vector3 torus_der(const Torus& e, std::size_t i, std::size_t j, double phi, double psi) {
  // Mind the names: sp and cp belong here to the first angle, the turn about the axis, while in
  // sphere_der they belong to the second.
  const auto [sp, cp] = recent_angle_trig(recent_first_angle, phi);
  const auto [ss, cs] = recent_angle_trig(recent_second_angle, psi);
  return torus_der_from_trig(e, i, j, sp, cp, ss, cs);
}

namespace {

// A ball's or a ring's point: its partial (0, 0) through the processor as
// surface_der_mn forms it (the angles' sines and cosines from the same
// recent pairs, in the same order), with the orders known here.
core::Point3 sphere_point(const SphericalSurface& p, double u, double v) {
  // Both remembered angles are keyed in the entity's order, after any exchange, so a point and a
  // partial at the same (u, v) find the same entries.
  const auto [theta, phi] = entity_parameters(p.orientation, u, v);
  const auto [st, ct] = recent_angle_trig(recent_first_angle, theta);
  const auto [sp, cp] = recent_angle_trig(recent_second_angle, phi);
  return core::transform_point(p.transform, core::to_point(sphere_der_from_trig(p.entity, 0, 0, st, ct, sp, cp)));
}

// The torus counterpart of sphere_point; ss and cs are the sine and cosine of the tube angle.
core::Point3 torus_point(const ToroidalSurface& p, double u, double v) {
  const auto [phi, psi] = entity_parameters(p.orientation, u, v);
  const auto [sp, cp] = recent_angle_trig(recent_first_angle, phi);
  const auto [ss, cs] = recent_angle_trig(recent_second_angle, psi);
  return core::transform_point(p.transform, core::to_point(torus_der_from_trig(p.entity, 0, 0, sp, cp, ss, cs)));
}

}  // namespace

namespace {

// The orders of an EntitySecondDerivatives, in its order.
constexpr std::array<std::pair<std::size_t, std::size_t>, 6> kSecondOrders{
    {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}}};

}  // namespace

// Takes its sines and cosines directly and neither reads nor changes the remembered angles.
EntitySecondDerivatives sphere_entity_second_ders(const Sphere& e, double theta, double phi) {
  const double st = std::sin(theta);
  const double ct = std::cos(theta);
  const double sp = std::sin(phi);
  const double cp = std::cos(phi);
  EntitySecondDerivatives out;
  // The same index walks the result and kSecondOrders, so both must keep the same length and
  // order: index 4, for instance, is the mixed partial (1, 1).
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto [i, j] = kSecondOrders[k];
    out[k] = sphere_partial(e.radius, i, j, st, ct, sp, cp);
  }
  // The loop leaves every slot relative to the centre; only slot 0, the point, is moved.
  out[0] = out[0] + core::to_vector(e.center);
  return out;
}

// Here sb, cb come from phi and sa, ca from psi, matching the parameter names of torus_partial.
EntitySecondDerivatives torus_entity_second_ders(const Torus& e, double phi, double psi) {
  const double sb = std::sin(phi);
  const double cb = std::cos(phi);
  const double sa = std::sin(psi);
  const double ca = std::cos(psi);
  EntitySecondDerivatives out;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto [i, j] = kSecondOrders[k];
    out[k] = torus_partial(e, i, j, sb, cb, sa, ca);
  }
  out[0] = out[0] + core::to_vector(e.center);
  return out;
}

// Fills the triangle i + j <= n, six slots for n = 2, from four trigonometric calls whatever the
// order.
SurfaceDerivatives<core::Vector3> sphere_entity_ders(const Sphere& e, std::size_t n, double theta, double phi) {
  const double st = std::sin(theta);
  const double ct = std::cos(theta);
  const double sp = std::sin(phi);
  const double cp = std::cos(phi);
  SurfaceDerivatives<core::Vector3> out(n);
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; i + j <= n; ++j) out.array[i][j] = sphere_partial(e.radius, i, j, st, ct, sp, cp);
  }
  out.array[0][0] = out.array[0][0] + core::to_vector(e.center);
  return out;
}

// Same scheme as the sphere's triangle, with the centre again added to slot (0, 0) after the loop.
SurfaceDerivatives<core::Vector3> torus_entity_ders(const Torus& e, std::size_t n, double phi, double psi) {
  const double sb = std::sin(phi);
  const double cb = std::cos(phi);
  const double sa = std::sin(psi);
  const double ca = std::cos(psi);
  SurfaceDerivatives<core::Vector3> out(n);
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; i + j <= n; ++j) out.array[i][j] = torus_partial(e, i, j, sb, cb, sa, ca);
  }
  out.array[0][0] = out.array[0][0] + core::to_vector(e.center);
  return out;
}

SurfaceDerivatives<core::Vector3> revolved_curve_entity_ders(const RevolvedCurve& e, std::size_t n, double s,
                                                             double theta) {
  const core::Vector3 axis = e.revolution.axis;
  const core::Vector3 origin = core::to_vector(e.revolution.origin);
  const auto [st, ct] = revolution_angle_trig(theta);
  // The profile's orders 0 .. n from one evaluation, each used for every
  // angle order it meets; the usual low orders in a buffer here, not in a
  // zeroed array of every slot.
  constexpr std::size_t kInline = 4;
  // Four slots hold profile orders 0 to 3, so orders up to n = 3 need no heap storage for the
  // profile.
  std::array<core::Vector3, kInline> inline_orders;
  std::vector<core::Vector3> more_orders;
  std::span<core::Vector3> profile(inline_orders);
  // Order n needs n + 1 slots: n = 3 just fits the buffer, n = 4 needs five and moves to the
  // vector. The vector is declared outside this block because the span goes on pointing into it.
  if (n >= kInline) {
    more_orders.resize(n + 1);
    profile = more_orders;
  }
  // The span may be longer than needed, four slots for n = 1, say; the loop below reads entries 0
  // to n only.
  curve_ders_into(e.curve, n, s, profile);
  SurfaceDerivatives<core::Vector3> out(n);
  for (std::size_t a = 0; a <= n; ++a) {
    // Only the position is taken relative to the axis origin; the one shifted vector then serves
    // every angle order k.
    const core::Vector3 d = a == 0 ? profile[0] - origin : profile[a];
    for (std::size_t k = 0; a + k <= n; ++k) out.array[a][k] = rotation_der_apply_sc(axis, st, ct, k, d);
  }
  out.array[0][0] = out.array[0][0] + origin;
  return out;
}

// The three overloads differ only in the entity function they pass on, so orientation and
// transform are treated alike in processor_ders.
SurfaceDerivatives<core::Vector3> processor_surface_ders(const RevolutionSurface& s, std::size_t n, double u,
                                                         double v) {
  return processor_ders(s, n, u, v, revolved_curve_entity_ders);
}
SurfaceDerivatives<core::Vector3> processor_surface_ders(const SphericalSurface& s, std::size_t n, double u,
                                                         double v) {
  return processor_ders(s, n, u, v, sphere_entity_ders);
}
SurfaceDerivatives<core::Vector3> processor_surface_ders(const ToroidalSurface& s, std::size_t n, double u,
                                                         double v) {
  return processor_ders(s, n, u, v, torus_entity_ders);
}

// Where an end of the profile lies on the axis, the partial by the angle is zero and the usual
// cross product has no direction. There the normal comes from the axis and the profile's tangent
// instead; elsewhere it is the cross product of the two partials.
core::Vector3 revolved_curve_normal(const RevolvedCurve& e, double s, double theta) {
  const auto [t0, t1] = curve_range_tuple(e.curve);
  const core::Vector3 a = e.revolution.axis;
  const core::Point3 o = e.revolution.origin;
  const auto on_axis = [&](core::Point3 p) {
    // With a unit axis, the length of this cross product is the distance of p from the axis. The
    // tolerance is applied to each component, not to the length.
    const core::Vector3 c = core::cross(a, p - o);
    return std::abs(c.x) <= kPoleTolerance && std::abs(c.y) <= kPoleTolerance && std::abs(c.z) <= kPoleTolerance;
  };
  // Both conditions are needed: an end that is off the axis, such as the rim of an open cylinder,
  // falls through to the general formula.
  if (std::abs(s - t0) <= kPoleTolerance) {
    if (on_axis(curve_subs(e.curve, s))) {
      const core::Vector3 d = curve_der(e.curve, s);
      // Leaving the axis along d, nearby points move round along a x d, which stands in for the
      // vanished partial. With axis (0, 0, 1) and d = (1, 0, 0) the result is (0, 0, 1).
      return normalized(core::cross(d, core::cross(a, d)));
    }
  } else if (std::abs(s - t1) <= kPoleTolerance) {
    if (on_axis(curve_subs(e.curve, s))) {
      const core::Vector3 d = curve_der(e.curve, s);
      // At the far end the profile runs into the axis, so nearby points lie on the side of -d and
      // the inner factors change places. The same axis and tangent now give (0, 0, -1).
      return normalized(core::cross(d, core::cross(d, a)));
    }
  }
  // The profile's point and tangent from one evaluation (curve_subs's and
  // curve_der's bits).
  const CurveLowDers c = curve_low_ders(e.curve, 1, s);
  // The profile's tangent is turned to the angle; the other partial turns the point relative to
  // the axis origin. Crossing them in the order profile, angle fixes the side the normal points
  // to.
  const core::Vector3 ss = core::rotation(a, theta) * c.d1;
  const core::Vector3 st = core::rotation_angle_derivative(a, theta) * (c.point - o);
  return normalized(core::cross(ss, st));
}

// The sphere's point formula without radius and centre; its length is already one, so no
// normalizing is needed.
core::Vector3 sphere_entity_normal(double theta, double phi) {
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

core::Vector3 torus_entity_normal(const Torus& e, double phi, double psi) {
  const double big = e.large_radius;
  const double small = e.small_radius;
  // On the inner part of a spindle torus the signed distance from the axis is negative, which
  // reverses the cross product of the partials, so the normal is reversed to match. With radii 1
  // and 2, psi = pi gives 1 - 2 = -1 and flips, while psi = 0 gives 3 and does not.
  const bool flip = small - big > (big + small) * kSpindleMargin && big + std::cos(psi) * small < 0.0;
  const core::Vector3 n{std::cos(phi) * std::cos(psi), std::sin(phi) * std::cos(psi), std::sin(psi)};
  return flip ? -n : n;
}

// ---- Evaluation -------------------------------------------------------------

core::Vector3 surface_der_mn(const Surface& surface, std::size_t m, std::size_t n, double u, double v) {
  return std::visit(
      Overloaded{
          [&](const Plane& p) { return plane_der(p, m, n, u, v); },
          [&](const BsplineSurface<core::Point3>& s) { return bspline_surface_der_mn(s, m, n, u, v); },
          [&](const NurbsSurface& s) {
            // The limit holds for each direction by itself, not for the sum, and is tested before
            // any evaluation.
            if (m >= kNurbsFixedOrders || n >= kNurbsFixedOrders) {
              throw core::KernelFault("a NURBS surface derivative order must be at most 7 in each direction");
            }
            return nurbs_entry(s, m, n, u, v);
          },
          [&](const RevolutionSurface& p) { return processor_der(p, m, n, u, v, revolved_curve_der); },
          [&](const Box<TsplineSurface>& s) { return tspline_kind::der_mn(*s, m, n, u, v); },
          [&](const SphericalSurface& p) { return processor_der(p, m, n, u, v, sphere_der); },
          [&](const ToroidalSurface& p) { return processor_der(p, m, n, u, v, torus_der); },
      },
      as_variant(surface));
}

// Agrees with the order (0, 0) of surface_der_mn, but spheres and tori take a shorter path with
// the orders fixed, and NURBS go straight to the division by the weight.
core::Point3 surface_subs(const Surface& surface, double u, double v) {
  return std::visit(
      Overloaded{
          [&](const Plane& p) { return core::to_point(plane_der(p, 0, 0, u, v)); },
          [&](const BsplineSurface<core::Point3>& s) { return core::to_point(bspline_surface_der_mn(s, 0, 0, u, v)); },
          [&](const NurbsSurface& s) { return rational_point(bspline_surface_der_mn_homogeneous(s, 0, 0, u, v)); },
          [&](const Box<TsplineSurface>& s) { return tspline_kind::subs(*s, u, v); },
          [&](const RevolutionSurface& p) { return core::to_point(processor_der(p, 0, 0, u, v, revolved_curve_der)); },
          [&](const SphericalSurface& p) { return sphere_point(p, u, v); },
          [&](const ToroidalSurface& p) { return torus_point(p, u, v); },
      },
      as_variant(surface));
}

core::Vector3 surface_uder(const Surface& s, double u, double v) { return surface_der_mn(s, 1, 0, u, v); }
core::Vector3 surface_vder(const Surface& s, double u, double v) { return surface_der_mn(s, 0, 1, u, v); }
core::Vector3 surface_uuder(const Surface& s, double u, double v) { return surface_der_mn(s, 2, 0, u, v); }
core::Vector3 surface_uvder(const Surface& s, double u, double v) { return surface_der_mn(s, 1, 1, u, v); }
core::Vector3 surface_vvder(const Surface& s, double u, double v) { return surface_der_mn(s, 0, 2, u, v); }

SurfaceDerivatives<core::Vector3> surface_ders(const Surface& surface, std::size_t n, double u, double v) {
  // Checked before anything sized by n is built.
  detail::check_max_order(n);
  // Each kind fills the triangle from one evaluation of what its partials
  // share (basis values, sines and cosines, profile derivatives); every slot
  // equals the kind's separate partial.
  const auto each_slot = [&](const auto& partial) {
    // Serves planes and T-splines, whose partials are asked for one at a time; slots with i + j >
    // n are not written by the loop.
    SurfaceDerivatives<core::Vector3> out(n);
    for (std::size_t i = 0; i <= n; ++i) {
      for (std::size_t j = 0; i + j <= n; ++j) out.array[i][j] = partial(i, j);
    }
    return out;
  };
  return std::visit(
      Overloaded{
          [&](const Plane& p) { return each_slot([&](std::size_t i, std::size_t j) { return plane_der(p, i, j, u, v); }); },
          [&](const BsplineSurface<core::Point3>& s) { return bspline_surface_ders(s, n, u, v); },
          [&](const NurbsSurface& s) { return rational_surface_ders(bspline_surface_ders(s, n, u, v)); },
          [&](const RevolutionSurface& s) { return processor_surface_ders(s, n, u, v); },
          [&](const Box<TsplineSurface>& s) {
            return each_slot([&](std::size_t i, std::size_t j) { return tspline_kind::der_mn(*s, i, j, u, v); });
          },
          [&](const SphericalSurface& s) { return processor_surface_ders(s, n, u, v); },
          [&](const ToroidalSurface& s) { return processor_surface_ders(s, n, u, v); },
      },
      as_variant(surface));
}

// For planes and splines the direction is the u partial crossed with the v partial, so exchanging
// the parameters reverses it. A plane's normal ignores u and v.
core::Vector3 surface_normal(const Surface& surface, double u, double v) {
  return std::visit(
      Overloaded{
          [&](const Plane& p) { return normalized(core::cross(p.p - p.o, p.q - p.o)); },
          [&](const BsplineSurface<core::Point3>& s) {
            return normalized(core::cross(bspline_surface_der_mn(s, 1, 0, u, v), bspline_surface_der_mn(s, 0, 1, u, v)));
          },
          [&](const NurbsSurface& s) { return nurbs_surface_normal(s, u, v); },
          [&](const RevolutionSurface& p) {
            // The entity's normal is asked for in its own parameters; orientation and transform
            // are passed along for processor_surface_normal to apply.
            return processor_surface_normal(p.transform, p.orientation, u, v, [&](double s, double t) {
              return revolved_curve_normal(p.entity, s, t);
            });
          },
          [&](const Box<TsplineSurface>& s) {
            return normalized(core::cross(tspline_kind::der_mn(*s, 1, 0, u, v), tspline_kind::der_mn(*s, 0, 1, u, v)));
          },
          [&](const SphericalSurface& p) {
            // The entity is not needed here, since a sphere's normal depends on neither its radius
            // nor its centre.
            return processor_surface_normal(p.transform, p.orientation, u, v, sphere_entity_normal);
          },
          [&](const ToroidalSurface& p) {
            return processor_surface_normal(p.transform, p.orientation, u, v, [&](double s, double t) {
              return torus_entity_normal(p.entity, s, t);
            });
          },
      },
      as_variant(surface));
}

std::pair<core::Vector3, core::Vector3> surface_pair_normals(const Surface& a, double ua, double va, const Surface& b,
                                                             double ub, double vb) {
  const core::Vector3 na = surface_normal(a, ua, va);
  return {na, surface_normal(b, ub, vb)};
}

// The result is u-major: with three values in vs, the pair (us[1], vs[2]) is entry 1 * 3 + 2 = 5.
// If either span is empty, so is the result.
std::vector<core::Vector3> surface_normal_grid(const Surface& surface, std::span<const double> us,
                                               std::span<const double> vs) {
  std::vector<core::Vector3> out;
  out.reserve(us.size() * vs.size());
  for (const double u : us) {
    for (const double v : vs) out.push_back(surface_normal(surface, u, v));
  }
  return out;
}

std::vector<core::Vector3> surface_normal_row(const Surface& surface, double u, std::span<const double> vs) {
  // The one-element span points at this function's own parameter; that is enough, as the grid
  // returns a vector of values and keeps no span.
  return surface_normal_grid(surface, std::span<const double>(&u, 1), vs);
}

// Here v is measured on a stretched scale and is brought back first: stretch 2 and v = 3 evaluate
// at 1.5. The normal itself is not rescaled.
core::Vector3 surface_normal_stretched(const Surface& surface, double stretch, double u, double v) {
  return surface_normal(surface, u, v / stretch);
}

// Compares normals at the four corners and the centre only, so true speaks for those five samples.
// The corners a and b may be given in either order.
bool surface_flat_over_rectangle(const Surface& surface, std::pair<double, double> a, std::pair<double, double> b) {
  // An unbounded rectangle has no usable centre, so it counts as not flat before anything is
  // evaluated.
  for (const double x : {a.first, a.second, b.first, b.second}) {
    if (!std::isfinite(x)) return false;
  }
  const std::pair<double, double> m{(a.first + b.first) / 2, (a.second + b.second) / 2};
  const core::Vector3 nm = surface_normal(surface, m.first, m.second);
  // The limit on the cosine allows about 0.0014 radians, or 0.08 degrees, between a probe and the
  // centre.
  const std::pair<double, double> probes[] = {a, {b.first, a.second}, {a.first, b.second}, b, m};
  for (const auto& [u, v] : probes) {
    // Not greater (a NaN product included) ends the test.
    if (!(core::dot(surface_normal(surface, u, v), nm) > kFlatCosine)) return false;
  }
  return true;
}

// ---- Ranges, copies, transforms -----------------------------------------------

std::pair<ParameterRange, ParameterRange> surface_parameter_range_in_geometry(const Surface& surface) {
  using B = ParameterBound;
  const ParameterRange unit{B::included(0.0), B::included(1.0)};
  // A full turn leaves out its end because 0 and two pi are the same place. A torus has this range
  // in both directions, which is why its case needs no ordering.
  const ParameterRange turn{B::included(0.0), B::excluded(kTwoPi)};
  const auto ordered = [](bool orientation, ParameterRange a, ParameterRange b) {
    // Callers pass the entity's first range first; the pair is exchanged just as the parameters
    // are.
    return orientation ? std::pair{a, b} : std::pair{b, a};
  };
  const auto spline = [](const auto& s) {
    const auto [ur, vr] = bspline_surface_parameter_range(s);
    return std::pair{ParameterRange{B::included(ur.first), B::included(ur.second)},
                     ParameterRange{B::included(vr.first), B::included(vr.second)}};
  };
  return std::visit(
      Overloaded{
          [&](const Plane&) { return std::pair{unit, unit}; },
          [&](const BsplineSurface<core::Point3>& s) { return spline(s); },
          [&](const NurbsSurface& s) { return spline(s); },
          [&](const RevolutionSurface& p) {
            return ordered(p.orientation, curve_parameter_range(p.entity.curve), turn);
          },
          [&](const Box<TsplineSurface>&) { return std::pair{unit, unit}; },
          [&](const SphericalSurface& p) {
            // Both ends of the polar angle are included, since 0 and pi are different poles.
            return ordered(p.orientation, ParameterRange{B::included(0.0), B::included(std::numbers::pi)}, turn);
          },
          [&](const ToroidalSurface&) { return std::pair{turn, turn}; },
      },
      as_variant(surface));
}

// Inverting means exchanging u and v, which reverses the cross product of the partials. Planes
// swap p and q, and spline nets swap their axes on a copy.
Surface surface_inverted(const Surface& surface) {
  return std::visit(Overloaded{
                        [](const Plane& p) -> Surface { return Plane{p.o, p.q, p.p}; },
                        [](const BsplineSurface<core::Point3>& s) -> Surface {
                          auto c = s;
                          bspline_surface_swap_axes(c);
                          return c;
                        },
                        [](const NurbsSurface& s) -> Surface {
                          auto c = s;
                          bspline_surface_swap_axes(c);
                          return c;
                        },
                        [](const Box<TsplineSurface>& s) -> Surface { return tspline_kind::inverted(*s); },
                        [](const auto& p) -> Surface {
                          auto c = p;
                          // For revolutions, spheres and tori the flag alone expresses the
                          // exchange; entity and transform stay as they are, and a second
                          // inversion restores the original.
                          c.orientation = !c.orientation;
                          return c;
                        },
                    },
                    as_variant(surface));
}

// Planes and spline nets take the matrix into their points. Revolutions, spheres and tori keep
// their entity and multiply m on the left of the stored transform, so m acts after it.
void surface_transform_in_place(Surface& surface, const core::Matrix4& m) {
  std::visit(Overloaded{
                 [&](Plane& p) {
                   // All three members are positions, not directions, so each takes the full point
                   // transform, translation included.
                   p.o = core::transform_point(m, p.o);
                   p.p = core::transform_point(m, p.p);
                   p.q = core::transform_point(m, p.q);
                 },
                 [&](BsplineSurface<core::Point3>& s) {
                   for (auto& row : s.control_points) {
                     for (auto& pt : row) pt = core::transform_point(m, pt);
                   }
                 },
                 [&](NurbsSurface& s) {
                   for (auto& row : s.control_points) {
                     // Homogeneous points are multiplied as they are, with no division by the
                     // weight, so the net stays rational and keeps its knots.
                     for (auto& pt : row) pt = m * pt;
                   }
                 },
                 [&](Box<TsplineSurface>& s) { s = tspline_kind::transformed(*s, m); },
                 [&](auto& p) { p.transform = m * p.transform; },
             },
             as_variant(surface));
}

// Works on a copy, leaving the argument unchanged.
Surface surface_transformed(const Surface& surface, const core::Matrix4& m) {
  Surface copy = surface;
  surface_transform_in_place(copy, m);
  return copy;
}

// ---- NURBS forms ------------------------------------------------------------

namespace {

void transform_net(NurbsSurface& s, const core::Matrix4& m) {
  for (auto& row : s.control_points) {
    for (auto& pt : row) pt = m * pt;
  }
}

// Builds the net in the entity's frame, then carries it to the surface's frame. An entity without
// a NURBS form yields an empty result, which is passed on.
template <class E, class ToNurbs>
std::optional<NurbsSurface> processor_nurbs(const Processor<E>& p, const ToNurbs& to_nurbs) {
  auto net = to_nurbs(p.entity);
  if (!net) return std::nullopt;
  transform_net(*net, p.transform);
  // The net's first direction is the entity's first parameter, so an exchanged surface needs its
  // axes swapped for u and v to mean the same on both.
  if (!p.orientation) bspline_surface_swap_axes(*net);
  return net;
}

}  // namespace

NurbsSurface bspline_surface_to_nurbs(BsplineSurface<core::Point3> surface) {
  // Only the knot vectors are moved out of the argument; its control points are still intact for
  // the loop below.
  NurbsSurface out{std::move(surface.knot_vecs), {}};
  out.control_points.reserve(surface.control_points.size());
  for (const auto& row : surface.control_points) out.control_points.push_back(points_to_homogeneous(row));
  return out;
}

std::optional<NurbsSurface> revolution_surface_to_nurbs(const RevolutionSurface& surface) {
  return processor_nurbs(surface, [](const RevolvedCurve& e) -> std::optional<NurbsSurface> {
    // A profile curve with no NURBS form leaves the whole revolution without one.
    const auto profile = curve_to_nurbs(e.curve);
    if (!profile) return std::nullopt;
    return revolved_nurbs_net(*profile, e.revolution.origin, e.revolution.axis);
  });
}

std::optional<NurbsSurface> surface_to_nurbs_surface(const Surface& surface) {
  return std::visit(
      Overloaded{
          [](const Plane& p) -> std::optional<NurbsSurface> {
            // A plane becomes a patch of degree one both ways, which needs the fourth corner at
            // (1, 1). With o at zero, p = (2, 0, 0) and q = (0, 3, 0) it is (2, 3, 0). Rows of the
            // net follow u, so the first row runs from o to q.
            const core::Point3 far = p.p + (p.q - p.o);
            return bspline_surface_to_nurbs(BsplineSurface<core::Point3>{
                {bezier_knot_vector(1), bezier_knot_vector(1)}, {{p.o, p.q}, {p.p, far}}});
          },
          [](const BsplineSurface<core::Point3>& s) -> std::optional<NurbsSurface> {
            return bspline_surface_to_nurbs(s);
          },
          [](const NurbsSurface& s) -> std::optional<NurbsSurface> { return s; },
          [](const RevolutionSurface& p) { return revolution_surface_to_nurbs(p); },
          [](const Box<TsplineSurface>&) -> std::optional<NurbsSurface> { return std::nullopt; },
          [](const SphericalSurface& p) { return processor_nurbs(p, sphere_to_nurbs); },
          [](const ToroidalSurface& p) { return processor_nurbs(p, torus_to_nurbs); },
      },
      as_variant(surface));
}

// Tests whether the samples lie on the surface along one straight line in parameter space. Each
// sample's parameter is projected onto the line through the segment, and the surface point there
// must be near the sample's own point.
std::optional<std::pair<core::Point2, core::Point2>> revolution_parameter_segment(
    std::span<const SurfaceSample> samples, std::pair<core::Point2, core::Point2> segment,
    const RevolutionSurface& surface) {
  const auto [s, e] = segment;
  const core::Vector2 d = e - s;
  const double len2 = core::dot(d, d);
  // The limit applies to the squared length, so segments up to 1e-6 long are refused, which also
  // keeps the division below away from zero.
  if (len2 <= kSegmentLength2) return std::nullopt;
  std::optional<core::Point2> first;
  core::Point2 last;
  for (const auto& sample : samples) {
    // The position along the segment, 0 at its start and 1 at its end, is not clamped, so
    // projections may pass either end. For a segment from (0, 0) to (2, 0), the parameter (1, 0.1)
    // gives 2 / 4 = 0.5 and projects to (1, 0).
    const double g = ((sample.parameter.y - s.y) * d.y + (sample.parameter.x - s.x) * d.x) / len2;
    const core::Point2 projected{s.x + g * d.x, s.y + g * d.y};
    const core::Point3 x = core::to_point(processor_der(surface, 0, 0, projected.x, projected.y, revolved_curve_der));
    // One sample off the line rejects the whole segment.
    if (!core::near(x, sample.point)) return std::nullopt;
    if (!first) first = projected;
    last = projected;
  }
  // Without samples there is nothing to span a segment.
  if (!first) return std::nullopt;
  // Samples that end where they began, such as a single one, give no segment.
  if (core::near(*first, last)) return std::nullopt;
  // The ends are the projections of the first and last samples in the order given, so the result
  // may run against the input segment.
  return std::pair{*first, last};
}

}  // namespace lv::geometry
