#pragma once
// Chains and loops of segments measured and edited by distance along them:
// the arc-length table, locating a distance in it, the point and unit
// tangent at a distance, the nearest point of a chain to a point, reversal,
// the size of a set of loops, and splitting a loop at points with snapping
// to its vertices. None of these fails; degenerate input gets the stated
// fallbacks.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

// 0, then the running sums of the segment lengths; the last entry is the
// total.
struct ArcLengthTable {
  std::vector<double> table;
  double total = 0.0;
};

struct LoopLocation {
  std::size_t segment = 0;
  double fraction = 0.0;  // a length fraction along the segment
  double distance = 0.0;  // from the point it was found for
};

[[nodiscard]] ArcLengthTable cumulative_lengths(std::span<const Segment3> chain);

// (span, fraction) of the distance s, clamped to [0, total]: the last span
// whose table entry does not exceed s, at most the last segment; the
// fraction within it (0 for a span of no length). A table of one entry (an
// empty chain) gives (0, 0).
[[nodiscard]] std::pair<std::size_t, double> locate_distance(std::span<const double> table, double s);

[[nodiscard]] core::Point3 loop_point_at_distance(std::span<const Segment3> chain, std::span<const double> table,
                                                  double s);

// A chain prepared for many evaluations by distance; its table and points
// equal cumulative_lengths' and loop_point_at_distance's.
class ChainEvaluator {
 public:
  explicit ChainEvaluator(std::span<const Segment3> chain);
  [[nodiscard]] const ArcLengthTable& lengths() const noexcept { return lengths_; }
  [[nodiscard]] core::Point3 point_at_distance(double s) const;

 private:
  std::vector<SegmentEvaluator> segments_;
  ArcLengthTable lengths_;
};

// The unit tangent at the distance; (1, 0, 0) where none can be formed.
[[nodiscard]] core::Vector3 loop_tangent_at_distance(std::span<const Segment3> chain, std::span<const double> table,
                                                     double s);

// The nearest point found: per segment the best of 65 samples refined by a
// golden-section search; the strictly nearest segment wins (ties keep the
// earlier). An empty chain gives (0, 0) at an infinite distance.
[[nodiscard]] LoopLocation closest_point_on_loop(std::span<const Segment3> chain, core::Point3 p);

// The diagonal of the box of every segment's points at 0, 1/4, 1/2, 3/4 and
// 1, at least 1e-9.
[[nodiscard]] double boundary_scale(std::span<const SectionLoop> loops);

// The loop with a vertex at each point (a point within `snap` of a vertex,
// along its segment, takes that vertex), and per point the index of the
// rebuilt loop's segment that starts there.
[[nodiscard]] std::pair<SectionLoop, std::vector<std::size_t>> split_loop_at_points(
    const SectionLoop& loop, std::span<const core::Point3> points, double snap);

// The chain in reverse order, every segment reversed.
[[nodiscard]] std::vector<Segment3> reverse_segments(std::span<const Segment3> chain);

}  // namespace lv::sections
