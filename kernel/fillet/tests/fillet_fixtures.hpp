#pragma once
// Small surfaces, curves and edges shared by the fillet engine's tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/tests/test_checks.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/geometry/bspline_forms.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/nurbs_circle.hpp"

namespace lv::fillet::test {

using core::Point2;
using core::Point3;
using core::Vector3;
using core::Vector4;

// The plane o + u (p - o) + v (q - o) over [0, 1]^2 as a degree-(1, 1) patch.
inline NurbsSurface plane_patch(Point3 o, Point3 p, Point3 q) {
  const auto b = geometry::bspline_surface_from_plane(geometry::Plane{o, p, q});
  NurbsSurface s{b.knot_vecs, {}};
  for (const auto& row : b.control_points) s.control_points.push_back(geometry::points_to_homogeneous(row));
  return s;
}

// The cylinder of the given radius about the z axis from z0 to z1: u along
// the axis over [0, 1], v once around (rational, degree 2).
inline NurbsSurface cylinder_patch(double radius, double z0, double z1) {
  return geometry::revolved_segment_nurbs_surface(geometry::Line{{radius, 0, z0}, {radius, 0, z1}}, {0, 0, 0},
                                                  {0, 0, 1}, core::Matrix4::identity(), true);
}

// The straight NURBS curve from a to b over [t0, t1], degree 1.
inline NurbsCurve line_curve(Point3 a, Point3 b, double t0 = 0.0, double t1 = 1.0) {
  return NurbsCurve{geometry::KnotVec{{t0, t0, t1, t1}}, {core::to_homogeneous(a, 1.0), core::to_homogeneous(b, 1.0)}};
}

// A rational cubic through varied weights over [0, 2].
inline NurbsCurve wavy_cubic() {
  return NurbsCurve{geometry::KnotVec{{0, 0, 0, 0, 1, 2, 2, 2, 2}},
                    {core::to_homogeneous(Point3{0, 0, 0}, 1.0), core::to_homogeneous(Point3{1, 2, 0.5}, 0.8),
                     core::to_homogeneous(Point3{2, -1, 1}, 1.3), core::to_homogeneous(Point3{3, 1, 0}, 0.9),
                     core::to_homogeneous(Point3{4, 0, 1}, 1.0)}};
}

using core::test::expect_near;
using core::test::fault_text;

// An edge between two new vertices at a and b over the straight curve.
inline FilletEdge line_edge(Point3 a, Point3 b) {
  return FilletEdge::make(topology::Vertex(a), topology::Vertex(b), line_curve(a, b));
}

}  // namespace lv::fillet::test
