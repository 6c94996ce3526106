/*
 * Finds nearest points at two levels: on exact shapes through a visitor, and between point,
 * segment and triangle primitives through a dispatch on both kinds. Triangle pairs reduce to
 * segment against triangle, which reduces to segment against segment and point against triangle.
 * Each pair has its first point on the first argument, so calls made with swapped arguments must
 * swap the result back. Candidates are then ordered by distance.
 */
#include "core/measure/closest_points.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/adapter/face_distances.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/segment_distance.hpp"

namespace lv::measure {

namespace {

using core::Point3;
using core::Vector3;

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// A length that may be divided by: finite and above the degenerate floor.
bool usable(double length) { return std::isfinite(length) && length > kDegenerateLength2; }

// `base` plus `radius` along w, or p when w has no usable length.
Point3 radial(const Point3& p, const Point3& base, const Vector3& w, double radius) {
  // Scales w to the radius: with base at the origin, radius 5 and w = (6, 8, 0), the length is 10
  // and the result (3, 4, 0).
  const double length = core::magnitude(w);
  if (!usable(length)) return p;
  return base + w * (radius / length);
}

// Has one overload per shape for std::visit. Planes and cylinders are treated as unbounded, so a
// result may lie beyond a face's edges. p is held by reference and must outlive the object.
struct ShapeProjection {
  const Point3& p;
  Point3 operator()(const PlaneShape& s) const { return p - s.normal * core::dot(p - s.origin, s.normal); }
  Point3 operator()(const CylinderShape& s) const {
    const Point3 foot = s.point + s.axis * core::dot(p - s.point, s.axis);
    return radial(p, foot, p - foot, s.radius);
  }
  Point3 operator()(const SphereShape& s) const { return radial(p, s.center, p - s.center, s.radius); }
  Point3 operator()(const SegmentShape& s) const { return closest_point_on_segment(p, s.start, s.end); }
  Point3 operator()(const CircleShape& s) const {
    const Vector3 w = p - s.center;
    // Removing the part of w along the axis leaves the direction within the circle's plane. For p
    // on the axis nothing is left, and radial returns p.
    return radial(p, s.center, w - s.axis * core::dot(w, s.axis), s.radius);
  }
  Point3 operator()(const PointShape& s) const { return s.point; }
  Point3 operator()(const NoShape&) const { return p; }
};

}  // namespace

Point3 closest_point_on_shape(const MeasureShape& shape, const Point3& p) {
  return std::visit(ShapeProjection{p}, shape);
}

std::optional<EntityDirection> summary_direction(const MeasuredEntity& entity) {
  const std::string& g = entity.geometry;
  if (g == "plane") {
    if (entity.normal) return EntityDirection{*entity.normal, true};
  } else if (g == "line") {
    if (entity.direction) return EntityDirection{*entity.direction, false};
  } else if (g == "arc" || g == "circle" || g == "cylinder") {
    if (entity.axis) return EntityDirection{*entity.axis, false};
  }
  return std::nullopt;
}

Point3 closest_point_on_segment(const Point3& p, const Point3& s, const Point3& e) {
  const Vector3 d = e - s;
  const double length2 = core::dot(d, d);
  // Negated so that a NaN length also returns s. With s = (0, 0, 0), e = (10, 0, 0) and p = (12,
  // 3, 0) the ratio 1.2 is clamped to 1, which gives e.
  if (!(length2 > 0.0)) return s;
  return s + d * clamp01(core::dot(p - s, d) / length2);
}

std::pair<Point3, Point3> closest_points_segments(const Point3& p0, const Point3& p1, const Point3& q0,
                                                  const Point3& q1) {
  return core::closest_points_of_segments(p0, p1, q0, q1, kDegenerateLength2, kParallelSegments);
}

std::pair<Point3, Point3> closest_points_segment_triangle(const Point3& p, const Point3& q, const Point3& k1,
                                                          const Point3& k2, const Point3& k3) {
  // n is not normalised, so dp and dq are signed distances scaled by its length; the scale cancels
  // in their ratio. A triangle without area has n2 of 0 and goes straight to the edge and end
  // tests.
  const Vector3 n = core::cross(k2 - k1, k3 - k1);
  const double n2 = core::dot(n, n);
  if (n2 > 0.0) {
    const double dp = core::dot(n, p - k1);
    const double dq = core::dot(n, q - k1);
    // Ends on different sides of the plane, or one on it; a NaN side goes
    // on to the crossing test as the rule has it and fails there.
    if (!(dp == dq) && !(dp * dq > 0.0)) {
      // Equal sides were ruled out above, so the divisor is not zero. dp = 2 and dq = -6 give 2 /
      // 8, a quarter of the way from p to q.
      const Point3 x = p + (q - p) * (dp / (dp - dq));
      // The edge tests grow with n2, so the slack is scaled by it to mean the same for small and
      // large triangles.
      const double slack = -kCrossingEdgeSlack * n2;
      const auto inside = [&](const Point3& u, const Point3& w) {
        return core::dot(core::cross(w - u, x - u), n) >= slack;
      };
      if (inside(k1, k2) && inside(k2, k3) && inside(k3, k1)) return {x, x};
    }
  }
  // Without a crossing, the nearest pair lies on a triangle edge or at an end of the segment, so
  // three edge pairs and two end projections cover it. Ties keep the earlier pair.
  std::pair<Point3, Point3> best = closest_points_segments(p, q, k1, k2);
  double best_d = core::distance(best.first, best.second);
  const auto consider = [&](const std::pair<Point3, Point3>& c) {
    const double d = core::distance(c.first, c.second);
    if (d < best_d) {
      best = c;
      best_d = d;
    }
  };
  consider(closest_points_segments(p, q, k2, k3));
  consider(closest_points_segments(p, q, k3, k1));
  consider({p, adapter::closest_point_on_triangle(p, k1, k2, k3)});
  consider({q, adapter::closest_point_on_triangle(q, k1, k2, k3)});
  return best;
}

std::pair<Point3, Point3> closest_points_primitives(const MeasurePrimitive& a, const MeasurePrimitive& b) {
  const auto& pa = a.points;
  const auto& pb = b.points;
  switch (a.kind) {
    case PrimitiveKind::Point:
      switch (b.kind) {
        case PrimitiveKind::Point: return {pa[0], pb[0]};
        case PrimitiveKind::Segment: return {pa[0], closest_point_on_segment(pa[0], pb[0], pb[1])};
        case PrimitiveKind::Triangle: return {pa[0], adapter::closest_point_on_triangle(pa[0], pb[0], pb[1], pb[2])};
      }
      break;
    case PrimitiveKind::Segment:
      switch (b.kind) {
        case PrimitiveKind::Point: return {closest_point_on_segment(pb[0], pa[0], pa[1]), pb[0]};
        case PrimitiveKind::Segment: return closest_points_segments(pa[0], pa[1], pb[0], pb[1]);
        case PrimitiveKind::Triangle: return closest_points_segment_triangle(pa[0], pa[1], pb[0], pb[1], pb[2]);
      }
      break;
    case PrimitiveKind::Triangle:
      switch (b.kind) {
        case PrimitiveKind::Point: return {adapter::closest_point_on_triangle(pb[0], pa[0], pa[1], pa[2]), pb[0]};
        case PrimitiveKind::Segment: {
          const auto [on_b, on_a] = closest_points_segment_triangle(pb[0], pb[1], pa[0], pa[1], pa[2]);
          return {on_a, on_b};
        }
        case PrimitiveKind::Triangle: {
          // A's edges against B, then B's edges against A; the first
          // strictly nearest wins.
          std::pair<Point3, Point3> best{};
          double best_d = INFINITY;
          for (int i = 0; i < 3; ++i) {
            const auto c = closest_points_segment_triangle(pa[i], pa[(i + 1) % 3], pb[0], pb[1], pb[2]);
            const double d = core::distance(c.first, c.second);
            // The first pair is taken whatever its distance, so best does not stay at its default
            // points when that distance is NaN or infinite.
            if (d < best_d || i == 0) {
              best = c;
              best_d = d;
            }
          }
          for (int i = 0; i < 3; ++i) {
            const auto [on_b, on_a] = closest_points_segment_triangle(pb[i], pb[(i + 1) % 3], pa[0], pa[1], pa[2]);
            const double d = core::distance(on_a, on_b);
            if (d < best_d) {
              best = {on_a, on_b};
              best_d = d;
            }
          }
          return best;
        }
      }
      break;
  }
  return {pa[0], pb[0]};
}

void sort_candidates_small(std::span<MeasureCandidate> candidates) {
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    MeasureCandidate c = candidates[i];
    std::size_t j = i;
    // Strictly less stops the shift at an equal key, which keeps ties in order. Distances 3, 1, 2
    // become 1, 3, 2 and then 1, 2, 3.
    for (; j > 0 && core::total_order_less(c.distance, candidates[j - 1].distance); --j) {
      candidates[j] = candidates[j - 1];
    }
    candidates[j] = c;
  }
}

void sort_candidates(std::vector<MeasureCandidate>& candidates) {
  if (candidates.size() <= kSmallSortLength) {
    sort_candidates_small(candidates);
    return;
  }
  // The total order also ranks NaN, which a plain < cannot do consistently, and std::stable_sort
  // needs a consistent order. Both branches are stable, so the length does not affect the result.
  std::stable_sort(candidates.begin(), candidates.end(), [](const MeasureCandidate& a, const MeasureCandidate& b) {
    return core::total_order_less(a.distance, b.distance);
  });
}

}  // namespace lv::measure
