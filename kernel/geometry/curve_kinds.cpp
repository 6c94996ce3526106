/*
 * Evaluates, cuts, reverses, transforms and converts to NURBS the five kinds a Curve can hold:
 * lines, B-splines, NURBS curves, plane curves laid on a surface, and intersection curves. The
 * public operations visit the curve's variant and hand the work to that kind's own routine;
 * derivatives on a surface come from the chain rule over plane-curve and surface derivatives. An
 * intersection curve takes its parameter range and NURBS form from its innermost leader, so leader
 * and optional boundary curves are cut, reversed and moved together. curve_cut, curve_invert and
 * curve_transform_in_place change their argument; curve_inverted and curve_transformed work on a
 * copy.
 */
#include "kernel/geometry/curve_kinds.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/composite_derivatives.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {

namespace {

constexpr const char* kUnbounded = "Parameter range is unbounded.";
// Samples of the export polyline of a parameter curve: 16 segments.
constexpr std::size_t kExportSegments = 16;

using detail::as_variant;

// The refusal text depends on the way in: curve_ders_into checks the order before it looks at the
// kind, so a parameter curve gets this message there, while curve_ders and curve_der_n give it the
// one from check_parameter_curve_order.
[[noreturn]] void too_long() { throw core::KernelFault("too long iterator"); }

void check_parameter_curve_order(std::size_t n) {
  // kMaxDerivativeOrder itself is accepted; only larger orders are refused. Callers run this
  // before they ask for any derivative array of that order.
  if (n > kMaxDerivativeOrder) throw core::KernelFault("the order of derivation must be under 32.");
}

// The innermost leader of nested intersection curves (a curve of another kind).
const Curve& innermost_leader(const IntersectionCurve& c) {
  // The result refers to a curve held inside c, so it is valid only while c keeps its leader.
  // Callers may rely on it not being an intersection curve, which lets curve_parameter_range
  // recurse just once.
  const Curve* leader = &*c.leader;
  while (const auto* inner = std::get_if<IntersectionCurve>(&as_variant(*leader))) leader = &*inner->leader;
  return *leader;
}

// The homogeneous derivatives of orders 0 .. n from one basis pass, each
// equal to its separate evaluation.
CurveDerivatives<core::Vector4> homogeneous_ders(const NurbsCurve& c, std::size_t n, double t) {
  CurveDerivatives<core::Vector4> h(n);
  // Fills orders 0 to n, so n must already be checked against kMaxDerivativeOrder; curve_der_n and
  // curve_ders_into do that before they come here.
  detail::bspline_sums_into(c, n, t, h.array.data());
  return h;
}

// Nothing limits t to [0, 1]: outside it the line is extended. From x = 1 to x = 3, t = 0.25 gives
// 1 + 2 * 0.25 = 1.5 and t = 2 gives 5. The first derivative is the full chord, not a unit vector,
// and orders from 2 up are zero.
core::Vector3 line_der_n(const Line& l, std::size_t n, double t) {
  if (n == 0) return core::to_vector(l.p0) + (l.p1 - l.p0) * t;
  if (n == 1) return l.p1 - l.p0;
  return {};
}

template <ControlPoint P>
void reverse_spline(BsplineCurve<P>& c) {
  // Knots and control points belong together by index, so both must be turned round; reversing
  // only one would change the shape. Homogeneous points carry their weight in w, so the same code
  // serves NURBS curves.
  knot_vector_invert(c.knot_vec);
  std::reverse(c.control_points.begin(), c.control_points.end());
}

// Fills the struct directly from the source's knots, without the check that
// curve_to_nurbs_for_export makes through bspline_curve_new_or_panic.
NurbsCurve homogeneous_curve(const BsplineCurve<core::Point3>& c) {
  return NurbsCurve{c.knot_vec, points_to_homogeneous(c.control_points)};
}

}  // namespace

// ---- Parameter curves -----------------------------------------------------------

