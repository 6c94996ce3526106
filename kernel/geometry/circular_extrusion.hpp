#pragma once
// NURBS surfaces that are a circular arc extruded along a straight line (the
// side of a cylinder as the kernel builds it: rational quadratic segments of
// one circle, weights cos of half their angle, linear along the axis). On
// such a surface the nearest point of the whole cylinder has a closed form:
// the point's angle about the axis and its height along it. The searches
// start their Newton iteration there instead of at the nearest sample of a
// 51 x 51 presearch grid, so a search on a cylinder side costs one or two
// Newton steps and no grid.

#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

// Parameters beyond the arc's range by more than this share of a segment's
// range get no closed-form start: on an arc, the point's angle then says
// little about which of the circle's two foot points a search from the
// nearest presearch sample settles on.
inline constexpr double kArcStartMargin = 0.01;

// The parameters of the point of the extruded circle nearest to p, in the
// surface's own (u, v) order: the angle mapped through the rational
// segment's parametrisation and the height through the linear one. None when
// the surface is no circular extrusion (within 1e-9 of its size), when p lies
// on the axis or is not finite, and when the angle lies outside the arc's
// parameter range by more than kArcStartMargin.
[[nodiscard]] std::optional<SurfaceParameter> circular_extrusion_start(const NurbsSurface& surface, core::Point3 p);

}  // namespace lv::geometry
