#pragma once
// The 3D curves that may appear in a view: the scene's edges (sharp, smooth
// and seam edges, each treated in its own way) and the silhouettes of curved
// faces for the view direction, snapped to the exact outline of cylinders
// and spheres. Each carries sample points for the visibility test, probe
// points safe to test against the model's own surfaces, a class and a mean
// depth. In section views every candidate is cut at the plane.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/drawing/project/projection.hpp"

namespace lv::drawing::project {

enum class CandidateShape : std::uint8_t { Straight = 0, Circular = 1, Polyline = 2 };

struct CurveCandidate {
  CandidateShape shape = CandidateShape::Polyline;
  double radius = 0.0;
  core::Point2 center;
  std::string id;  // the edge id, or "{face id}.{k}" for silhouettes
  std::vector<core::Point3> points;
  // One per point; empty where they are the points themselves (edges), so
  // that those are not copied (read them through probes_of).
  std::vector<core::Point3> probes;
  double depth = 0.0;                // mean of point . dir
  CurveClass cls = CurveClass::Edge;
};

[[nodiscard]] inline std::span<const core::Point3> probes_of(const CurveCandidate& c) {
  return c.probes.empty() ? std::span<const core::Point3>(c.points) : std::span<const core::Point3>(c.probes);
}

// Straight edges get n + 1 samples, n between these.
inline constexpr std::uint64_t kMinStraightSegments = 8;
inline constexpr std::uint64_t kMaxStraightSegments = 400;
// A curved edge keeps at least this many segments of its polyline.
inline constexpr std::size_t kMinCurveSegments = 8;
// The points of a curved edge's polyline that a view needs: every k-th one,
// k the largest power of two that divides the segment count and leaves at
// least kMinCurveSegments segments, none longer than the spacing, and no
// point left out farther than the chord tolerance from the segment that
// skips it. The edges' polylines come divided evenly,
// much finer than a view needs for its small curves (a 4 mm hole's circle
// in 256 segments of 0.05 mm, straying 0.15 um from it).
[[nodiscard]] std::vector<core::Point3> thin_curve_points(std::span<const core::Point3> points, double chord,
                                                         double spacing);

// Cylinder silhouettes are exact generator lines of this many segments.
inline constexpr int kSilhouetteSegments = 64;
// An axis or circle normal this close to the view direction is seen end-on.
inline constexpr double kEndOnCosine = 0.999999999;
inline constexpr double kSilhouetteEndOnCosine = 0.999999;

// Whether an edge on the cylinder round the axis lies where the cylinder
// turns away from the viewer (on its outline in this view).
[[nodiscard]] bool lies_on_revolution_outline(std::span<const core::Point3> points, const CylinderGroup& axis,
                                              core::Vector3 dir);

// Edge candidates in scene order, then silhouettes face by face; cut at the
// section plane d when given.
[[nodiscard]] std::vector<CurveCandidate> build_candidates(const ProjectionScene& scene, const ViewFrame& frame,
                                                           const ProjectionTolerances& tol,
                                                           std::optional<double> section_offset);

// The circle through a projected polyline, or nothing when it is no circle.
struct FittedCircle {
  core::Point2 center;
  double radius = 0.0;
};
[[nodiscard]] std::optional<FittedCircle> fit_projected_circle(std::span<const core::Point2> points);

}  // namespace lv::drawing::project