namespace {

// Whether the surface's shared triangle of partials (surface_ders) holds in
// each slot the separate partial bit for bit, point included: every kind but
// a NURBS surface and a T-spline, whose points and partials have
// evaluations of their own.
bool shares_partials(const Surface& surface) {
  // A new surface kind counts as sharing unless it is named here. If its surface_ders differs in
  // the last bits from the separate partials, it must be added, or curve_low_ders stops matching
  // curve_subs, curve_der and curve_der2.
  const Surface::variant& s = surface;
  return !std::holds_alternative<NurbsSurface>(s) && !std::holds_alternative<Box<TsplineSurface>>(s);
}

// The chain rule of the first and second derivative from the surface's
// partials at the curve's point and the plane curve's derivatives there, in
// one order of terms for the shared and the separate evaluations.
core::Vector3 chained_der(const core::Vector3& su, const core::Vector3& sv, core::Vector2 d) {
  // The sum starts with the v term. Swapping the terms is equal on paper but can change the last
  // bit, and the callers promise equal bits.
  return sv * d.y + su * d.x;
}

// With d1 = (1, 2) and d2 = (0, 4) the factors are 1 for suu, 2 * 1 * 2 = 4 for suv, 4 for svv, 0
// for su and 4 for sv. The last two terms carry the bending of the plane curve itself and remain
// even on a flat surface.
core::Vector3 chained_der2(const core::Vector3& suu, const core::Vector3& suv, const core::Vector3& svv,
                           const core::Vector3& su, const core::Vector3& sv, core::Vector2 d1, core::Vector2 d2) {
  return suu * (d1.x * d1.x) + suv * (2.0 * d1.x * d1.y) + svv * (d1.y * d1.y) + su * d2.x + sv * d2.y;
}

}  // namespace

core::Point3 parameter_curve_subs(const ParameterCurve& c, double t) {
  // The plane curve's point is used directly as the surface's (u, v). Neither t nor the resulting
  // pair is range-checked here.
  const core::Point2 uv = curve2d_subs(c.curve, t);
  return surface_subs(*c.surface, uv.x, uv.y);
}

// The surface's partials from one shared evaluation where it gives the
// separate ones' bits: a surface of revolution then evaluates its profile
// and takes the angle's sine and cosine once, not once per partial.
core::Vector3 parameter_curve_der(const ParameterCurve& c, double t) {
  const auto p = curve2d_ders(c.curve, 1, t);
  // Order 0 of the plane curve's derivatives is its point, so curve2d_subs is not called again.
  const core::Vector2 uv = p[0];
  const core::Vector2 d = p[1];
  const Surface& s = *c.surface;
  if (shares_partials(s)) {
    const SurfaceDerivatives<core::Vector3> e = surface_ders(s, 1, uv.x, uv.y);
    // The first index of e.array is the order in u and the second the order in v, so [1][0] is the
    // u partial and [0][1] the v partial.
    return chained_der(e.array[1][0], e.array[0][1], d);
  }
  return chained_der(surface_uder(s, uv.x, uv.y), surface_vder(s, uv.x, uv.y), d);
}

core::Vector3 parameter_curve_der2(const ParameterCurve& c, double t) {
  const auto p = curve2d_ders(c.curve, 2, t);
  const double u = p[0].x;
  const double v = p[0].y;
  const core::Vector2 d1 = p[1];
  const core::Vector2 d2 = p[2];
  const Surface& s = *c.surface;
  // One triangle of order 2 holds all five partials the chain rule needs; the other branch makes
  // five separate surface evaluations.
  if (shares_partials(s)) {
    const SurfaceDerivatives<core::Vector3> e = surface_ders(s, 2, u, v);
    return chained_der2(e.array[2][0], e.array[1][1], e.array[0][2], e.array[1][0], e.array[0][1], d1, d2);
  }
  return chained_der2(surface_uuder(s, u, v), surface_uvder(s, u, v), surface_vvder(s, u, v), surface_uder(s, u, v),
                      surface_vder(s, u, v), d1, d2);
}

