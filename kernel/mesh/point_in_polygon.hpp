#pragma once
// Inside tests of 2D points by one ray in a hashed direction: the direction
// is a deterministic pseudo-random angle of the point's coordinates, so that
// rays from grid-aligned points do not run along the axis-parallel edges and
// vertices that parameter-space polygons are full of, while the same point
// always gets the same answer.

#include <cmath>
#include <span>

#include "kernel/core/vector.hpp"

namespace lv::mesh {

// The ray angle in [0, 2*pi) hashed from (x, y).
double hashed_ray_angle(double x, double y);

// The ray's unit direction (cos, sin) at hashed_ray_angle(x, y), bit for bit.
lv::core::Vector2 hashed_ray_direction(double x, double y);

// The two steps of hashed_ray_direction, for queries that share coordinates
// (the rows and columns of a parameter grid): the hash of one coordinate,
// and the direction from the hashes of x and y. Two of the three sines of a
// query lie in the first step, so a grid of nu x nv queries needs nu + nv of
// them instead of 2 nu nv. hashed_ray_direction_of_hashes(
// hashed_ray_coordinate(x), hashed_ray_coordinate(y)) is
// hashed_ray_direction(x, y), bit for bit.
double hashed_ray_coordinate(double x);
lv::core::Vector2 hashed_ray_direction_of_hashes(double hx, double hy);

// One edge's part in a ray's winding count.
struct RayEdgeCrossing {
  bool on_edge = false;  // the ray meets the edge within 1e-6 of its start
  int winding = 0;       // +1, -1 or 0
};

// The ray from the query point along (dx, dy) against the edge from a to b,
// both given relative to the query point. Crossings count only at positive
// ray parameters: +1 when a lies on or right of the ray's line and b left of
// it, -1 the other way round; an edge parallel to the ray counts nothing.
inline RayEdgeCrossing ray_edge_crossing(double dx, double dy, double ax, double ay, double bx,
                                         double by) {
  constexpr double kOnEdge = 1e-6;
  const double o = dx * ay - dy * ax;
  const double m = dx * by - dy * bx;
  const double g = (ax * by - ay * bx) / (m - o);
  if (std::fabs(g) <= kOnEdge && o * m < 0.0) return {true, 0};
  if (g > 0.0) {
    if (o <= 0.0 && 0.0 < m) return {false, 1};
    if (m < 0.0 && 0.0 <= o) return {false, -1};
  }
  return {};
}

// Whether (qx, qy) lies inside the closed polygon (last vertex joined to the
// first) by the winding number of one hashed ray; a point within 1e-6 of a
// vertex (per coordinate) or on an edge counts as inside. Only
// counter-clockwise polygons report their interior as inside.
bool point_in_polygon_hashed_ray(std::span<const lv::core::Point2> polygon, double qx, double qy);

}  // namespace lv::mesh
