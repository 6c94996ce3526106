#pragma once
// Which stretches of every candidate are visible and which hidden, with the
// boundaries bisected; flickers too short to draw merged away; and line work
// that would lie on top of more important line work removed: visible before
// hidden, edges before silhouettes before tangent edges, nearer before
// farther.

#include <cstdint>
#include <span>
#include <vector>

#include "core/drawing/project/candidates.hpp"
#include "core/drawing/project/occlusion.hpp"

namespace lv::drawing::project {

struct VisibilityRun {
  std::vector<core::Point3> points;
  std::uint64_t candidate = 0;
  std::uint8_t visible = 1;
};

struct KeptPiece {
  std::vector<core::Point2> points2d;
  std::uint64_t candidate = 0;
  std::uint8_t visible = 1;
  std::vector<core::Point3> points;
};

// Bisection steps locating a change of visibility between two samples.
inline constexpr int kBisectionSteps = 12;
// Covered segments: the midpoint's projection parameter may run this far
// past either end of an accepted segment.
inline constexpr double kCoverSlack = 0.05;

struct Segment2 {
  core::Point2 a;
  core::Point2 b;
};

// Accepted segments registered in every grid cell they pass.
struct SegmentGrid {
  double cell = 1.0;
  GridMap<Segment2> cells;
};

[[nodiscard]] bool near_accepted_segment(const SegmentGrid& grid, core::Point2 p, double radius);

// Strict priority: visible first, then class, then mean depth (total order).
[[nodiscard]] bool compare_runs(const VisibilityRun& a, const VisibilityRun& b,
                                std::span<const CurveCandidate> candidates);

// The visible and hidden runs of every candidate, short runs merged away.
[[nodiscard]] std::vector<VisibilityRun> classify_runs(std::span<const CurveCandidate> candidates,
                                                       const OcclusionModel& occlusion, const ViewFrame& frame,
                                                       const ProjectionTolerances& tol);

// The runs in priority order with overlapping line work removed.
[[nodiscard]] std::vector<KeptPiece> remove_overlaps(std::vector<VisibilityRun> runs,
                                                     std::span<const CurveCandidate> candidates,
                                                     const ViewFrame& frame, const ProjectionTolerances& tol);

}  // namespace lv::drawing::project