namespace {

// parameter_curve_subs, parameter_curve_der and (n = 2)
// parameter_curve_der2 bit for bit from one evaluation of the plane curve's
// orders and one of the surface's partials. None where that could change a
// bit: a surface without shared partials, a rational plane curve (whose
// point is not the first slot of its orders).
std::optional<CurveLowDers> parameter_curve_low_ders(const ParameterCurve& c, std::size_t n, double t) {
  const Surface& s = *c.surface;
  // Returning none tells curve_low_ders to make the separate evaluations instead.
  if (!shares_partials(s) || std::holds_alternative<NurbsCurve2D>(static_cast<const Curve2D::variant&>(c.curve))) {
    return std::nullopt;
  }
  // n must be 1 or 2, as curve_low_ders ensures: p[1] and the first partials are read whatever n
  // is.
  const auto p = curve2d_ders(c.curve, n, t);
  const SurfaceDerivatives<core::Vector3> e = surface_ders(s, n, p[0].x, p[0].y);
  // Slot [0][0] of the triangle is the surface point itself, stored as a vector. The second
  // derivative stays zero unless n is 2.
  CurveLowDers out{core::to_point(e.array[0][0]), chained_der(e.array[1][0], e.array[0][1], p[1]), core::Vector3{}};
  if (n == 2) {
    out.d2 = chained_der2(e.array[2][0], e.array[1][1], e.array[0][2], e.array[1][0], e.array[0][1], p[1], p[2]);
  }
  return out;
}

}  // namespace

core::Vector3 parameter_curve_der_n(const ParameterCurve& c, std::size_t n, double t) {
  check_parameter_curve_order(n);
  // Orders 0 to 2 go through the dedicated functions, so asking by order gives exactly what
  // curve_subs, curve_der and curve_der2 give for a parameter curve.
  if (n == 0) return core::to_vector(parameter_curve_subs(c, t));
  if (n == 1) return parameter_curve_der(c, t);
  if (n == 2) return parameter_curve_der2(c, t);
  const auto p = curve2d_ders(c.curve, n, t);
  const double u = p[0].x;
  const double v = p[0].y;
  const Surface& s = *c.surface;
  // Order 3 is the chain rule written out, with a, b and e the plane curve's first, second and
  // third derivatives. For a = (1, 2), b = (0, 1), e = (0, 0) the factors are 1, 6, 12 and 8 for
  // the pure third-order partials from uuu to vvv, then 0 for uu, 3 for uv and 6 for vv.
  if (n == 3) {
    const core::Vector2 a = p[1];
    const core::Vector2 b = p[2];
    const core::Vector2 e = p[3];
    return surface_der_mn(s, 3, 0, u, v) * (a.x * a.x * a.x) + surface_der_mn(s, 2, 1, u, v) * (3.0 * a.x * a.x * a.y) +
           surface_der_mn(s, 1, 2, u, v) * (3.0 * a.x * a.y * a.y) + surface_der_mn(s, 0, 3, u, v) * (a.y * a.y * a.y) +
           surface_uuder(s, u, v) * (3.0 * a.x * b.x) + surface_uvder(s, u, v) * (3.0 * (a.x * b.y + b.x * a.y)) +
           surface_vvder(s, u, v) * (3.0 * a.y * b.y) + surface_uder(s, u, v) * e.x + surface_vder(s, u, v) * e.y;
  }
  // From order 4 up the general composition takes over, fed with the whole set of surface partials
  // up to order n.
  return composite_der(surface_ders(s, n, u, v), p, n);
}

CurveDerivatives<core::Vector3> parameter_curve_ders(const ParameterCurve& c, std::size_t n, double t) {
  check_parameter_curve_order(n);
  const auto p = curve2d_ders(c.curve, n, t);
  // The shared triangle is used for every surface kind, with no shares_partials test. On a NURBS
  // surface or a T-spline, the low orders may therefore differ in the last bits from
  // parameter_curve_der and parameter_curve_der2.
  return composite_ders(surface_ders(*c.surface, n, p[0].x, p[0].y), p, n);
}

// ---- Intersection curves --------------------------------------------------------

core::Point3 intersection_curve_subs(const IntersectionCurve& c, double t) { return intersection_curve_point(c, t); }

std::vector<core::Point3> curve_points_along(const Curve& curve, std::span<const double> ts) {
  std::vector<core::Point3> points;
  points.reserve(ts.size());
  if (const auto* c = std::get_if<IntersectionCurve>(&static_cast<const Curve::variant&>(curve))) {
    // One walk object serves the whole list, and its points are asked for in the order of ts.
    // Other kinds evaluate each parameter on its own. Both ways give one point per parameter, and
    // an empty list gives an empty result.
    IntersectionCurveWalk walk(*c);
    for (const double t : ts) points.push_back(walk.point(t));
    return points;
  }
  for (const double t : ts) points.push_back(curve_subs(curve, t));
  return points;
}

