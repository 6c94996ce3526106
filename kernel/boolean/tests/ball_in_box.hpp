#pragma once
// The volume of a ball inside an axis-aligned box, the closed form that
// pieces of one ball (the ball kept inside boxes or cut by them) are
// measured against.

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::boolean::test {

// The area of the disc of radius q about the origin inside the rectangle
// [x0, x1] x [z0, z1]: between the x where the disc's rim crosses z0 or z1,
// each bound is a line or the rim, whose integral is the antiderivative of
// sqrt(q^2 - x^2). The rim's height is taken as sqrt((q - x)(q + x)) and
// its angle by atan2: near the rim q^2 - x^2 and asin(x / q) lose all but
// a few digits, and a sliver between a chord and the rim (a part in a
// billion of the disc) would come out a part in 1e4 off.
inline double disc_in_rectangle(double q, double x0, double x1, double z0, double z1) {
  if (!(q > 0)) return 0.0;
  x0 = std::max(x0, -q);
  x1 = std::min(x1, q);
  if (!(x1 > x0)) return 0.0;
  const auto height = [q](double x) { return std::sqrt(std::max((q - x) * (q + x), 0.0)); };
  const auto rim = [q, &height](double x) {
    x = std::clamp(x, -q, q);
    const double s = height(x);
    return 0.5 * (x * s + q * q * std::atan2(x, s));
  };
  std::vector<double> cuts{x0, x1};
  for (const double z : {z0, z1}) {
    if (std::abs(z) >= q) continue;
    const double w = height(z);
    for (const double x : {-w, w}) {
      if (x0 < x && x < x1) cuts.push_back(x);
    }
  }
  std::sort(cuts.begin(), cuts.end());
  double area = 0.0;
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const double a = cuts[k];
    const double b = cuts[k + 1];
    const double m = 0.5 * (a + b);
    const double s = height(m);
    if (std::min(z1, s) <= std::max(z0, -s)) continue;
    const double top = z1 < s ? z1 * (b - a) : rim(b) - rim(a);
    const double bottom = z0 > -s ? z0 * (b - a) : -(rim(b) - rim(a));
    area += top - bottom;
  }
  return area;
}

// The volume of the ball of radius r about the origin inside the box
// [lo, hi], in closed form per slice across y (disc_in_rectangle), summed
// by the midpoint rule over y = r sin t, which keeps the slices fine where
// they shrink at the poles. A sum of twenty times as many slices agrees to
// a few parts in 1e10 of the ball; the error falls with the square of the
// slices' width, so a piece far smaller than the ball that must hold to a
// finer share of itself asks for more `slices` (a box's corner less a ball,
// 0.088 of it, came out 1.7e-7 small at the 20000, 1e-9 of itself).
inline double ball_in_box_volume(double r, core::Point3 lo, core::Point3 hi, int slices = 20000) {
  const double y0 = std::max(lo.y, -r);
  const double y1 = std::min(hi.y, r);
  if (!(y1 > y0)) return 0.0;
  const double t0 = std::asin(y0 / r);
  const double t1 = std::asin(y1 / r);
  const double h = (t1 - t0) / slices;
  double v = 0.0;
  for (int k = 0; k < slices; ++k) {
    const double t = t0 + (k + 0.5) * h;
    v += disc_in_rectangle(r * std::cos(t), lo.x, hi.x, lo.z, hi.z) * r * std::cos(t) * h;
  }
  return v;
}

// The volume of that ball inside both boxes, [lo_a, hi_a] and [lo_b, hi_b]:
// inside the box they share.
inline double ball_in_both_boxes_volume(double r, core::Point3 lo_a, core::Point3 hi_a, core::Point3 lo_b,
                                        core::Point3 hi_b) {
  const core::Point3 lo{std::max(lo_a.x, lo_b.x), std::max(lo_a.y, lo_b.y), std::max(lo_a.z, lo_b.z)};
  const core::Point3 hi{std::min(hi_a.x, hi_b.x), std::min(hi_a.y, hi_b.y), std::min(hi_a.z, hi_b.z)};
  return ball_in_box_volume(r, lo, hi);
}

}  // namespace lv::boolean::test
