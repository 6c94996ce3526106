/*
 * Each operation takes the Curve2D variant and visits it, with one branch for a line, a polyline,
 * a conic, a plain B-spline and a NURBS curve. Lines, polylines and conics are worked out here,
 * while the two spline kinds mostly go to the shared B-spline and NURBS routines. A conic is
 * evaluated on its unit curve first and then mapped by its transform. Evaluation and range queries
 * leave the curve as it is; inversion and cutting change it in place, and cutting also returns the
 * second part.
 */
#include "kernel/geometry/curve2d.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/processor.hpp"

namespace lv::geometry {

namespace {

// A cut point this close above an integer polyline parameter is the vertex.
constexpr double kPolylineSnap = 1e-6;

[[noreturn]] void too_long_iterator() { throw core::KernelFault("too long iterator"); }

// Leaves out the translation m.z, since a derivative is a direction and must not move with the
// conic's position.
core::Vector2 map_linear(const core::Matrix3& m, core::Vector2 d) {
  return {d.x * m.x.x + d.y * m.y.x, d.x * m.x.y + d.y * m.y.y};
}

core::Point2 map_point(const core::Matrix3& m, core::Vector2 p) {
  return {p.x * m.x.x + p.y * m.y.x + m.z.x, p.x * m.x.y + p.y * m.y.y + m.z.y};
}

double conic_parameter(const Conic2D& c, double t) {
  return entity_curve_parameter(c.orientation, c.entity.range, t);
}

// The two end tests come before the cast, so i + 1 is a valid index below: with 4 points and t =
// 2.25, i is 2 and the result lies a quarter of the way from pts[2] to pts[3]. NaN passes both
// tests and gives a NaN point, even for a single point.
core::Point2 polyline_subs(const Polyline2D& p, double t) {
  const auto& pts = p.points;
  const std::size_t n = pts.size();
  if (n == 0) return {};
  if (t <= 0.0) return pts[0];
  if (t + 1.0 >= static_cast<double>(n)) return pts[n - 1];
  if (std::isnan(t)) return pts[0] + (pts[std::min<std::size_t>(1, n - 1)] - pts[0]) * t;
  const std::size_t i = core::saturating_cast<std::size_t>(std::floor(t));
  return pts[i] + (pts[i + 1] - pts[i]) * (t - static_cast<double>(i));
}

// Zero outside 0 .. n - 1. At an inner vertex the segment that starts there counts, and at the
// last vertex, where none starts, the one that ends there: with 3 points, t = 1 and t = 2 both
// give pts[2] - pts[1].
core::Vector2 polyline_der1(const Polyline2D& p, double t) {
  const auto& pts = p.points;
  const std::size_t n = pts.size();
  if (t < 0.0 || n < 2 || t > static_cast<double>(n - 1) || std::isnan(t)) return {};
  const std::size_t i = core::saturating_cast<std::size_t>(std::floor(t));
  if (i + 1 >= n) return pts[n - 1] - pts[n - 2];
  return pts[i + 1] - pts[i];
}

template <ControlPoint P>
std::pair<double, double> bspline_range(const BsplineCurve<P>& c) {
  const std::size_t n = c.control_points.size();
  // Without this test the unsigned subtraction below would wrap around. The degree is knots -
  // points - 1, so 8 knots over 4 points give degree 3 and the range knot 3 to knot 4.
  if (c.knot_vec.size() <= n) throw core::KernelFault("index out of range: knot vector shorter than its control points");
  return {c.knot_vec[c.knot_vec.size() - n - 1], c.knot_vec[n]};
}

template <ControlPoint P>
void reverse_planar_spline(BsplineCurve<P>& c) {
  knot_vector_invert(c.knot_vec);
  std::reverse(c.control_points.begin(), c.control_points.end());
}

}  // namespace

core::Vector2 unit_conic_der(UnitConic kind, std::size_t k, double s) {
  switch (kind) {
    case UnitConic::Ellipse: {
      const double c = std::cos(s);
      const double n = std::sin(s);
      // Sine and cosine derivatives repeat every four orders, so k = 5 is answered as k = 1.
      switch (k % 4) {
        case 0: return {c, n};
        case 1: return {-n, c};
        case 2: return {-c, -n};
        default: return {n, -c};
      }
    }
    case UnitConic::Hyperbola:
      return k % 2 == 0 ? core::Vector2{std::cosh(s), std::sinh(s)} : core::Vector2{std::sinh(s), std::cosh(s)};
    case UnitConic::Parabola:
      if (k == 0) return {s * s, 2.0 * s};
      if (k == 1) return {2.0 * s, 2.0};
      if (k == 2) return {2.0, 0.0};
      return {};
  }
  return {};
}

core::Point2 curve2d_subs(const Curve2D& curve, double t) {
  return std::visit(
      Overloaded{
          [&](const Line2D& l) { return l.p0 + (l.p1 - l.p0) * t; },
          [&](const Polyline2D& p) { return polyline_subs(p, t); },
          [&](const Conic2D& c) {
            return map_point(c.transform, unit_conic_der(c.entity.curve, 0, conic_parameter(c, t)));
          },
          [&](const BsplineCurve<core::Point2>& c) { return bspline_curve_subs(c, t); },
          [&](const NurbsCurve2D& c) { return nurbs_curve_subs(c, t); },
      },
      static_cast<const Curve2D::variant&>(curve));
}

CurveDerivatives<core::Vector2> curve2d_ders(const Curve2D& curve, std::size_t n, double t) {
  if (n >= kDerivativeSlots) too_long_iterator();
  CurveDerivatives<core::Vector2> out(n);
  std::visit(
      Overloaded{
          [&](const Line2D& l) {
            out.array[0] = core::to_vector(l.p0 + (l.p1 - l.p0) * t);
            if (n >= 1) out.array[1] = l.p1 - l.p0;
          },
          [&](const Polyline2D& p) {
            out.array[0] = core::to_vector(polyline_subs(p, t));
            if (n >= 1) out.array[1] = polyline_der1(p, t);
          },
          [&](const Conic2D& c) {
            const double s = conic_parameter(c, t);
            out.array[0] = core::to_vector(map_point(c.transform, unit_conic_der(c.entity.curve, 0, s)));
            for (std::size_t k = 1; k <= n; ++k) {
              const core::Vector2 d = map_linear(c.transform, unit_conic_der(c.entity.curve, k, s));
              // A reversed conic runs its own parameter backwards, so each order brings a factor
              // of -1: odd orders change sign and even ones do not.
              out.array[k] = (!c.orientation && k % 2 == 1) ? -d : d;
            }
          },
          // The orders from one basis pass, each equal to its own evaluation.
          [&](const BsplineCurve<core::Point2>& c) { detail::bspline_sums_into(c, n, t, out.array.data()); },
          [&](const NurbsCurve2D& c) {
            // The homogeneous sums of all orders 0 .. n are needed first, because the division by
            // the weight mixes lower orders into higher ones.
            CurveDerivatives<core::Vector3> h(n);
            detail::bspline_sums_into(c, n, t, h.array.data());
            out = rational_curve_ders(h);
          },
      },
      static_cast<const Curve2D::variant&>(curve));
  return out;
}

std::pair<double, double> curve2d_range_tuple(const Curve2D& curve) {
  return std::visit(
      Overloaded{
          [](const Line2D&) { return std::pair{0.0, 1.0}; },
          [](const Polyline2D& p) {
            // Made signed before the subtraction, so an empty polyline ends at -1 and not at a
            // huge unsigned value.
            return std::pair{0.0, static_cast<double>(static_cast<long long>(p.points.size()) - 1)};
          },
          [](const Conic2D& c) { return c.entity.range; },
          [](const BsplineCurve<core::Point2>& c) { return bspline_range(c); },
          [](const NurbsCurve2D& c) { return nurbs_curve_parameter_range(c); },
      },
      static_cast<const Curve2D::variant&>(curve));
}

ParameterRange curve2d_parameter_range(const Curve2D& curve) {
  const auto [a, b] = curve2d_range_tuple(curve);
  return {ParameterBound::included(a), ParameterBound::included(b)};
}

void curve2d_invert(Curve2D& curve) {
  std::visit(Overloaded{
                 [](Line2D& l) { std::swap(l.p0, l.p1); },
                 [](Polyline2D& p) { std::reverse(p.points.begin(), p.points.end()); },
                 [](Conic2D& c) { c.orientation = !c.orientation; },
                 [](BsplineCurve<core::Point2>& c) { reverse_planar_spline(c); },
                 [](NurbsCurve2D& c) { reverse_planar_spline(c); },
             },
             static_cast<Curve2D::variant&>(curve));
}

Curve2D curve2d_cut(Curve2D& curve, double t) {
  return std::visit(
      Overloaded{
          [&](Line2D& l) -> Curve2D {
            const core::Point2 p = l.p0 + (l.p1 - l.p0) * t;
            const Line2D back{p, l.p1};
            l.p1 = p;
            return back;
          },
          [&](Polyline2D& p) -> Curve2D {
            auto& pts = p.points;
            const double count = static_cast<double>(pts.size());
            // A cut before the start moves all points to the returned part and leaves this curve
            // empty; one past the end, or at NaN, returns an empty polyline and changes nothing.
            if (t < 0.0) return Polyline2D{std::exchange(pts, {})};
            if (t + 1.0 > count || std::isnan(t)) return Polyline2D{};
            const std::size_t i = core::saturating_cast<std::size_t>(std::trunc(t));
            const double f = t - static_cast<double>(i);
            // The fraction is never negative here, so only a cut just above a vertex snaps:
            // 2.0000005 cuts at vertex 2, while 1.9999995 makes a new point. The vertex goes to
            // both parts.
            if (std::abs(f) <= kPolylineSnap || i + 1 >= pts.size()) {
              Polyline2D back{std::vector<core::Point2>(pts.begin() + static_cast<std::ptrdiff_t>(i), pts.end())};
              pts.resize(i + 1);
              return back;
            }
            const core::Point2 mid = pts[i] + (pts[i + 1] - pts[i]) * f;
            // The tail is copied before pts is shortened. With 4 points and t = 1.25, the curve
            // keeps p0, p1, mid and the returned part holds mid, p2, p3.
            Polyline2D back{{mid}};
            back.points.insert(back.points.end(), pts.begin() + static_cast<std::ptrdiff_t>(i + 1), pts.end());
            pts.resize(i + 1);
            pts.push_back(mid);
            return back;
          },
          [&](Conic2D& c) -> Curve2D {
            Conic2D back = c;
            auto& [t0, t1] = c.entity.range;
            if (c.orientation) {
              back.entity.range = {t, t1};
              t1 = t;
            } else {
              // Reversed travel starts at t1, so the part before t is the upper end of the range.
              // With range 0 to 3 and t = 1, s is 2: the curve keeps 2 to 3 and the returned part
              // gets 0 to 2. The kept part's parameters therefore run from 2 to 3 afterwards, not
              // from 0 to 1.
              const double s = t0 + t1 - t;
              back.entity.range = {t0, s};
              t0 = s;
            }
            return back;
          },
          [&](BsplineCurve<core::Point2>& c) -> Curve2D { return bspline_curve_split(c, t); },
          [&](NurbsCurve2D& c) -> Curve2D { return bspline_curve_split(c, t); },
      },
      static_cast<Curve2D::variant&>(curve));
}

}  // namespace lv::geometry
