#pragma once
// Exact side faces between coaxial arcs: a two-section ruled span whose
// corresponding segments are arcs on parallel planes about one axis, with
// the same sweep and start direction, is a band of a cone or cylinder, built
// as a surface of revolution instead of a skinned patch.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::modeling {

// The cone through two coaxial circles.
struct ConeBand {
  core::Point3 origin;
  core::Vector3 axis;  // unit
  double t0 = 0.0;     // axial position and radius of the first circle
  double r0 = 0.0;
  double t1 = 0.0;     // and of the second; t1 != t0
  double r1 = 0.0;
  double tolerance = 0.0;
};

// The first candidate whose unit normal at (middle of its u range, v) points
// along d (positive dot product), or nothing.
[[nodiscard]] std::optional<geometry::Surface> first_surface_facing(std::vector<geometry::Surface> candidates,
                                                                   double v, core::Vector3 d);

// (t, rho): the axial position (p - origin) . axis and the distance from the
// axis.
[[nodiscard]] std::pair<double, double> axial_position_and_radius(core::Point3 origin, core::Vector3 axis,
                                                                  core::Point3 p);

// Whether every curve lies on the band's cone within its tolerance at the
// five parameters s0 + k (s1 - s0) / 4.
[[nodiscard]] bool curves_on_cone(std::span<const geometry::NurbsCurve> curves, std::pair<double, double> interval,
                                  const ConeBand& band);

// The exact side surface between segment k of the first and of the last
// section of a two-section span (each with its placement) when both are
// coaxial arcs of equal sweep and start direction at different heights, the
// column's curves lie on the cone through them, and a candidate faces away
// from the solid (along the arc's tangent x the travel); nothing otherwise.
[[nodiscard]] std::optional<geometry::Surface> ruled_arc_pair_surface(
    const sections::Segment3& first, const core::Matrix4& first_placement, const sections::Segment3& last,
    const core::Matrix4& last_placement, std::span<const geometry::NurbsCurve> column, double scale);

}  // namespace lv::modeling
