#pragma once
// The distance by which a projected sketch entity picks its model edge: the
// projection keeps a model-space point and, when the sketch is rebuilt,
// takes the body's edge nearest to it.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/part/sketch/vec2.hpp"

namespace lv::part::solver {

// One edge of a body as the projection lists it: its polyline in model space
// (in order along the edge) and its two end points.
struct PickEdge {
  std::vector<Vec3> polyline;
  Vec3 start;
  Vec3 end;
};

// The smallest distance from p to the polyline's segments (each foot clamped
// to its segment, NaN distances skipped); with fewer than two polyline points,
// the nearer end point (the first when the second distance is NaN).
double edge_pick_distance(const Vec3& p, const PickEdge& edge);

// The index of the first edge with the smallest distance in the total order
// of doubles (NaN above every number); nothing for no edges.
std::optional<std::size_t> nearest_edge(const Vec3& p, std::span<const PickEdge> edges);

}  // namespace lv::part::solver
