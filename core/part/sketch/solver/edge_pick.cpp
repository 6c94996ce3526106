/*
 * Measures how far a model-space point lies from edges and picks the closest one. nearest_edge
 * scores each candidate with edge_pick_distance, which walks the polyline or, lacking one, falls
 * back to the two end points.
 */
#include "core/part/sketch/solver/edge_pick.hpp"

#include <cmath>
#include <limits>

#include "kernel/core/numeric.hpp"

namespace lv::part::solver {

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec3& a) { return std::sqrt(dot3(a, a)); }

double segment_distance(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 d = sub(b, a);
  const double len2 = dot3(d, d);
  double t = 0.0;
  // Coinciding end points give len2 = 0; t then stays 0 and the distance is measured to a, with no
  // division by zero.
  if (len2 > 0.0) {
    t = dot3(sub(p, a), d) / len2;
    if (t < 0.0) t = 0.0;
    if (t > 1.0) t = 1.0;
  }
  const Vec3 foot{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
  return length(sub(p, foot));
}

}  // namespace

double edge_pick_distance(const Vec3& p, const PickEdge& edge) {
  const auto& pts = edge.polyline;
  if (pts.size() >= 2) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const double d = segment_distance(p, pts[i], pts[i + 1]);
      // If every segment gives NaN, best stays infinity, so such an edge ranks behind any finite
      // distance.
      if (!std::isnan(d) && d < best) best = d;
    }
    return best;
  }
  const double first = length(sub(p, edge.start));
  const double second = length(sub(p, edge.end));
  if (std::isnan(second)) return first;
  return second < first ? second : first;
}

std::optional<std::size_t> nearest_edge(const Vec3& p, std::span<const PickEdge> edges) {
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const double d = edge_pick_distance(p, edges[i]);
    // The !best test admits the first edge, since best_distance has no meaning before it; the
    // strict comparison keeps the earlier edge on ties.
    if (!best || core::total_order_less(d, best_distance)) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace lv::part::solver
