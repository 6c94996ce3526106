/*
 * Evaluates the point and the derivatives up to order 3 of a converted STEP curve of any kind, and
 * its parameter range. The public functions first follow a surface curve down to the curve it
 * stands for and then dispatch on the kind in one visitor, where order 0 is the point carried as a
 * vector. Ranges are found separately, following the leaders of intersection curves as well, and
 * the end points combine both by evaluating the curve at its range ends. No state is kept between
 * calls.
 */
#include "kernel/io/step_curve_eval.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "kernel/core/fault.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/io/step_intersection.hpp"
#include "kernel/io/step_surface_eval.hpp"

namespace lv::io {

namespace {

using core::Point3;
using core::Vector3;
using geometry::Overloaded;
namespace sg = step_geometry;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Binds the curve to its variant base by reference, so that std::visit can be applied without
// copying the curve.
const sg::Curve::variant& as_variant(const sg::Curve& c) { return c; }

// The order is unsigned, so a negative one passed by a caller arrives as a huge number and is
// refused here too, before anything of that size is allocated.
void check_order(std::size_t n) {
  if (n > kMaxStepDerivativeOrder) {
    throw core::KernelFault("converted curves serve derivatives up to order 3, not " + std::to_string(n));
  }
}

// The polyline's point: the origin when empty, the nearer end vertex
// outside its range, otherwise the linear interpolation on segment floor(t).
Point3 polyline_point(const sg::Polyline& p, double t) {
  const auto& v = p.points;
  const std::size_t n = v.size();
  if (n == 0) return {};
  // NaN fails both range tests below and would reach the cast to an integer, which is undefined
  // for it. An empty polyline has already answered with the origin, even for NaN.
  if (std::isnan(t)) return {kNaN, kNaN, kNaN};
  if (t <= 0.0) return v.front();
  // With 4 vertices, t = 3 gives 4 >= 4 and the last vertex, while t = 2.25 goes on to i = 2 and
  // lies a quarter of the way from v[2] to v[3]. This test keeps i + 1 inside the list.
  if (t + 1.0 >= static_cast<double>(n)) return v.back();
  const std::size_t i = static_cast<std::size_t>(std::floor(t));  // 0 < t < n - 1 here
  return v[i] + (v[i + 1] - v[i]) * (t - static_cast<double>(i));
}

// Zero before the range, past it and for fewer than two vertices; the
// segment starting at floor(t) elsewhere, the last segment at its end.
Vector3 polyline_der(const sg::Polyline& p, double t) {
  const auto& v = p.points;
  const std::size_t n = v.size();
  if (std::isnan(t)) return {kNaN, kNaN, kNaN};
  // The count is tested first because n - 1 would wrap around for an empty list.
  if (n <= 1 || t < 0.0 || t > static_cast<double>(n - 1)) return {};
  // Without this case floor(t) would be n - 1 and the segment's end v[n] would lie past the list.
  // At an inner vertex the segment that starts there counts.
  if (t == static_cast<double>(n - 1)) return v[n - 1] - v[n - 2];
  const std::size_t i = static_cast<std::size_t>(std::floor(t));
  return v[i + 1] - v[i];
}

// Order k of a conic at t: the unit conic's derivative at the mapped
// parameter, the point through the transform with the projective divide,
// derivatives through the linear part, odd orders negated for a conic run
// backwards.
Vector3 conic_der(const sg::Conic& c, std::size_t k, double t) {
  // The parameter is mapped before the unit conic is evaluated. Where it runs backwards, each
  // differentiation brings a factor -1, so the first and third derivatives change sign and the
  // second does not.
  const double s = geometry::entity_curve_parameter(c.orientation, c.entity.range, t);
  const core::Vector2 d = geometry::unit_conic_der(c.entity.curve, k, s);
  if (k == 0) return core::to_vector(core::transform_point(c.transform, {d.x, d.y, 0.0}));
  const Vector3 w = core::transform_vector(c.transform, {d.x, d.y, 0.0});
  return !c.orientation && k % 2 == 1 ? -w : w;
}

// The third derivative of a rational curve from its homogeneous derivatives.
Vector3 nurbs_der3(const sg::NurbsCurve& c, double t) {
  // All four orders are needed, since the third derivative of a quotient involves every lower
  // derivative of numerator and weight.
  geometry::CurveDerivatives<core::Vector4> h(3);
  for (std::size_t k = 0; k <= 3; ++k) h.array[k] = geometry::bspline_curve_der_n(c, k, t);
  return geometry::rational_curve_ders(h).array[3];
}

// Order k of a parameter curve by the chain rule through the surface.
Vector3 parameter_curve_der(const sg::StepParameterCurve& c, std::size_t k, double t) {
  const sg::Surface& s = *c.surface;
  // The point needs only the 2D point, so no 2D derivatives are computed for it.
  if (k == 0) {
    const core::Point2 p = geometry::curve2d_subs(*c.curve, t);
    return step_surface_der_mn(s, 0, 0, p.x, p.y);
  }
  // Only orders up to k are requested, so uv.array[2] and uv.array[3] may be read only after the
  // returns for the lower orders.
  const auto uv = geometry::curve2d_ders(*c.curve, k, t);
  const double u = uv.array[0].x;
  const double v = uv.array[0].y;
  // The partial derivative of the surface, i times in u and j times in v, at the point the 2D
  // curve has reached.
  const auto d = [&](std::size_t i, std::size_t j) { return step_surface_der_mn(s, i, j, u, v); };
  const core::Vector2 c1 = uv.array[1];
  if (k == 1) return d(1, 0) * c1.x + d(0, 1) * c1.y;
  const core::Vector2 c2 = uv.array[2];
  if (k == 2) {
    return d(2, 0) * (c1.x * c1.x) + d(1, 1) * (2.0 * c1.x * c1.y) + d(0, 2) * (c1.y * c1.y) + d(1, 0) * c2.x +
           d(0, 1) * c2.y;
  }
  // On a surface whose height is u * v, the curve u = t, v = t^2 has height t^3. Here c1 = (1,
  // 2t), c2 = (0, 2) and c3 = 0, so only the mixed term in the bracket is left: (1 * 2 + 0) * 3 =
  // 6, the third derivative of t^3.
  const core::Vector2 c3 = uv.array[3];
  return d(3, 0) * (c1.x * c1.x * c1.x) + d(2, 1) * (3.0 * c1.x * c1.x * c1.y) +
         d(1, 2) * (3.0 * c1.x * c1.y * c1.y) + d(0, 3) * (c1.y * c1.y * c1.y) +
         (d(2, 0) * (c1.x * c2.x) + d(1, 1) * (c1.x * c2.y + c2.x * c1.y) + d(0, 2) * (c1.y * c2.y)) * 3.0 +
         d(1, 0) * c3.x + d(0, 1) * c3.y;
}

// Order k (0 .. 3) at t of any kind but a surface curve or an intersection
// curve.
Vector3 plain_der(const sg::Curve& curve, std::size_t k, double t) {
  // The line is not clamped and runs on beyond [0, 1], unlike a polyline. Surface curves must be
  // unwrapped by the caller and stop the operation here, whereas intersection curves are passed to
  // their own evaluators.
  return std::visit(
      Overloaded{
          [&](const sg::Line& l) -> Vector3 {
            if (k == 0) return core::to_vector(l.start + (l.end - l.start) * t);
            return k == 1 ? l.end - l.start : Vector3{};
          },
          [&](const sg::Polyline& p) -> Vector3 {
            if (k == 0) return core::to_vector(polyline_point(p, t));
            return k == 1 ? polyline_der(p, t) : Vector3{};
          },
          [&](const sg::Conic& c) { return conic_der(c, k, t); },
          [&](const sg::BsplineCurve& c) { return geometry::bspline_curve_der_n(c, k, t); },
          [&](const sg::NurbsCurve& c) -> Vector3 {
            if (k == 0) return core::to_vector(geometry::nurbs_curve_subs(c, t));
            if (k == 1) return geometry::nurbs_curve_der(c, t);
            if (k == 2) return geometry::nurbs_curve_der2(c, t);
            return nurbs_der3(c, t);
          },
          [&](const sg::StepParameterCurve& c) { return parameter_curve_der(c, k, t); },
          [&](const sg::SurfaceCurve&) -> Vector3 { throw core::KernelFault("surface curve not followed"); },
          [&](const sg::IntersectionCurve& c) -> Vector3 {
            if (k == 0) return core::to_vector(intersection_curve_subs_in_step(c, t));
            if (k == 1) return intersection_curve_der_in_step(c, t);
            return intersection_curve_ders_in_step(c, k, t).array[k];
          },
      },
      as_variant(curve));
}

}  // namespace

const sg::Curve& surface_curve_target(const sg::Curve& curve) {
  // The result refers into the argument and is valid only as long as that curve lives unchanged.
  const sg::Curve* c = &curve;
  while (const auto* sc = std::get_if<sg::SurfaceCurve>(c)) c = &*sc->curve_3d;
  return *c;
}

geometry::ParameterRange curve_range_bounds(const sg::Curve& curve) {
  using geometry::ParameterBound;
  const auto closed = [](std::pair<double, double> r) {
    return geometry::ParameterRange{ParameterBound::included(r.first), ParameterBound::included(r.second)};
  };
  // Surface curves follow their chain; an intersection curve's range is its
  // leader's, which may itself be any kind.
  const sg::Curve* c = &surface_curve_target(curve);
  while (const auto* ic = std::get_if<sg::IntersectionCurve>(c)) c = &surface_curve_target(*ic->leader);
  // The vertex count becomes a double before 1 is subtracted, so an empty polyline has the range
  // [0, -1] instead of a wrapped number; both ends still evaluate to the origin. A parameter curve
  // hands on the range of its 2D curve with the bound kinds that has.
  return std::visit(
      Overloaded{
          [&](const sg::Line&) { return closed({0.0, 1.0}); },
          [&](const sg::Polyline& p) { return closed({0.0, static_cast<double>(p.points.size()) - 1.0}); },
          [&](const sg::Conic& k) { return closed(k.entity.range); },
          [&](const sg::BsplineCurve& b) { return closed(geometry::bspline_curve_parameter_range(b)); },
          [&](const sg::StepParameterCurve& p) { return geometry::curve2d_parameter_range(*p.curve); },
          [&](const sg::SurfaceCurve&) -> geometry::ParameterRange {
            throw core::KernelFault("surface curve not followed");
          },
          [&](const sg::IntersectionCurve&) -> geometry::ParameterRange {
            throw core::KernelFault("intersection curve not followed");
          },
          [&](const sg::NurbsCurve& n) { return closed(geometry::nurbs_curve_parameter_range(n)); },
      },
      as_variant(*c));
}

std::pair<double, double> curve_parameter_range_in_step(const sg::Curve& curve) {
  const auto [lo, hi] = curve_range_bounds(curve);
  using Kind = geometry::ParameterBound::Kind;
  // The bound values are used only once both ends are known to be included.
  if (lo.kind != Kind::Included || hi.kind != Kind::Included) {
    throw core::KernelFault("Parameter range is unbounded.");
  }
  return {lo.value, hi.value};
}

Point3 curve_front_in_step(const sg::Curve& curve) {
  // For an intersection curve the parameter comes from its leader's range, but the point is
  // evaluated on the intersection curve itself.
  return curve_subs_in_step(curve, curve_parameter_range_in_step(curve).first);
}

Point3 curve_back_in_step(const sg::Curve& curve) {
  return curve_subs_in_step(curve, curve_parameter_range_in_step(curve).second);
}

Point3 curve_subs_in_step(const sg::Curve& curve, double t) {
  return core::to_point(plain_der(surface_curve_target(curve), 0, t));
}

Vector3 curve_der_in_step(const sg::Curve& curve, double t) { return plain_der(surface_curve_target(curve), 1, t); }

Vector3 curve_der2_in_step(const sg::Curve& curve, double t) {
  return plain_der(surface_curve_target(curve), 2, t);
}

geometry::CurveDerivatives<Vector3> curve_derivatives_n(const sg::Curve& curve, std::size_t n, double t) {
  check_order(n);
  const sg::Curve& c = surface_curve_target(curve);
  // One call gives an intersection curve's whole set of derivatives, instead of starting its
  // evaluation anew for each order as the loop below would.
  if (const auto* ic = std::get_if<sg::IntersectionCurve>(&c)) return intersection_curve_ders_in_step(*ic, n, t);
  geometry::CurveDerivatives<Vector3> out(n);
  for (std::size_t k = 0; k <= n; ++k) out.array[k] = plain_der(c, k, t);
  return out;
}

}  // namespace lv::io
