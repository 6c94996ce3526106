#pragma once
// Measurements shared by the division tests: how far a curve strays from
// the chords of its division, and a surface from the grid's cells.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/tests/test_checks.hpp"
#include "kernel/core/vector.hpp"

namespace lv::geometry::division_test {

// Distance from p to the segment [a, b].
template <class P>
double segment_distance(P p, P a, P b) {
  const auto d = b - a;
  const double len2 = core::dot(d, d);
  double s = len2 > 0.0 ? core::dot(p - a, d) / len2 : 0.0;
  s = std::clamp(s, 0.0, 1.0);
  return core::magnitude(p - (a + d * s));
}

// The largest distance of curve points, sampled at `samples` interior
// parameters of every span, from that span's chord.
template <class P>
double max_chord_deviation(const std::function<P(double)>& curve, const std::vector<double>& params,
                           int samples = 9) {
  double worst = 0.0;
  for (std::size_t i = 0; i + 1 < params.size(); ++i) {
    const P a = curve(params[i]);
    const P b = curve(params[i + 1]);
    for (int k = 1; k <= samples; ++k) {
      const double f = static_cast<double>(k) / (samples + 1);
      const double t = params[i] + (params[i + 1] - params[i]) * f;
      worst = std::max(worst, segment_distance(curve(t), a, b));
    }
  }
  return worst;
}

using SurfaceFn = std::function<core::Point3(double, double)>;

// The largest distance, at a 3 x 3 set of interior ratios of every cell,
// between the surface point and the bilinear interpolation of the cell's
// corners at the same ratios.
inline double max_cell_deviation(const SurfaceFn& s, const std::vector<double>& us, const std::vector<double>& vs) {
  double worst = 0.0;
  for (std::size_t i = 0; i + 1 < us.size(); ++i) {
    for (std::size_t j = 0; j + 1 < vs.size(); ++j) {
      const core::Point3 p00 = s(us[i], vs[j]);
      const core::Point3 p01 = s(us[i], vs[j + 1]);
      const core::Point3 p10 = s(us[i + 1], vs[j]);
      const core::Point3 p11 = s(us[i + 1], vs[j + 1]);
      for (double a : {0.25, 0.5, 0.75}) {
        for (double b : {0.25, 0.5, 0.75}) {
          const core::Vector3 bl = core::to_vector(p00) * ((1 - a) * (1 - b)) + core::to_vector(p01) * ((1 - a) * b) +
                                   core::to_vector(p10) * (a * (1 - b)) + core::to_vector(p11) * (a * b);
          const core::Point3 q = s(us[i] + (us[i + 1] - us[i]) * a, vs[j] + (vs[j + 1] - vs[j]) * b);
          worst = std::max(worst, core::distance(q, core::to_point(bl)));
        }
      }
    }
  }
  return worst;
}

// The largest chord deviation of the grid's lines: every u-line (fixed u
// of the list) against the v list, and every v-line against the u list.
inline double max_grid_line_deviation(const SurfaceFn& s, const std::vector<double>& us,
                                      const std::vector<double>& vs) {
  double worst = 0.0;
  for (double u : us) {
    worst = std::max(worst, max_chord_deviation<core::Point3>([&](double v) { return s(u, v); }, vs));
  }
  for (double v : vs) {
    worst = std::max(worst, max_chord_deviation<core::Point3>([&](double u) { return s(u, v); }, us));
  }
  return worst;
}

using core::test::fault_text;

inline bool strictly_increasing(const std::vector<double>& xs) {
  return std::adjacent_find(xs.begin(), xs.end(), [](double a, double b) { return !(a < b); }) == xs.end();
}

}  // namespace lv::geometry::division_test