// ---- Evaluation -------------------------------------------------------------

core::Point3 curve_subs(const Curve& curve, double t) {
  return std::visit(Overloaded{
                        [&](const Line& l) { return core::to_point(line_der_n(l, 0, t)); },
                        [&](const BsplineCurve<core::Point3>& c) { return bspline_curve_subs(c, t); },
                        [&](const NurbsCurve& c) { return nurbs_curve_subs(c, t); },
                        [&](const ParameterCurve& c) { return parameter_curve_subs(c, t); },
                        [&](const IntersectionCurve& c) { return intersection_curve_subs(c, t); },
                    },
                    as_variant(curve));
}

core::Vector3 curve_der(const Curve& curve, double t) {
  return std::visit(Overloaded{
                        [&](const Line& l) { return l.p1 - l.p0; },
                        [&](const BsplineCurve<core::Point3>& c) { return bspline_curve_der_n(c, 1, t); },
                        [&](const NurbsCurve& c) { return nurbs_curve_der(c, t); },
                        [&](const ParameterCurve& c) { return parameter_curve_der(c, t); },
                        [&](const IntersectionCurve& c) { return intersection_curve_der(c, t); },
                    },
                    as_variant(curve));
}

namespace {

// A rational curve's second derivative from its homogeneous sums of orders
// 0 .. 2.
core::Vector3 nurbs_der2_from(const core::Vector4& h0, const core::Vector4& h1, const core::Vector4& h2) {
  // Quotient rule for A / w, with A the first three coordinates: A'' / w - 2 w' A' / w² + A (2 w'²
  // / w³ - w'' / w²). For one coordinate with A = 6, A' = 4, A'' = 2 and w = 2, w' = 1, w'' = 0
  // this is 1 - 2 + 1.5 = 0.5. The weight at t must not be zero.
  const double w = h0.w;
  const double w1 = h1.w;
  const double w2 = h2.w;
  return h0.truncate() * (2.0 * w1 * w1 / (w * w * w) - w2 / (w * w)) + h2.truncate() / w -
         h1.truncate() * (2.0 * w1 / (w * w));
}

}  // namespace

core::Vector3 curve_der2(const Curve& curve, double t) {
  return std::visit(Overloaded{
                        [&](const Line&) { return core::Vector3{}; },
                        [&](const BsplineCurve<core::Point3>& c) { return bspline_curve_der_n(c, 2, t); },
                        [&](const NurbsCurve& c) {
                          // A single call yields orders 0, 1 and 2, because the second derivative
                          // of a quotient needs the lower orders of both the coordinates and the
                          // weight.
                          const auto [h0, h1, h2] = detail::bspline_sums<3>(c, t);
                          return nurbs_der2_from(h0, h1, h2);
                        },
                        [&](const ParameterCurve& c) { return parameter_curve_der2(c, t); },
                        [&](const IntersectionCurve& c) { return intersection_curve_ders(c, 2, t).array[2]; },
                    },
                    as_variant(curve));
}

