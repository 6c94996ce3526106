#pragma once
// Which stretches of every candidate are visible and which hidden, with the
// boundaries bisected; flickers too short to draw merged away; and line work
// that would lie on top of more important line work removed: visible before
// hidden, edges before silhouettes before tangent edges, nearer before
// farther.

#include <algorithm>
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

// A stretch of a run that survived overlap removal, in view coordinates
// (the output reads only these; its points in 3D are its run's).
struct KeptPiece {
  std::vector<core::Point2> points2d;
  std::uint64_t candidate = 0;
  std::uint8_t visible = 1;
};

// Bisection steps locating a change of visibility between two samples.
inline constexpr int kBisectionSteps = 12;
// Covered segments: the midpoint's projection parameter may run this far
// past either end of an accepted segment.
inline constexpr double kCoverSlack = 0.05;
// The segment grid: cells at least this many search radii wide, at most
// kMaxSegmentCells of them.
inline constexpr double kSegmentCellRadii = 2.0;
inline constexpr std::size_t kMaxSegmentCells = std::size_t{1} << 20;

struct Segment2 {
  core::Point2 a;
  core::Point2 b;
};

// The accepted segments of one view, indexed by the cells of a grid over
// the view's line work so that a search reads only the segments near a
// point. A segment is listed in the cells along it (not in its whole box),
// and a search scans the cells of the square of the radius round the point:
// the nearest point of any segment within the radius lies in one of them.
// Which cells there are never changes an answer, only how many segments a
// search reads.
class SegmentGrid {
 public:
  // A grid over the box [lo, hi], which holds every point registered or
  // searched round, for searches of the given radius.
  SegmentGrid(core::Point2 lo, core::Point2 hi, double radius);

  void add(const Segment2& s);
  // Room for this many cell entries (a hint).
  void reserve(std::size_t entries) { nodes_.reserve(entries); }

  // Whether pred holds for some registered segment that may lie within the
  // radius of p. Pred must only hold where some point of the segment lies
  // within the radius (a distance test): segments whose box is farther off
  // than that, with a rounding allowance, are not offered to it.
  template <class Pred>
  [[nodiscard]] bool any_near(core::Point2 p, double radius, Pred&& pred) const {
    const std::size_t c0 = column_of(p.x - radius);
    const std::size_t c1 = column_of(p.x + radius);
    const std::size_t r0 = row_of(p.y - radius);
    const std::size_t r1 = row_of(p.y + radius);
    const double reach = radius + pad_;
    for (std::size_t r = r0; r <= r1; ++r) {
      for (std::size_t c = c0; c <= c1; ++c) {
        for (std::uint64_t n = heads_[r * columns_ + c]; n != 0; n = nodes_[n - 1].next) {
          const Segment2& s = nodes_[n - 1].segment;
          // Written so that NaN offers the segment to pred (only a
          // registered segment that is not finite can be skipped for its
          // NaN, and pred never holds for one).
          if (p.x + reach < std::min(s.a.x, s.b.x) || p.x - reach > std::max(s.a.x, s.b.x) ||
              p.y + reach < std::min(s.a.y, s.b.y) || p.y - reach > std::max(s.a.y, s.b.y)) {
            continue;
          }
          if (pred(s)) return true;
        }
      }
    }
    return false;
  }

 private:
  struct Node {
    Segment2 segment;
    std::uint64_t next = 0;  // 1 + the index of the next node of the cell, 0 at the end
  };
  [[nodiscard]] std::size_t column_of(double x) const { return cell_index((x - x0_) * per_cell_x_, columns_); }
  [[nodiscard]] std::size_t row_of(double y) const { return cell_index((y - y0_) * per_cell_y_, rows_); }
  void list(std::size_t cell, const Segment2& s);

  double x0_ = 0.0, y0_ = 0.0;
  double per_cell_x_ = 0.0, per_cell_y_ = 0.0;  // 1 / cell size; 0 with a single cell
  double cell_x_ = 0.0, cell_y_ = 0.0;
  double pad_ = 0.0;  // rounding allowance when a segment is walked through the cells
  std::size_t columns_ = 1;
  std::size_t rows_ = 1;
  std::vector<std::uint64_t> heads_;  // per cell: 1 + its newest node, 0 when empty
  std::vector<Node> nodes_;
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
