#pragma once
// NURBS surfaces that are a circular arc extruded along a straight line (the
// side of a cylinder as the kernel builds it: rational quadratic segments of
// one circle, weights cos of half their angle, linear along the axis). On
// such a surface the nearest point of the whole cylinder has a closed form:
// the point's angle about the axis and its height along it. The searches
// start their Newton iteration there instead of at the nearest sample of a
// 51 x 51 presearch grid, so a search on a cylinder side costs one or two
// Newton steps and no grid.

#include <array>
#include <cstddef>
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

// At most this many spans in one arc (a quarter circle refined for a face
// takes four, a full circle four to sixteen).
inline constexpr std::size_t kMaxCircularSpans = 32;

// One rational quadratic span of the arc.
struct CircularSpan {
  core::Point3 start;   // its first point
  double half_angle;    // alpha: the span turns through 2 alpha
  double ratio;         // sqrt(w0 / w2), the step to the standard form
  double knot0, knot1;  // its parameter range
  // Where the span ends, in the frame of its first point's direction from
  // the axis and that direction a quarter turn on: cos(2 alpha) and
  // sin(2 alpha). Only for telling that a direction lies far outside the
  // span.
  double end_cos = 1.0;
  double end_sin = 0.0;
};

// The shape of a circular extrusion as read from its net: the circle of
// the first row (centre, unit axis from the arc's turning sense, radius),
// the vector from the first row to the second and the line's parameter
// range, and the arc's spans in parameter order.
struct CylinderSide {
  core::Point3 centre;
  core::Vector3 axis;
  double radius = 0.0;
  core::Vector3 line;
  // |line| squared as the product of the rounded length with itself, the
  // divisor of the height along the line.
  double line_length_squared = 0.0;
  double line_knot0 = 0.0;
  double line_knot1 = 0.0;
  bool arc_along_u = true;
  std::array<CircularSpan, kMaxCircularSpans> spans{};
  std::size_t span_count = 0;
  // The whole circle: the spans turn through 2 pi within 1e-12 and the
  // arc ends where it starts.
  bool full_circle = false;
};

// The shape of a circular extrusion (within 1e-9 of its size), or none for
// any other surface.
[[nodiscard]] std::optional<CylinderSide> cylinder_side(const NurbsSurface& surface);
// The same of any surface: none unless it is such a net.
[[nodiscard]] std::optional<CylinderSide> cylinder_side(const Surface& surface);

// The parameters of the point of the side's cylinder nearest to p, in the
// surface's own (u, v) order, as circular_extrusion_start maps them, with
// `end_margin` as the share of a span the angle may lie beyond the arc's
// ends. None when p lies on the axis or is not finite, or beyond the ends.
[[nodiscard]] std::optional<SurfaceParameter> cylinder_side_parameter(const CylinderSide& side, core::Point3 p,
                                                                      double end_margin);

// The parameters of the point of the extruded circle nearest to p, in the
// surface's own (u, v) order: the angle mapped through the rational
// segment's parametrisation and the height through the linear one. None when
// the surface is no circular extrusion (within 1e-9 of its size), when p lies
// on the axis or is not finite, and when the angle lies outside the arc's
// parameter range by more than kArcStartMargin.
[[nodiscard]] std::optional<SurfaceParameter> circular_extrusion_start(const NurbsSurface& surface, core::Point3 p);

}  // namespace lv::geometry