CurveLowDers curve_low_ders(const Curve& curve, std::size_t n, double t) {
  // With n = 1 the second derivative in the result is a plain zero that was not computed, so
  // callers must not read it as a straight curve.
  if (n != 1 && n != 2) throw core::KernelFault("curve low derivatives are of order 1 or 2");
  return std::visit(Overloaded{
                        [&](const Line& l) {
                          return CurveLowDers{core::to_point(line_der_n(l, 0, t)), l.p1 - l.p0, core::Vector3{}};
                        },
                        [&](const BsplineCurve<core::Point3>& c) {
                          // Each sum of the shared triangle is bspline_sum of its
                          // order bit for bit: curve_subs, curve_der and
                          // curve_der2 of the spline.
                          std::array<core::Vector3, 3> sums;
                          // For n = 1 only the first two sums are asked for; the third is left
                          // unset and is not read below.
                          detail::bspline_sums_into(c, n, t, sums.data());
                          return CurveLowDers{detail::from_vector<core::Point3>(sums[0]), sums[1],
                                              n == 2 ? sums[2] : core::Vector3{}};
                        },
                        [&](const NurbsCurve& c) {
                          // The homogeneous sums of one triangle, each as the
                          // separate evaluations take them (bspline_sums).
                          std::array<core::Vector4, 3> h;
                          detail::bspline_sums_into(c, n, t, h.data());
                          return CurveLowDers{core::to_point(detail::rational_point(h[0])),
                                              detail::rational_der(h[0], h[1]),
                                              n == 2 ? nurbs_der2_from(h[0], h[1], h[2]) : core::Vector3{}};
                        },
                        [&](const ParameterCurve& c) {
                          // Falls back to three separate evaluations when sharing one could change
                          // a bit, so the result matches curve_subs, curve_der and curve_der2
                          // either way.
                          if (auto shared = parameter_curve_low_ders(c, n, t)) return *shared;
                          return CurveLowDers{curve_subs(curve, t), curve_der(curve, t),
                                              n == 2 ? curve_der2(curve, t) : core::Vector3{}};
                        },
                        [&](const auto&) {
                          // Only intersection curves arrive here, since the other four kinds have
                          // their own overload above.
                          return CurveLowDers{curve_subs(curve, t), curve_der(curve, t),
                                              n == 2 ? curve_der2(curve, t) : core::Vector3{}};
                        },
                    },
                    as_variant(curve));
}

core::Vector3 curve_der_n(const Curve& curve, std::size_t n, double t) {
  return std::visit(Overloaded{
                        [&](const Line& l) { return line_der_n(l, n, t); },
                        [&](const BsplineCurve<core::Point3>& c) { return bspline_curve_der_n(c, n, t); },
                        [&](const NurbsCurve& c) {
                          if (n > kMaxDerivativeOrder) too_long();
                          // All orders up to n are worked out and the last one taken, because each
                          // derivative of a quotient is built from the lower ones.
                          return rational_curve_ders(homogeneous_ders(c, n, t))[n];
                        },
                        [&](const ParameterCurve& c) { return parameter_curve_der_n(c, n, t); },
                        [&](const IntersectionCurve& c) -> core::Vector3 {
                          if (n == 0) return core::to_vector(intersection_curve_subs(c, t));
                          if (n == 1) return intersection_curve_der(c, t);
                          return intersection_curve_ders(c, n, t)[n];
                        },
                    },
                    as_variant(curve));
}

void curve_ders_into(const Curve& curve, std::size_t n, double t, std::span<core::Vector3> out) {
  if (n > kMaxDerivativeOrder) too_long();
  // Orders 0 to n need n + 1 places: n = 2 with a span of two entries is refused, with three it is
  // accepted.
  if (out.size() <= n) throw core::KernelFault("curve derivatives need room for every order asked");
  std::visit(Overloaded{
                 [&](const Line& l) {
                   for (std::size_t k = 0; k <= n; ++k) out[k] = line_der_n(l, k, t);
                 },
                 [&](const BsplineCurve<core::Point3>& c) { detail::bspline_sums_into(c, n, t, out.data()); },
                 [&](const NurbsCurve& c) {
                   // The homogeneous sums in the record for the usual low
                   // orders, not in a zeroed array of every slot.
                   constexpr std::size_t kInline = 4;
                   // Orders 0 to 3 fill at most four slots, so n = 3 still uses the small array
                   // and n = 4 is the first to take the large one. Raising the limit means
                   // enlarging the array with it, which kInline does for both.
                   if (n < kInline) {
                     std::array<core::Vector4, kInline> h;
                     detail::bspline_sums_into(c, n, t, h.data());
                     detail::rational_recurrence(h.data(), n + 1, out.data());
                   } else {
                     const CurveDerivatives<core::Vector4> h = homogeneous_ders(c, n, t);
                     detail::rational_recurrence(h.array.data(), n + 1, out.data());
                   }
                 },
                 [&](const ParameterCurve& c) {
                   const CurveDerivatives<core::Vector3> d = parameter_curve_ders(c, n, t);
                   // Copies only the n + 1 orders asked for, since the caller's span need not be
                   // as long as the source array.
                   std::copy_n(d.array.begin(), n + 1, out.begin());
                 },
                 [&](const IntersectionCurve& c) {
                   const CurveDerivatives<core::Vector3> d = intersection_curve_ders(c, n, t);
                   std::copy_n(d.array.begin(), n + 1, out.begin());
                 },
             },
             as_variant(curve));
}

