/*
 * Evaluates the converted STEP surfaces through one partial-derivative function,
 * step_surface_der_mn, which checks the order, visits the nested variant and hands over to a
 * formula for the kind. The point, the named first and second partials and the normal are calls on
 * it, so a change to a formula reaches them too. Processor kinds compute in the parameters of
 * their entity, and the orientation flag decides which of these is u. The same flag orders the
 * pairs from surface_parameter_range and surface_periodicity, so evaluation, domain and
 * periodicity have to be changed together.
 */
#include "kernel/io/step_surface_eval.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/io/step_curve_eval.hpp"

namespace lv::io {

namespace {

using core::Point3;
using core::Vector3;
using geometry::Overloaded;
using geometry::ParameterBound;
using geometry::ParameterRange;
namespace sg = step_geometry;

using lv::core::kTwoPi;
using lv::core::kHalfPi;

// E(lon, lat) = C + R (cos lat cos lon, cos lat sin lon, sin lat), with
// cos lat and sin lat taken as sin(pi/2 - lat) and cos(pi/2 - lat): the
// latitude is the complement of the polar angle, and the values must agree
// bit for bit with those computed from it.
Vector3 sphere_der(const geometry::Sphere& e, std::size_t i, std::size_t j, double lon, double lat) {
  const double so = std::sin(lon);
  const double co = std::cos(lon);
  const double sa = std::cos(kHalfPi - lat);
  const double ca = std::sin(kHalfPi - lat);
  using geometry::cos_der;
  using geometry::sin_der;
  // The latitude factor of x and y, differentiated j times; sine and cosine are passed in that
  // order, so swapping them changes the result without a compile error.
  const double c = cos_der(j, sa, ca);
  // The height R sin lat does not depend on the longitude, so z is zero for i > 0. At lon = lat =
  // 0 the partial (0, 1) is R (0, 0, 1) and the partial (1, 0) is R (0, 1, 0).
  const Vector3 d{c * cos_der(i, so, co), c * sin_der(i, so, co), i == 0 ? sin_der(j, sa, ca) : 0.0};
  const Vector3 r = d * e.radius;
  // The centre is a constant and drops out of every derivative, so only the point itself carries
  // it.
  return i == 0 && j == 0 ? r + core::to_vector(e.center) : r;
}

// A point (or derivative of order a, as the profile serves it) turned about
// the axis through origin, derivative k in the angle.
Vector3 revolved_der(Point3 origin, Vector3 axis, Vector3 profile, std::size_t a, std::size_t k, double theta) {
  const Vector3 o = core::to_vector(origin);
  // Only a point is measured from the origin; a derivative of the profile is already a direction,
  // and subtracting the origin would shift it.
  const Vector3 d = a == 0 ? profile - o : profile;
  const Vector3 r = geometry::rotation_der_apply(axis, theta, k, d);
  // The origin comes back only for the point. With the axis along z through (1, 0, 0), the point
  // (2, 0, 0) and a quarter turn, d = (1, 0, 0) turns to (0, 1, 0) and gives (1, 1, 0), while the
  // first angular derivative there is (-1, 0, 0) with nothing added.
  return a == 0 && k == 0 ? r + o : r;
}

// Cylinders and cones share this: start + s (end - start), turned by theta. The segment is linear
// in s, so p stays zero for a >= 2, and the rotation of a zero vector gives a zero partial
// whatever k is.
Vector3 segment_der(const sg::RevolvedSegment& e, std::size_t a, std::size_t k, double s, double theta) {
  Vector3 p{};
  if (a == 0) p = core::to_vector(e.start + (e.end - e.start) * s);
  if (a == 1) p = e.end - e.start;
  return revolved_der(e.origin, e.axis, p, a, k, theta);
}

// The curve evaluator is asked for orders up to a and only entry a is used. It is the point for a
// = 0 and a derivative vector otherwise, which is the distinction revolved_der makes when it
// handles the origin.
Vector3 profile_der(const sg::RevolvedProfile& e, std::size_t a, std::size_t k, double s, double theta) {
  const Vector3 p = curve_derivatives_n(e.profile, a, s).array[a];
  return revolved_der(e.origin, e.axis, p, a, k, theta);
}

// The callback is called with the entity's own orders and parameters (a, b, s, t), not with the
// surface's (m, n, u, v). A new entity formula is therefore written in its natural order, and must
// not look at the orientation flag itself.
template <class E, class M, class Der>
Vector3 processor_der(const geometry::Processor<E, M>& p, std::size_t m, std::size_t n, double u, double v,
                      const Der& der) {
  return geometry::processor_surface_der_mn(p.transform, p.orientation, m, n, u, v,
                                            [&](std::size_t a, std::size_t b, double s, double t) {
                                              return der(p.entity, a, b, s, t);
                                            });
}

// S(u, v) = o + u (p - o) + v (q - o), so p and q lie at (1, 0) and (0, 1). The edge vectors are
// not normalised, and one unit of u is the length of p - o. Mixed and higher partials are zero
// because S is linear in each parameter with no product term.
Vector3 plane_der(const sg::Plane& p, std::size_t m, std::size_t n, double u, double v) {
  if (m == 0 && n == 0) return (p.q - p.o) * v + ((p.p - p.o) * u + core::to_vector(p.o));
  if (m == 1 && n == 0) return p.p - p.o;
  if (m == 0 && n == 1) return p.q - p.o;
  return {};
}

// S(u, v) = c(u) + v * vector. Without a v derivative the profile's order m decides, and the sweep
// offset belongs to the point only; one v derivative leaves the constant sweep vector, and
// everything else, mixed partials included, is zero.
Vector3 extrusion_der(const sg::LinearExtrusion& e, std::size_t m, std::size_t n, double u, double v) {
  if (n == 0) {
    const Vector3 c = curve_derivatives_n(e.profile, m, u).array[m];
    return m == 0 ? c + e.vector * v : c;
  }
  return m == 0 && n == 1 ? e.vector : Vector3{};
}

// The rational partial (m, n) from the homogeneous partials up to it.
Vector3 nurbs_der(const sg::NurbsSurface& s, std::size_t m, std::size_t n, double u, double v) {
  // One slot for each order from 0 to the maximum. The indices stay inside because
  // step_surface_der_mn has already rejected m + n above that maximum, so neither m nor n can
  // exceed it.
  constexpr std::size_t kSide = kMaxStepDerivativeOrder + 1;
  std::array<std::array<core::Vector4, kSide>, kSide> grid{};
  std::array<std::span<const core::Vector4>, kSide> rows{};
  for (std::size_t i = 0; i <= m; ++i) {
    // The quotient rule needs the lower orders of numerator and weight as well, not just (m, n).
    // For (1, 2) this fills two rows of three homogeneous vectors.
    for (std::size_t j = 0; j <= n; ++j) grid[i][j] = geometry::bspline_surface_der_mn_homogeneous(s, i, j, u, v);
    // The spans point into grid and own nothing, so grid has to live until surface_rat_der has
    // returned. Their lengths, n + 1 here and m + 1 for the outer span, tell it which partial is
    // wanted.
    rows[i] = std::span<const core::Vector4>(grid[i].data(), n + 1);
  }
  return geometry::surface_rat_der<core::Vector4>(std::span<const std::span<const core::Vector4>>(rows.data(), m + 1));
}

ParameterRange closed(double a, double b) { return {ParameterBound::included(a), ParameterBound::included(b)}; }
ParameterRange half_open(double a, double b) { return {ParameterBound::included(a), ParameterBound::excluded(b)}; }

// A processor kind's domain from its entity's, exchanged when the flag is clear.
std::pair<ParameterRange, ParameterRange> oriented(bool orientation, ParameterRange first, ParameterRange second) {
  // The exchange has to match the one made in evaluation, otherwise a value taken from the u range
  // would be fed to the entity's second parameter.
  if (orientation) return {first, second};
  return {second, first};
}

// The control points are indexed u first, so the row count belongs to the u knots and the length
// of the first row to the v knots. The degrees are not stored but follow from the sizes.
template <class P>
std::pair<ParameterRange, ParameterRange> knot_domain(const geometry::BsplineSurface<P>& s) {
  const auto& [ku, kv] = s.knot_vecs;
  if (s.control_points.empty()) throw core::KernelFault("the domain of a surface without control points");
  const std::size_t nu = s.control_points.size();
  const std::size_t nv = s.control_points.front().size();
  if (ku.size() <= nu || kv.size() <= nv) throw core::KernelFault("the knot vectors do not fit the control grid");
  // With 4 rows and 9 u knots the degree is 9 - 4 - 1 = 4, and the domain runs from ku[4] to
  // ku[4]. With 8 knots it is 3, and the domain runs from ku[3] to ku[4]. The size check above
  // keeps this unsigned subtraction from wrapping.
  const std::size_t pu = ku.size() - nu - 1;
  const std::size_t pv = kv.size() - nv - 1;
  return {closed(ku[pu], ku[nu]), closed(kv[pv], kv[nv])};
}

}  // namespace

Vector3 step_surface_der_mn(const sg::Surface& surface, std::size_t m, std::size_t n, double u, double v) {
  // Checked before the dispatch, because nurbs_der sizes its arrays by this limit.
  if (m + n > kMaxStepDerivativeOrder) {
    throw core::KernelFault("converted surfaces serve derivatives up to order 3, not " + std::to_string(m + n));
  }
  return std::visit(
      Overloaded{
          [&](const sg::ElementarySurface& e) {
            return std::visit(
                Overloaded{
                    [&](const sg::Plane& p) { return plane_der(p, m, n, u, v); },
                    [&](const sg::SphericalSurface& p) { return processor_der(p, m, n, u, v, sphere_der); },
                    [&](const sg::CylindricalSurface& p) { return processor_der(p, m, n, u, v, segment_der); },
                    [&](const sg::ToroidalSurface& p) { return processor_der(p, m, n, u, v, geometry::torus_der); },
                    [&](const sg::ConicalSurface& p) { return processor_der(p, m, n, u, v, segment_der); },
                },
                static_cast<const sg::ElementarySurface::variant&>(e));
          },
          [&](const sg::SweptSurface& s) {
            return std::visit(
                Overloaded{
                    [&](const sg::LinearExtrusion& e) { return extrusion_der(e, m, n, u, v); },
                    [&](const sg::SurfaceOfRevolution& p) { return processor_der(p, m, n, u, v, profile_der); },
                },
                static_cast<const sg::SweptSurface::variant&>(s));
          },
          [&](const sg::BsplineSurface& s) { return geometry::bspline_surface_der_mn(s, m, n, u, v); },
          [&](const sg::NurbsSurface& s) { return nurbs_der(s, m, n, u, v); },
      },
      static_cast<const sg::Surface::variant&>(surface));
}

Point3 step_surface_subs(const sg::Surface& surface, double u, double v) {
  return core::to_point(step_surface_der_mn(surface, 0, 0, u, v));
}

Vector3 step_surface_uder(const sg::Surface& s, double u, double v) { return step_surface_der_mn(s, 1, 0, u, v); }
Vector3 step_surface_vder(const sg::Surface& s, double u, double v) { return step_surface_der_mn(s, 0, 1, u, v); }
Vector3 step_surface_uuder(const sg::Surface& s, double u, double v) { return step_surface_der_mn(s, 2, 0, u, v); }
Vector3 step_surface_uvder(const sg::Surface& s, double u, double v) { return step_surface_der_mn(s, 1, 1, u, v); }
Vector3 step_surface_vvder(const sg::Surface& s, double u, double v) { return step_surface_der_mn(s, 0, 2, u, v); }

Vector3 step_surface_normal(const sg::Surface& s, double u, double v) {
  // Exchanging u and v swaps the factors of this product, so for a processor kind the flag also
  // decides the side the normal points to. At a sphere's pole the longitude derivative vanishes,
  // and the division below is zero by zero.
  const Vector3 n = core::cross(step_surface_uder(s, u, v), step_surface_vder(s, u, v));
  return n / core::magnitude(n);
}

std::pair<ParameterRange, ParameterRange> surface_parameter_range(const sg::Surface& surface) {
  using Result = std::pair<ParameterRange, ParameterRange>;
  // The end of the turn is excluded, so the seam has the one angle 0 and not also 2 pi.
  const ParameterRange turn = half_open(0.0, kTwoPi);
  return std::visit(
      Overloaded{
          [&](const sg::ElementarySurface& e) {
            return std::visit(
                Overloaded{
                    [&](const sg::Plane&) { return Result{closed(0.0, 1.0), closed(0.0, 1.0)}; },
                    [&](const sg::SphericalSurface& p) {
                      return oriented(p.orientation, turn, half_open(-kHalfPi, kHalfPi));
                    },
                    [&](const sg::CylindricalSurface& p) { return oriented(p.orientation, closed(0.0, 1.0), turn); },
                    [&](const sg::ToroidalSurface&) { return Result{turn, turn}; },
                    [&](const sg::ConicalSurface& p) { return oriented(p.orientation, closed(0.0, 1.0), turn); },
                },
                static_cast<const sg::ElementarySurface::variant&>(e));
          },
          [&](const sg::SweptSurface& s) {
            return std::visit(
                Overloaded{
                    [&](const sg::LinearExtrusion& e) {
                      return Result{curve_range_bounds(e.profile), closed(0.0, 1.0)};
                    },
                    [&](const sg::SurfaceOfRevolution& p) {
                      return oriented(p.orientation, curve_range_bounds(p.entity.profile), turn);
                    },
                },
                static_cast<const sg::SweptSurface::variant&>(s));
          },
          [&](const sg::BsplineSurface& s) { return knot_domain(s); },
          [&](const sg::NurbsSurface& s) { return knot_domain(s); },
      },
      static_cast<const sg::Surface::variant&>(surface));
}

bool curve_is_ellipse(const sg::Curve& curve) {
  // The target is searched by pointer, so a curve of another kind gives null and the answer false,
  // not an exception.
  const auto* conic = std::get_if<sg::Conic>(&surface_curve_target(curve));
  return conic != nullptr && conic->entity.curve == geometry::UnitConic::Ellipse;
}

SurfacePeriodicity surface_periodicity(const sg::Surface& surface) {
  // Takes the flags in entity order, as oriented does for the ranges. A cylinder passes (false,
  // true): the angle is v when the flag is set and u when it is clear.
  const auto by_flag = [](bool orientation, bool first, bool second) {
    return orientation ? SurfacePeriodicity{first, second} : SurfacePeriodicity{second, first};
  };
  return std::visit(
      Overloaded{
          [&](const sg::ElementarySurface& e) {
            return std::visit(Overloaded{
                                  [](const sg::Plane&) { return SurfacePeriodicity{}; },
                                  [&](const sg::SphericalSurface& p) { return by_flag(p.orientation, true, false); },
                                  [&](const sg::CylindricalSurface& p) { return by_flag(p.orientation, false, true); },
                                  [](const sg::ToroidalSurface&) { return SurfacePeriodicity{true, true}; },
                                  [&](const sg::ConicalSurface& p) { return by_flag(p.orientation, false, true); },
                              },
                              static_cast<const sg::ElementarySurface::variant&>(e));
          },
          [&](const sg::SweptSurface& s) {
            return std::visit(Overloaded{
                                  [](const sg::LinearExtrusion& e) {
                                    return SurfacePeriodicity{curve_is_ellipse(e.profile), false};
                                  },
                                  [&](const sg::SurfaceOfRevolution& p) {
                                    return by_flag(p.orientation, curve_is_ellipse(p.entity.profile), true);
                                  },
                              },
                              static_cast<const sg::SweptSurface::variant&>(s));
          },
          [](const sg::BsplineSurface&) { return SurfacePeriodicity{}; },
          [](const sg::NurbsSurface&) { return SurfacePeriodicity{}; },
      },
      static_cast<const sg::Surface::variant&>(surface));
}

}  // namespace lv::io
