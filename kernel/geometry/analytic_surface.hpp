#pragma once
// Closed-form shapes recognised in kernel surfaces: planes (also in flat
// B-spline and NURBS patches), straight extrusions of NURBS curves, and
// spheres among surfaces of revolution.

#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// A NURBS curve swept along a straight vector. Exactly one of the two flags
// is set.
struct Extrusion {
  NurbsCurve curve;
  core::Vector3 vector;
  std::pair<double, double> curve_range;
  std::pair<double, double> extrusion_range;
  bool extruded_along_u = false;
  bool extruded_along_v = false;
};

// A sphere found in a surface of revolution, in the surface's placed frame.
struct RevolvedSphere {
  std::pair<double, double> curve_range;
  std::pair<double, double> angle_range;
  core::Point3 center;
  double radius = 0.0;
  // Unit direction of the revolution axis.
  core::Vector3 axis;
  // Unit direction, perpendicular to the axis, towards the profile point
  // farthest from it.
  core::Vector3 reference;
};

using AnalyticSurface = std::variant<Plane, Extrusion, RevolvedSphere>;

// The plane {o, p, q} through every point within 1e-6, o the first point, p
// and q the first points that span it (p more than 1e-6 from o, q spanning
// with them an area of more than 1e-6); none for fewer than three
// non-collinear points. Points of an extent L below 1 are judged at it:
// within 1e-6 L, spans of 1e-6 L and areas of 1e-6 L^2.
[[nodiscard]] std::optional<Plane> plane_through_points(std::span<const core::Point3> points);

// A plane (oriented along S_u x S_v) or a straight extrusion.
[[nodiscard]] std::optional<AnalyticSurface> nurbs_surface_to_analytic(const NurbsSurface& surface);

// The analytic form of any kernel surface, or none.
[[nodiscard]] std::optional<AnalyticSurface> surface_to_analytic(const Surface& surface);

// The plane surface_to_analytic finds, or none where its form is not a
// plane; the other forms are not made (an extrusion copies its profile).
[[nodiscard]] std::optional<Plane> surface_plane(const Surface& surface);

}  // namespace lv::geometry
