#include "kernel/geometry/nurbs_circle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/knot_insertion.hpp"

namespace lv::geometry {

namespace {

constexpr double kQuarterTurn = 1.5707963267948966;
// Keeps an arc of exactly a quarter turn (or a multiple) at one segment per
// quarter despite rounding in the angle difference.
constexpr double kSegmentSlack = 1e-9;

// The knots of n rational quadratic pieces joined end to end, the joins
// double, over [0, span]: piece j runs over [j, j + 1] * span / n.
std::vector<double> quadratic_piece_knots(std::size_t n, double span) {
  const double nd = static_cast<double>(n);
  std::vector<double> knots{0, 0, 0};
  knots.reserve(2 * n + 4);
  for (std::size_t j = 1; j < n; ++j) {
    const double k = static_cast<double>(j) * span / nd;
    knots.push_back(k);
    knots.push_back(k);
  }
  knots.insert(knots.end(), {span, span, span});
  return knots;
}

}  // namespace

NurbsCurve nurbs_unit_circle() {
  constexpr double s = core::kHalfSqrt2;
  return NurbsCurve{
      knot_vector_from_vec({0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}),
      {{1, 0, 0, 1},
       {s, s, 0, s},
       {0, 1, 0, 1},
       {-s, s, 0, s},
       {-1, 0, 0, 1},
       {-s, -s, 0, s},
       {0, -1, 0, 1},
       {s, -s, 0, s},
       {1, 0, 0, 1}}};
}

NurbsCurve nurbs_circle_arc(double a0, double a1) {
  const double quarters = std::abs(a1 - a0) / kQuarterTurn - kSegmentSlack;
  if (std::isinf(quarters) || quarters > static_cast<double>(kMaxArcSegments)) {
    throw core::KernelFault(fmt::format(
        "A circular arc must span a finite angle of at most {} quarter turns.", kMaxArcSegments));
  }
  // NaN gives 0 here and so one segment.
  const std::size_t n =
      std::max<std::size_t>(core::saturating_cast<std::size_t>(std::ceil(quarters)), 1);
  const double nd = static_cast<double>(n);

  const double delta = (a1 - a0) / nd;
  const double h = delta / 2.0;
  const double sin_h = std::sin(h), cos_h = std::cos(h);
  const double sin_d = std::sin(delta), cos_d = std::cos(delta);

  std::vector<core::Vector4> points;
  points.reserve(2 * n + 1);
  double cos_t = std::cos(a0);
  double sin_t = std::sin(a0);
  points.push_back({cos_t, sin_t, 0.0, 1.0});
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= 1) {
      // From the angle itself, not accumulated, so that errors do not grow.
      const double theta = static_cast<double>(i) * delta + a0;
      cos_t = std::cos(theta);
      sin_t = std::sin(theta);
    }
    points.push_back({cos_h * cos_t - sin_h * sin_t, sin_h * cos_t + cos_h * sin_t, 0.0, cos_h});
    points.push_back({cos_d * cos_t - sin_d * sin_t, sin_d * cos_t + cos_d * sin_t, 0.0, 1.0});
  }

  std::vector<double> knots = quadratic_piece_knots(n, 1.0);

  NurbsCurve arc{knot_vector_from_vec(std::move(knots)), std::move(points)};
  if (arc.control_points.size() == 3) {
    for (double x : {0.25, 0.5, 0.75}) insert_knot_value(arc, x);
  }
  return arc;
}

NurbsCurve conic_arc_nurbs(core::Point3 centre, core::Vector3 a1, core::Vector3 a2, double alpha, double beta) {
  const double quarters = std::abs(beta - alpha) / kQuarterTurn;
  if (std::isinf(quarters) || quarters > static_cast<double>(kMaxArcSegments)) {
    throw core::KernelFault(fmt::format(
        "A conic arc must span a finite angle of at most {} quarter turns.", kMaxArcSegments));
  }
  // NaN gives 0 here and so one segment.
  const std::size_t n = std::max<std::size_t>(core::saturating_cast<std::size_t>(std::ceil(quarters)), 1);
  const double nd = static_cast<double>(n);
  const double delta = (beta - alpha) / nd;
  const auto point_at = [&](double phi) { return centre + a1 * std::cos(phi) + a2 * std::sin(phi); };

  std::vector<core::Vector4> points;
  points.reserve(2 * n + 1);
  points.push_back(core::to_homogeneous(point_at(alpha)));
  for (std::size_t k = 0; k < n; ++k) {
    const double a = alpha + static_cast<double>(k) * delta;
    const double b = alpha + static_cast<double>(k + 1) * delta;
    const double m = (a + b) / 2.0;
    const double w = std::cos((b - a) / 2.0);
    // The middle point lies on the tangents at both ends: the conic's point at
    // m pushed out by 1 / w from the centre, stored multiplied by its weight.
    const core::Point3 middle = centre + (a1 * std::cos(m) + a2 * std::sin(m)) / w;
    points.push_back({middle.x * w, middle.y * w, middle.z * w, w});
    points.push_back(core::to_homogeneous(point_at(b)));
  }

  std::vector<double> knots = quadratic_piece_knots(n, nd);
  return NurbsCurve{knot_vector_from_vec(std::move(knots)), std::move(points)};
}

NurbsCurve nurbs_open_conic_arc(bool hyperbola, double s0, double s1, double segment_span) {
  const double span = std::abs(s1 - s0);
  if (!std::isfinite(span) || !(segment_span > 0.0) ||
      (hyperbola && span / segment_span > static_cast<double>(kMaxArcSegments))) {
    throw core::KernelFault(fmt::format(
        "An open conic arc must span a finite parameter range (from {} to {}) in positive segments of {}.", s0, s1,
        segment_span));
  }
  if (!hyperbola) {
    // The tangents at the ends meet at (s0 s1, s0 + s1).
    return NurbsCurve{knot_vector_from_vec({0, 0, 0, 1, 1, 1}),
                      {{s0 * s0, 2.0 * s0, 0.0, 1.0}, {s0 * s1, s0 + s1, 0.0, 1.0}, {s1 * s1, 2.0 * s1, 0.0, 1.0}}};
  }
  const std::size_t n = std::max<std::size_t>(core::saturating_cast<std::size_t>(std::ceil(span / segment_span)), 1);
  const double nd = static_cast<double>(n);
  const double delta = (s1 - s0) / nd;
  std::vector<core::Vector4> points;
  points.reserve(2 * n + 1);
  points.push_back({std::cosh(s0), std::sinh(s0), 0.0, 1.0});
  for (std::size_t k = 0; k < n; ++k) {
    const double a = s0 + static_cast<double>(k) * delta;
    const double b = k + 1 == n ? s1 : s0 + static_cast<double>(k + 1) * delta;
    const double m = (a + b) / 2.0;
    const double w = std::cosh((b - a) / 2.0);
    // The tangents at both ends meet at the point of m scaled by 1 / w
    // (the symmetric arc's vertex moved along the hyperbola), stored
    // multiplied by its weight.
    points.push_back({std::cosh(m), std::sinh(m), 0.0, w});
    points.push_back({std::cosh(b), std::sinh(b), 0.0, 1.0});
  }
  std::vector<double> knots = quadratic_piece_knots(n, 1.0);
  return NurbsCurve{knot_vector_from_vec(std::move(knots)), std::move(points)};
}

}  // namespace lv::geometry
