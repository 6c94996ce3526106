#pragma once
// Coordinates of the sketch model: sketch-plane (u, v) points in
// millimetres, held as the kernel's plane vectors so that the arithmetic is
// the shared one, and model-space points of projected edges.

#include <cmath>

#include "kernel/core/vector.hpp"

namespace lv::part {

using Vec2 = core::Vector2;
using Vec3 = core::Point3;
using core::cross;
using core::dot;

// Length by hypot, which neither overflows nor underflows for the extreme
// coordinates a sketch file may hold.
inline double norm(Vec2 a) { return std::hypot(a.x, a.y); }
inline double dist(Vec2 a, Vec2 b) { return norm(b - a); }

// Distance from p to the segment a-b, the foot parameter clamped to [0, 1];
// a segment of zero length measures to a.
inline double point_segment_distance(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 d = b - a;
  const double len2 = dot(d, d);
  if (!(len2 > 0.0)) return dist(p, a);
  double t = dot(p - a, d) / len2;
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  return dist(p, a + t * d);
}

}  // namespace lv::part
