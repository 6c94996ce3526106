#pragma once
// Trimmed domains in a parameter plane for the triangulation's tests and
// benchmarks: round loops and a perforated plate.

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "kernel/meshing/boundary_loops.hpp"

namespace lv::meshing::testing {

// n points on the circle about (cu, cv) of radius r, counter-clockwise or
// clockwise; 3D points zero.
inline BoundaryLoop circle_loop(double cu, double cv, double r, int n, bool clockwise) {
  BoundaryLoop loop;
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * k / n * (clockwise ? -1.0 : 1.0);
    loop.push_back({cu + r * std::cos(a), cv + r * std::sin(a), 0, 0, 0});
  }
  return loop;
}

// The rectangle (u0, v0)-(u1, v1) counter-clockwise, per_side points a side.
inline BoundaryLoop rectangle_loop(double u0, double v0, double u1, double v1, int per_side) {
  BoundaryLoop loop;
  const double corners[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < per_side; ++k) {
      const double t = static_cast<double>(k) / per_side;
      loop.push_back({corners[s][0] + t * (corners[s + 1][0] - corners[s][0]),
                      corners[s][1] + t * (corners[s + 1][1] - corners[s][1]), 0, 0, 0});
    }
  }
  return loop;
}

// A plate of w x d with nx x ny round holes of radius r, evenly spaced.
inline BoundaryLoops perforated_domain(double w, double d, int nx, int ny, double r, int per_hole,
                                       int per_side = 40) {
  std::vector<BoundaryLoop> loops{rectangle_loop(0, 0, w, d, per_side)};
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      loops.push_back(circle_loop((i + 0.5) * w / nx, (j + 0.5) * d / ny, r, per_hole, true));
    }
  }
  return BoundaryLoops(std::move(loops));
}

}  // namespace lv::meshing::testing