CurveDerivatives<core::Vector3> curve_ders(const Curve& curve, std::size_t n, double t) {
  return std::visit(Overloaded{
                        [&](const ParameterCurve& c) { return parameter_curve_ders(c, n, t); },
                        [&](const IntersectionCurve& c) { return intersection_curve_ders(c, n, t); },
                        [&](const auto&) {
                          // Checked before the result is constructed for order n. The two
                          // overloads above leave the check to their own functions.
                          if (n > kMaxDerivativeOrder) too_long();
                          CurveDerivatives<core::Vector3> out(n);
                          curve_ders_into(curve, n, t, out.array);
                          return out;
                        },
                    },
                    as_variant(curve));
}

// Lines, B-splines and NURBS curves report closed, finite ranges. An unbounded end can come only
// from a parameter curve's plane curve, directly or as the innermost leader of an intersection
// curve.
ParameterRange curve_parameter_range(const Curve& curve) {
  using B = ParameterBound;
  return std::visit(Overloaded{
                        [](const Line&) { return ParameterRange{B::included(0.0), B::included(1.0)}; },
                        [](const BsplineCurve<core::Point3>& c) {
                          const auto [a, b] = bspline_curve_parameter_range(c);
                          return ParameterRange{B::included(a), B::included(b)};
                        },
                        [](const NurbsCurve& c) {
                          const auto [a, b] = nurbs_curve_parameter_range(c);
                          return ParameterRange{B::included(a), B::included(b)};
                        },
                        [](const ParameterCurve& c) { return curve2d_parameter_range(c.curve); },
                        [](const IntersectionCurve& c) { return curve_parameter_range(innermost_leader(c)); },
                    },
                    as_variant(curve));
}

double bound_value(const ParameterBound& b) {
  // Only an unbounded end is refused; otherwise the bare value is returned, and whether the end
  // belongs to the range is dropped.
  if (b.kind == ParameterBound::Kind::Unbounded) throw core::KernelFault(kUnbounded);
  return b.value;
}

std::pair<double, double> curve_range_tuple(const Curve& curve) {
  const auto [a, b] = curve_parameter_range(curve);
  // Throws if either end is unbounded. curve_front and curve_back look only at their own end, so
  // they can succeed where this fails.
  return {bound_value(a), bound_value(b)};
}

namespace {

core::Point3 curve_end(const Curve& curve, bool back) {
  return std::visit(Overloaded{
                        [&](const Line& l) {
                          // This is the same sum as the evaluation at t = 1, so curve_back agrees
                          // with curve_subs there, but rounding may keep it from being p1. With
                          // p0.x = 1e16 and p1.x = 1 the difference rounds to -1e16 and the result
                          // is 0.
                          return back ? core::to_point((l.p1 - l.p0) + core::to_vector(l.p0))
                                      : core::to_point(line_der_n(l, 0, 0.0));
                        },
                        [&](const BsplineCurve<core::Point3>& c) {
                          return back ? bspline_curve_back(c) : bspline_curve_front(c);
                        },
                        [&](const NurbsCurve& c) { return back ? nurbs_curve_back(c) : nurbs_curve_front(c); },
                        [&](const ParameterCurve& c) {
                          const auto r = curve2d_parameter_range(c.curve);
                          return parameter_curve_subs(c, bound_value(back ? r.second : r.first));
                        },
                        [&](const IntersectionCurve& c) {
                          const auto r = curve_parameter_range(innermost_leader(c));
                          // The leader supplies only the end parameter; the point is the
                          // intersection curve's own at that parameter, not the leader's.
                          return intersection_curve_subs(c, bound_value(back ? r.second : r.first));
                        },
                    },
                    as_variant(curve));
}

}  // namespace

core::Point3 curve_front(const Curve& curve) { return curve_end(curve, false); }
core::Point3 curve_back(const Curve& curve) { return curve_end(curve, true); }

// ---- Cutting and inversion ------------------------------------------------------

