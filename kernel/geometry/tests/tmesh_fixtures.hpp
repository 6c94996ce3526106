#pragma once
// T-mesh fixtures shared by the T-spline tests and benchmarks.

#include <cstddef>
#include <stdexcept>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/tmesh.hpp"

namespace lv::geometry::test {

// n x n points at knot coordinates (i h, j h), fully connected with interval
// h, edge conditions of interval h on the border. Point (i, j) is at index
// i n + j: i runs along s (u), j along t (v). position(s, t) places it.
template <class Position>
Tmesh regular_tmesh(std::size_t n, double h, Position&& position) {
  using D = TmeshDirection;
  Tmesh mesh;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const double s = static_cast<double>(i) * h;
      const double t = static_cast<double>(j) * h;
      auto& cp = mesh.control_point(mesh.add_control_point(position(s, t)));
      cp.set_knot_coordinates({s, t});
      const bool inside[] = {j + 1 < n, i + 1 < n, j > 0, i > 0};
      for (std::size_t k = 0; k < 4; ++k) {
        if (inside[k]) {
          cp.set_connection(kTmeshDirections[k], TmeshEmptySlot{});
        } else {
          cp.set_connection(kTmeshDirections[k], TmeshEdgeSlot{h});
        }
      }
    }
  }
  const auto join = [&](std::size_t p, std::size_t q, D d) {
    if (!connect_tmesh_points(mesh, p, q, d, h)) throw std::logic_error("regular T-mesh fixture failed to connect");
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i + 1 < n) join(i * n + j, (i + 1) * n + j, D::Right);
      if (j + 1 < n) join(i * n + j, i * n + j + 1, D::Up);
    }
  }
  return mesh;
}

}  // namespace lv::geometry::test
