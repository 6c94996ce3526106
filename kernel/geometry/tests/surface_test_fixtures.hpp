#pragma once
// Small surfaces and curves shared by the surface and curve kind tests.

#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/tspline_surface.hpp"
#include "kernel/geometry/tests/tmesh_fixtures.hpp"

namespace lv::geometry::test {

// A bicubic patch over 4 x 5 points with a curved height field and an
// interior knot in v.
inline BsplineSurface<core::Point3> wavy_bspline() {
  std::vector<std::vector<core::Point3>> net(4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 5; ++j) {
      net[i].push_back({static_cast<double>(i), static_cast<double>(j) * 0.8,
                        std::sin(0.9 * i) * std::cos(0.7 * j) + 0.1 * i * j});
    }
  }
  return bspline_surface_new_or_panic<core::Point3>(
      {KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, KnotVec{{0, 0, 0, 0, 0.4, 1, 1, 1, 1}}}, std::move(net));
}

// The same net with varying weights.
inline NurbsSurface wavy_nurbs() {
  const auto b = wavy_bspline();
  NurbsSurface s{b.knot_vecs, {}};
  for (std::size_t i = 0; i < b.control_points.size(); ++i) {
    std::vector<core::Vector4> row;
    for (std::size_t j = 0; j < b.control_points[i].size(); ++j) {
      const double w = 1.0 + 0.3 * std::sin(1.3 * static_cast<double>(i) + 0.5 * static_cast<double>(j));
      row.push_back(core::to_homogeneous(b.control_points[i][j], w));
    }
    s.control_points.push_back(std::move(row));
  }
  return s;
}

// (sin a, 0, cos a) for a from 0 to pi: the meridian of the unit sphere from
// the north pole, as an exact NURBS arc in the xz-plane.
inline NurbsCurve meridian_half_circle() {
  NurbsCurve arc = nurbs_circle_arc(std::numbers::pi / 2, -std::numbers::pi / 2);
  // The arc runs from (0, 1) to (0, -1) through (1, 0) in the xy-plane; map
  // (x, y, z) to (x, z, y).
  for (auto& p : arc.control_points) p = core::Vector4{p.x, p.z, p.y, p.w};
  return arc;
}

// A profile curve of general shape for surfaces of revolution.
inline BsplineCurve<core::Point3> wavy_profile() {
  return bspline_curve_new_or_panic(KnotVec{{0, 0, 0, 0.5, 1, 1, 1}},
                                    std::vector<core::Point3>{{1, 0, 0}, {1.5, 0.2, 0.5}, {0.8, 0, 1.2}, {1.2, -0.1, 2}});
}

// An affine placement: rotation, non-uniform scale and translation.
inline core::Matrix4 skew_placement() {
  core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 2, 3}), 0.7));
  m = m * core::Matrix4::from_nonuniform_scale(1.5, 0.8, 2.0);
  m.w = {0.3, -1.0, 2.0, 1.0};
  return m;
}

// A fully connected n x n T-mesh at knot coordinates (i h, j h), border
// edges of interval h, over a curved height field.
inline Surface tspline_grid(std::size_t n, double h) {
  Tmesh mesh = regular_tmesh(n, h, [](double s, double t) {
    return core::Point3{s, t + 0.2 * s * s, std::sin(2 * s) * std::cos(3 * t)};
  });
  return Box<TsplineSurface>(TsplineSurface(std::move(mesh)));
}

inline Surface plane_surface() { return Plane{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}; }

inline Surface revolution_of(Curve profile, core::Matrix4 m = core::Matrix4::identity(), bool orientation = true) {
  return RevolutionSurface{RevolvedCurve{std::move(profile), Revolution{{0, 0, 0}, {0, 0, 1}}}, m, orientation};
}

}  // namespace lv::geometry::test