ParameterCurve parameter_curve_cut(ParameterCurve& c, double t) {
  // The plane curve is cut in place, so c changes too. The surface is not cut: both pieces lie on
  // the same surface.
  Curve2D back = curve2d_cut(c.curve, t);
  return ParameterCurve{std::move(back), c.surface};
}

Curve curve_cut(Curve& curve, double t) {
  return std::visit(Overloaded{
                        [&](Line& l) -> Curve {
                          // From x = 0 to x = 4 with t = 0.25 the cut is at x = 1: the argument
                          // keeps 0 to 1 and the result runs from 1 to 4. Each piece is again a
                          // line over [0, 1], so parameters of the old line do not carry over.
                          const core::Point3 p = l.p0 + (l.p1 - l.p0) * t;
                          Line back{p, l.p1};
                          // The end may be overwritten only now, after the back piece has taken
                          // the old p1.
                          l.p1 = p;
                          return back;
                        },
                        [&](BsplineCurve<core::Point3>& c) -> Curve { return bspline_curve_split(c, t); },
                        [&](NurbsCurve& c) -> Curve { return bspline_curve_split(c, t); },
                        [&](ParameterCurve& c) -> Curve { return parameter_curve_cut(c, t); },
                        [&](IntersectionCurve& c) -> Curve {
                          Box<Surface> s0 = c.surface0;
                          Box<Surface> s1 = c.surface1;
                          // Cuts the leader inside c and returns its back part. The recursion also
                          // handles a leader that is itself an intersection curve.
                          Curve leader = curve_cut(*c.leader, t);
                          IntersectionCurve back{std::move(s0), std::move(s1), std::move(leader), std::nullopt,
                                                 std::nullopt};
                          // Boundaries are cut at the leader's t, because all of them are read at
                          // one common parameter; a boundary that is absent stays absent in both
                          // pieces.
                          if (c.boundary0) back.boundary0 = parameter_curve_cut(*c.boundary0, t);
                          if (c.boundary1) back.boundary1 = parameter_curve_cut(*c.boundary1, t);
                          return back;
                        },
                    },
                    as_variant(curve));
}

void curve_invert(Curve& curve) {
  std::visit(Overloaded{
                 [](Line& l) { std::swap(l.p0, l.p1); },
                 [](BsplineCurve<core::Point3>& c) { reverse_spline(c); },
                 [](NurbsCurve& c) { reverse_spline(c); },
                 [](ParameterCurve& c) { curve2d_invert(c.curve); },
                 [](IntersectionCurve& c) {
                   // The leader and both boundaries must turn together, or one parameter would
                   // name different places on them. The two surfaces have no direction along the
                   // curve and stay as they are.
                   curve_invert(*c.leader);
                   if (c.boundary0) curve2d_invert(c.boundary0->curve);
                   if (c.boundary1) curve2d_invert(c.boundary1->curve);
                 },
             },
             as_variant(curve));
}

Curve curve_inverted(const Curve& curve) {
  Curve copy = curve;
  // Works on a copy because curve_invert writes into its argument.
  curve_invert(copy);
  return copy;
}

// ---- Transforms and NURBS forms ---------------------------------------------------

void curve_transform_in_place(Curve& curve, const core::Matrix4& m) {
  std::visit(Overloaded{
                 [&](Line& l) {
                   l.p0 = core::transform_point(m, l.p0);
                   l.p1 = core::transform_point(m, l.p1);
                 },
                 [&](BsplineCurve<core::Point3>& c) {
                   for (auto& p : c.control_points) p = core::transform_point(m, p);
                 },
                 [&](NurbsCurve& c) {
                   // The matrix acts on all four coordinates, so a translation is scaled by the
                   // weight. The point (2, 0, 0) with weight 2 stands for x = 1; moved by 3 it
                   // becomes 2 + 3 * 2 = 8 with weight 2, which is x = 4.
                   for (auto& p : c.control_points) p = m * p;
                 },
                 [&](ParameterCurve& c) { surface_transform_in_place(*c.surface, m); },
                 [&](IntersectionCurve& c) {
                   surface_transform_in_place(*c.surface0, m);
                   surface_transform_in_place(*c.surface1, m);
                   curve_transform_in_place(*c.leader, m);
                   // A boundary holds a surface of its own beside surface0 and surface1, so it has
                   // to be moved as well or it would stay behind the rest of the curve.
                   if (c.boundary0) surface_transform_in_place(*c.boundary0->surface, m);
                   if (c.boundary1) surface_transform_in_place(*c.boundary1->surface, m);
                 },
             },
             as_variant(curve));
}

