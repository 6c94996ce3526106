#pragma once
// Intersection curves of the plane y = 0 (its parameters u = x, v = z) with
// another surface, each led by a curve in the plane's parameters that stands
// off where the two meet, as the writer finds them again: the line where a
// slanted plane meets it, the half circle where a ball does (led up or
// down), and the hyperbola where a cone does; with each meeting's distance
// from a point in closed form.

#include <cmath>
#include <utility>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::io::test {

struct LedIntersection {
  geometry::Curve curve;
  // A point's distance from the meeting (from the plane and from the curve
  // within it).
  double (*off)(const core::Point3&);
};

// The intersection of the plane y = 0 and `other`, led by `leader` in the
// plane's parameters.
inline geometry::Curve led_on_plane_y0(const geometry::Surface& other, geometry::Curve2D leader) {
  using geometry::Box;
  using geometry::Surface;
  const Surface plane = geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  return geometry::IntersectionCurve{Box<Surface>(plane), Box<Surface>(other),
                                     geometry::Curve{geometry::ParameterCurve{std::move(leader), Box<Surface>(plane)}},
                                     std::nullopt, std::nullopt};
}

// The Bezier cubic on four points of the plane's parameters.
inline geometry::Curve2D led_cubic(core::Point2 a, core::Point2 b, core::Point2 c, core::Point2 d) {
  return geometry::BsplineCurve<core::Point2>{geometry::KnotVec{{0, 0, 0, 0, 1, 1, 1, 1}}, {a, b, c, d}};
}

// From (1, 0, 0) to (1.5, 0, 1), where x = 1 + z / 2, led by a cubic up to
// 0.03 off.
inline LedIntersection led_line() {
  const geometry::Surface slanted = geometry::Plane{{1, 0, 0}, {1, 1, 0}, {1.5, 0, 1}};
  return {led_on_plane_y0(slanted, led_cubic({1, 0}, {1.25, 0.3}, {1.4, 0.7}, {1.5, 1})),
          [](const core::Point3& p) { return std::hypot(p.y, (p.x - 1 - p.z / 2) / std::sqrt(1.25)); }};
}

// From (1, 0, 0) to (1, 0, 1) (from the top where `down`), bulging to
// x = 1.5: where the ball of radius 0.5 about (1, 0, 0.5) meets the plane,
// led by a cubic up to 0.02 off.
inline LedIntersection led_half_circle(bool down) {
  const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{{1, 0, 0.5}, 0.5}};
  return {led_on_plane_y0(ball, down ? led_cubic({1, 1}, {1.62, 0.95}, {1.62, 0.05}, {1, 0})
                                     : led_cubic({1, 0}, {1.62, 0.05}, {1.62, 0.95}, {1, 1})),
          [](const core::Point3& p) { return std::hypot(p.y, core::distance(p, core::Point3{1, 0, 0.5}) - 0.5); }};
}

// The curve of led_hyperbola with every length multiplied by `scale`.
inline geometry::Curve led_hyperbola_curve(double scale) {
  const double r3 = std::sqrt(3.0) * scale;
  const geometry::Surface cone = geometry::RevolutionSurface{geometry::RevolvedCurve{
      geometry::Line{{0, r3, -2 * scale}, {4 * scale, r3, 2 * scale}}, {{0, r3, 0}, {0, 0, 1}}}};
  return led_on_plane_y0(cone, geometry::Line2D{{scale, 0}, {std::sqrt(6.0) * scale, scale}});
}

// From (1, 0, 0) to (sqrt 6, 0, 1), where x = sqrt((z + 2)^2 - 3): the cone
// x^2 + (y - sqrt 3)^2 = (z + 2)^2 meets the plane along this branch of a
// hyperbola, led by the straight line between its ends, up to 0.08 off.
inline LedIntersection led_hyperbola() {
  return {led_hyperbola_curve(1.0),
          [](const core::Point3& p) { return std::hypot(p.y, p.x - std::sqrt((p.z + 2) * (p.z + 2) - 3)); }};
}

}  // namespace lv::io::test
