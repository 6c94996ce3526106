/*
 * Reverses curves in place and finds the parameter of a point on the unit circle, hyperbola and
 * parabola. Reversal rearranges the defining data or flips a conic's orientation flag, and goes
 * down into the curves that others are built on. The parameter searches give nothing for
 * coordinates that are not finite; the one for the hyperbola solves a quartic and keeps the
 * nearest real solution.
 */
#include "kernel/io/step_curve_ops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
using geometry::Overloaded;
using Complex = std::complex<double>;

using lv::core::kTwoPi;
// Points no farther than this from the circle's centre have no usable direction and get no angle.
constexpr double kCentreTolerance = 1e-6;
// The largest imaginary part with which a computed root still counts as real; rounding can push a
// double real root slightly off the axis.
constexpr double kRealRoot = 1e-6;

// Knots and control points must be reversed together, or the shape changes. The weights of a
// rational curve sit in its homogeneous control points and move with them.
template <class P>
void reverse_spline(geometry::BsplineCurve<P>& c) {
  if (!c.knot_vec.empty()) geometry::knot_vector_invert(c.knot_vec);
  std::reverse(c.control_points.begin(), c.control_points.end());
}

// The four roots of the monic quartic with coefficients c[0] .. c[3] (of
// s^3 .. s^0), by the simultaneous (Weierstrass) iteration, then polished
// by Newton steps on the polynomial.
std::array<Complex, 4> quartic_roots(const std::array<double, 4>& c) {
  const auto p = [&c](Complex s) { return (((s + c[0]) * s + c[1]) * s + c[2]) * s + c[3]; };
  const auto dp = [&c](Complex s) { return ((4.0 * s + 3.0 * c[0]) * s + 2.0 * c[1]) * s + c[2]; };
  // No root is larger in magnitude than 1 plus the largest coefficient magnitude, which sets the
  // size of the starting values. Powers of the complex seed keep these distinct and off a common
  // line; starting all on the real axis would keep the iteration there and miss complex roots.
  double bound = 1.0;
  for (double x : c) bound = std::max(bound, 1.0 + std::abs(x));
  std::array<Complex, 4> z;
  const Complex seed(0.4, 0.9);
  Complex w = 1.0;
  for (auto& r : z) {
    r = w * bound * 0.5;
    w *= seed;
  }
  constexpr int kIterations = 500;
  for (int it = 0; it < kIterations; ++it) {
    double change = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
      Complex den = 1.0;
      for (std::size_t j = 0; j < 4; ++j) {
        if (j != k) den *= z[k] - z[j];
      }
      // Two approximations coincide, so this one is left as it is for the sweep instead of
      // dividing by zero.
      if (den == Complex(0.0)) continue;
      const Complex step = p(z[k]) / den;
      z[k] -= step;
      change = std::max(change, std::abs(step) / std::max(1.0, std::abs(z[k])));
    }
    if (!(change > 1e-16)) break;
  }
  for (auto& r : z) {
    // At a multiple root the derivative can vanish, as at s = 0 for s^4 + s^2; the polishing then
    // stops with the value reached.
    for (int i = 0; i < 3; ++i) {
      const Complex d = dp(r);
      if (d == Complex(0.0)) break;
      r -= p(r) / d;
    }
  }
  return z;
}

}  // namespace

void reverse_curve2d(geometry::Curve2D& curve) {
  std::visit(Overloaded{
                 [](geometry::Line2D& l) { std::swap(l.p0, l.p1); },
                 [](geometry::Polyline2D& p) { std::reverse(p.points.begin(), p.points.end()); },
                 [](geometry::Conic2D& c) { c.orientation = !c.orientation; },
                 [](geometry::BsplineCurve<core::Point2>& c) { reverse_spline(c); },
                 [](geometry::NurbsCurve2D& c) { reverse_spline(c); },
             },
             static_cast<geometry::Curve2D::variant&>(curve));
}

void reverse_step_curve(sg::Curve& curve) {
  // Only the innermost leader is reversed, since an intersection curve takes its parameter range
  // from it.
  sg::Curve* c = &curve;
  // Down the chain of leaders in a loop: the surfaces stay where they are.
  while (auto* ic = std::get_if<sg::IntersectionCurve>(c)) c = &*ic->leader;
  std::visit(Overloaded{
                 [](sg::Line& l) { std::swap(l.start, l.end); },
                 [](sg::Polyline& p) { std::reverse(p.points.begin(), p.points.end()); },
                 [](sg::Conic& k) { k.orientation = !k.orientation; },
                 [](sg::BsplineCurve& b) { reverse_spline(b); },
                 [](sg::StepParameterCurve& p) { reverse_curve2d(*p.curve); },
                 [](sg::SurfaceCurve& s) {
                   // The 3D curve and the 2D curves are reversed together so that equal parameters
                   // still correspond. Items without a 2D curve are bare surfaces and have no
                   // direction.
                   reverse_step_curve(*s.curve_3d);
                   for (auto& item : s.associated_geometry) {
                     if (item.curve) reverse_curve2d(**item.curve);
                   }
                 },
                 [](sg::IntersectionCurve&) {},
                 [](sg::NurbsCurve& n) { reverse_spline(n); },
             },
             static_cast<sg::Curve::variant&>(*c));
}

// The angle lies in [0, 2 pi): (0, -1) gives -pi/2 from atan2 and so 3 pi/2. The point need not be
// on the circle, as only its direction counts.
std::optional<double> unit_circle_angle(double x, double y) noexcept {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  if (std::sqrt(x * x + y * y) <= kCentreTolerance) return std::nullopt;
  double a = std::atan2(y, x);
  if (a < 0.0) a += kTwoPi;
  // A tiny negative angle can round up to a whole turn.
  if (!(a < kTwoPi)) a = 0.0;
  return a;
}

std::optional<double> unit_hyperbola_parameter(double x, double y) noexcept {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // The foot point with s = sinh t satisfies (2s - y) sqrt(1 + s^2) = x s;
  // squared: s^4 - y s^3 + (1 + (y^2 - x^2) / 4) s^2 - y s + y^2 / 4 = 0.
  const std::array<double, 4> coefficients{-y, 1.0 + (y * y - x * x) / 4.0, -y, y * y / 4.0};
  const auto roots = quartic_roots(coefficients);
  std::optional<double> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const Complex& r : roots) {
    // Written as a negation so that a NaN root is skipped too.
    if (!(std::abs(r.imag()) <= kRealRoot)) continue;
    const double s = r.real();
    const double dx = std::sqrt(1.0 + s * s) - x;
    const double dy = s - y;
    const double d = dx * dx + dy * dy;
    // Squaring adds roots that are no foot points on this branch, and several real ones may
    // remain, so the distance decides. For (4, 0) the roots are 0, 0 and +-sqrt(3), with squared
    // distances 9 and 7; one of the outer pair wins, and the first found is kept on a tie.
    if (!best || d < best_distance) {
      best = s;
      best_distance = d;
    }
  }
  if (!best) return std::nullopt;
  return std::asinh(*best);
}

// Inverts y = 2t without seeking the nearest point, so y = 3 gives 1.5 for any finite x.
std::optional<double> unit_parabola_parameter(double x, double y) noexcept {
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return y / 2.0;
}

}  // namespace lv::io