Curve curve_transformed(const Curve& curve, const core::Matrix4& m) {
  Curve copy = curve;
  // The copy must own its surfaces and leader, since the transform writes through them.
  curve_transform_in_place(copy, m);
  return copy;
}

std::optional<NurbsCurve> curve_to_nurbs(const Curve& curve) {
  const Curve* c = &curve;
  // An intersection curve is represented by its innermost leader, so the result is the leader's
  // shape and not the points intersection_curve_subs gives. If that leader is a parameter curve,
  // the result is none.
  if (const auto* ic = std::get_if<IntersectionCurve>(&as_variant(curve))) c = &innermost_leader(*ic);
  return std::visit(Overloaded{
                        [](const Line& l) -> std::optional<NurbsCurve> {
                          return bspline_curve_new_or_panic(bezier_knot_vector(1), std::vector<core::Vector4>{
                                                                                       core::to_homogeneous(l.p0),
                                                                                       core::to_homogeneous(l.p1)});
                        },
                        [](const BsplineCurve<core::Point3>& b) -> std::optional<NurbsCurve> {
                          return homogeneous_curve(b);
                        },
                        [](const NurbsCurve& n) -> std::optional<NurbsCurve> { return n; },
                        [](const auto&) -> std::optional<NurbsCurve> { return std::nullopt; },
                    },
                    as_variant(*c));
}

// Unlike curve_to_nurbs this does not return none: a parameter curve, also one leading an
// intersection curve, becomes a polyline, and an unbounded range throws.
NurbsCurve curve_to_nurbs_for_export(const Curve& curve) {
  const Curve* c = &curve;
  if (const auto* ic = std::get_if<IntersectionCurve>(&as_variant(curve))) c = &innermost_leader(*ic);
  // Lines and B-splines are built through the checking constructor here; a NURBS curve is handed
  // on as it is.
  const auto checked = [](const BsplineCurve<core::Point3>& b) {
    return bspline_curve_new_or_panic(b.knot_vec, points_to_homogeneous(b.control_points));
  };
  return std::visit(
      Overloaded{
          [&](const Line& l) { return checked(BsplineCurve<core::Point3>{bezier_knot_vector(1), {l.p0, l.p1}}); },
          [&](const BsplineCurve<core::Point3>& b) { return checked(b); },
          [](const NurbsCurve& n) { return n; },
          [](const ParameterCurve& p) {
            const auto r = curve2d_parameter_range(p.curve);
            const double t0 = bound_value(r.first);
            const double t1 = bound_value(r.second);
            // The first of two zeros at the start: the loop adds 0/16 to 16/16 and a closing 1.0
            // follows. That makes 19 knots for 17 points, hence degree 19 - 17 - 1 = 1, clamped at
            // both ends.
            std::vector<double> knots{0.0};
            std::vector<core::Vector4> points;
            for (std::size_t i = 0; i <= kExportSegments; ++i) {
              const double di = static_cast<double>(i);
              // The factor 0.0625 is 1/16 and must change together with kExportSegments. For a
              // range from 2 to 6, i = 4 samples at 4 * 4 * 0.0625 + 2 = 3 and gets the knot 0.25,
              // so the exported curve runs over [0, 1] whatever the original range.
              const double tau = (di * (t1 - t0)) * 0.0625 + t0;
              points.push_back(core::to_homogeneous(parameter_curve_subs(p, tau)));
              knots.push_back(di / static_cast<double>(kExportSegments));
            }
            knots.push_back(1.0);
            return bspline_curve_new_or_panic(KnotVec{std::move(knots)}, std::move(points));
          },
          [](const IntersectionCurve&) -> NurbsCurve {
            // Not reached, since innermost_leader does not return an intersection curve; the
            // overload is there because the visit must accept every kind the variant can hold.
            throw core::KernelFault("an intersection curve leader was not followed");
          },
      },
      as_variant(*c));
}

}  // namespace lv::geometry
