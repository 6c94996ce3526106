/*
 * Hashes each query coordinate on its own, mixes the two hashes into an angle, and sums the signed
 * crossings of the polygon's edges with the ray at that angle. Nothing is kept between calls.
 */
#include "kernel/mesh/point_in_polygon.hpp"

#include <cmath>

namespace lv::mesh {
namespace {

// Absolute tolerance in parameter units for "on a vertex".
constexpr double kOnBoundary = 1e-6;
constexpr double kTwoPi = 6.283185307179586;

// Floor rounds down, so negative input wraps upwards too: -0.25 gives 0.75.
double fract(double x) { return x - std::floor(x); }

double angle_of_hashes(double hx, double hy) {
  return kTwoPi *
         fract(81.49907289737997 * std::sin(68.94807014710901 * hy + 9.784225605373198 * hx));
}

}  // namespace

double hashed_ray_coordinate(double x) {
  return fract(220.6786200836378 * std::sin(61.909685033545934 * x + 8.436303256302796));
}

double hashed_ray_angle(double x, double y) {
  return angle_of_hashes(hashed_ray_coordinate(x), hashed_ray_coordinate(y));
}

lv::core::Vector2 hashed_ray_direction_of_hashes(double hx, double hy) {
  const double theta = angle_of_hashes(hx, hy);
  return {std::cos(theta), std::sin(theta)};
}

lv::core::Vector2 hashed_ray_direction(double x, double y) {
  return hashed_ray_direction_of_hashes(hashed_ray_coordinate(x), hashed_ray_coordinate(y));
}

bool point_in_polygon_hashed_ray(std::span<const lv::core::Point2> polygon, double qx, double qy) {
  for (const auto& p : polygon) {
    // Corners go first because an edge starting at the query has o = 0, which ray_edge_crossing's
    // strict o * m < 0 never reports as on_edge.
    if (std::fabs(p.x - qx) <= kOnBoundary && std::fabs(p.y - qy) <= kOnBoundary) return true;
  }
  if (polygon.empty()) return false;
  const lv::core::Vector2 d = hashed_ray_direction(qx, qy);
  const double dx = d.x, dy = d.y;
  long long winding = 0;
  const std::size_t n = polygon.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double ax = polygon[k].x - qx, ay = polygon[k].y - qy;
    // The modulo closes the polygon; a lone vertex pairs with itself, giving a NaN ray parameter
    // that counts nothing.
    const double bx = polygon[(k + 1) % n].x - qx, by = polygon[(k + 1) % n].y - qy;
    const RayEdgeCrossing step = ray_edge_crossing(dx, dy, ax, ay, bx, by);
    if (step.on_edge) return true;
    winding += step.winding;
  }
  return winding > 0;
}

}  // namespace lv::mesh
