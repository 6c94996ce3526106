#include "kernel/geometry/nurbs_circle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/knot_insertion.hpp"

namespace lv::geometry {

namespace {

// 1/sqrt(2) as the nearest double: the weight of the circle's corner points.
constexpr double kCornerWeight = 0.7071067811865476;
constexpr double kQuarterTurn = 1.5707963267948966;
// Keeps an arc of exactly a quarter turn (or a multiple) at one segment per
// quarter despite rounding in the angle difference.
constexpr double kSegmentSlack = 1e-9;

}  // namespace

NurbsCurve nurbs_unit_circle() {
  constexpr double s = kCornerWeight;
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

  std::vector<double> knots{0, 0, 0};
  knots.reserve(2 * n + 4);
  for (std::size_t j = 1; j < n; ++j) {
    const double k = static_cast<double>(j) / nd;
    knots.push_back(k);
    knots.push_back(k);
  }
  knots.insert(knots.end(), {1, 1, 1});

  NurbsCurve arc{knot_vector_from_vec(std::move(knots)), std::move(points)};
  if (arc.control_points.size() == 3) {
    for (double x : {0.25, 0.5, 0.75}) insert_knot_value(arc, x);
  }
  return arc;
}

}  // namespace lv::geometry
