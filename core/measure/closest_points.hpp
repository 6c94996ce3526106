#pragma once
// The closest-point geometry of measurement: the nearest point of an exact
// shape, the direction an entity contributes to an angle, the closest points
// of two segments and of a segment and a triangle, and the order of candidate
// pairs. Pure functions without state or allocation.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/measure/measure_target.hpp"
#include "kernel/core/vector.hpp"

namespace lv::measure {

// Squared lengths at or below this count as zero.
inline constexpr double kDegenerateLength2 = 1e-300;
// Two segments are parallel when a·e − b² is at most this fraction of a·e.
inline constexpr double kParallelSegments = 1e-18;
// A segment crossing a triangle's plane is inside when every edge test is at
// least this fraction of −|normal|², so that a crossing exactly on an edge
// counts as inside.
inline constexpr double kCrossingEdgeSlack = 1e-14;

// The point of the shape nearest to p. A radial length or distance that is
// not finite or not above 1e-300 gives p itself, as does the none shape.
// Shape directions are taken as unit vectors.
core::Point3 closest_point_on_shape(const MeasureShape& shape, const core::Point3& p);

// The direction an entity contributes to an angle, by its geometry word:
// "plane" its normal (a plane normal), "line" its direction, "arc",
// "circle" and "cylinder" their axis. Nothing for any other word or when the
// member is absent.
struct EntityDirection {
  core::Vector3 vector;
  bool plane_normal = false;
};
std::optional<EntityDirection> summary_direction(const MeasuredEntity& entity);

// The point of segment [s, e] nearest to p (s when the segment has no length).
core::Point3 closest_point_on_segment(const core::Point3& p, const core::Point3& s, const core::Point3& e);

// The mutually nearest points of segments p0 p1 and q0 q1 (a point on the
// first, a point on the second). Parallel segments take the first one's
// start; zero-length segments their start points.
std::pair<core::Point3, core::Point3> closest_points_segments(const core::Point3& p0, const core::Point3& p1,
                                                             const core::Point3& q0, const core::Point3& q1);

// The mutually nearest points of segment p q and triangle k1 k2 k3 (a point
// on the segment, a point on the triangle). A segment through the triangle
// gives its crossing point twice.
std::pair<core::Point3, core::Point3> closest_points_segment_triangle(const core::Point3& p, const core::Point3& q,
                                                                     const core::Point3& k1, const core::Point3& k2,
                                                                     const core::Point3& k3);

// The nearest points of two primitives (a point on a, a point on b).
std::pair<core::Point3, core::Point3> closest_points_primitives(const MeasurePrimitive& a, const MeasurePrimitive& b);

// One pair of nearest points found by the search, with the owners of the
// two primitives it came from. The distance comes first: it is the key the
// candidates sort by.
struct MeasureCandidate {
  double distance = 0.0;
  core::Point3 point_a;
  core::Point3 point_b;
  std::uint32_t owner_a = 0;
  std::uint32_t owner_b = 0;
  friend bool operator==(const MeasureCandidate&, const MeasureCandidate&) = default;
};

// Lists up to this length are sorted by insertion.
inline constexpr std::size_t kSmallSortLength = 20;

// Insertion sort by distance, ascending in IEEE total order (−NaN first,
// −0 before +0, +NaN last); equal keys keep their order.
void sort_candidates_small(std::span<MeasureCandidate> candidates);
// The same order for any length: insertion up to 20 entries, a stable sort
// beyond.
void sort_candidates(std::vector<MeasureCandidate>& candidates);

}  // namespace lv::measure
