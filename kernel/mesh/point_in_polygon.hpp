#pragma once
// Inside tests of 2D points by one ray in a hashed direction: the direction
// is a deterministic pseudo-random angle of the point's coordinates, so that
// rays from grid-aligned points do not run along the axis-parallel edges and
// vertices that parameter-space polygons are full of, while the same point
// always gets the same answer.

#include <span>

#include "kernel/core/vector.hpp"

namespace lv::mesh {

// The ray angle in [0, 2*pi) hashed from (x, y).
double hashed_ray_angle(double x, double y);

// Whether (qx, qy) lies inside the closed polygon (last vertex joined to the
// first) by the winding number of one hashed ray; a point within 1e-6 of a
// vertex (per coordinate) or on an edge counts as inside. Only
// counter-clockwise polygons report their interior as inside.
bool point_in_polygon_hashed_ray(std::span<const lv::core::Point2> polygon, double qx, double qy);

}  // namespace lv::mesh
