#pragma once
// Segments in space, the pieces of section loops and sweep paths: lines,
// three-point circular arcs and cubic Béziers, with their length, the point
// and tangents at a length fraction, splitting and sampling; and the polygon,
// centroid and area vector of a closed loop of them.
//
// Positions along a segment are length fractions t in [0, 1]: exact for
// lines and arcs, through a 128-chord length table for cubics.

#include <array>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/arc_frame.hpp"

namespace lv::sections {

namespace segment {

struct Line {
  core::Point3 from;
  core::Point3 to;
  friend bool operator==(const Line&, const Line&) = default;
};
// The circle arc from `start` through `through` to `end`.
struct Arc {
  core::Point3 start;
  core::Point3 through;
  core::Point3 end;
  friend bool operator==(const Arc&, const Arc&) = default;
};
// Cubic Bézier control points.
struct Cubic {
  core::Point3 p0;
  core::Point3 p1;
  core::Point3 p2;
  core::Point3 p3;
  friend bool operator==(const Cubic&, const Cubic&) = default;
};

}  // namespace segment

using Segment3 = std::variant<segment::Line, segment::Arc, segment::Cubic>;

// A closed chain: each segment starts where the previous one ends, the last
// ends where the first starts.
using SectionLoop = std::vector<Segment3>;

// Lengths not above this (or not finite) have no direction.
inline constexpr double kDegenerateLength = 1e-15;

// Chords of the cubic length table.
inline constexpr std::size_t kCubicLengthChords = 128;
using CubicLengthTable = std::array<double, kCubicLengthChords + 1>;

// Point and unit tangent.
struct PointTangent {
  core::Point3 point;
  core::Vector3 tangent;
};

// First and last point of a segment.
[[nodiscard]] core::Point3 segment_start(const Segment3& s) noexcept;
[[nodiscard]] core::Point3 segment_end(const Segment3& s) noexcept;

// The segment run the other way: (to, from), (end, through, start),
// (p3, p2, p1, p0).
[[nodiscard]] Segment3 reversed_segment(const Segment3& s) noexcept;

// The loop run the other way: segments in reverse order, each reversed.
[[nodiscard]] SectionLoop reversed_loop(const SectionLoop& loop);

// The Bézier point at the curve parameter u.
[[nodiscard]] core::Point3 cubic_point(const segment::Cubic& c, double u) noexcept;

// The Bézier points at u = k/128 and the running sum of the chords (129
// values, the first 0).
[[nodiscard]] CubicLengthTable cubic_length_table(const segment::Cubic& c) noexcept;

// The curve parameter at the length fraction t (clamped to [0, 1]); t itself
// when the table's total is not positive.
[[nodiscard]] double cubic_parameter_at_length(const CubicLengthTable& table, double t) noexcept;

// Lines the distance, arcs r * sweep (0 without an arc frame), cubics the
// table's total.
[[nodiscard]] double segment_length(const Segment3& s) noexcept;

// The point at the length fraction t; an arc without a frame gives its start.
[[nodiscard]] core::Point3 segment_point_at(const Segment3& s, double t) noexcept;

// The two pieces at the length fraction t; a piece of an arc too short to
// fix a circle is its chord. An arc without a circle (its points collinear or
// too close, as a circle of a vanishing radius gives) is split as its chord,
// so that the preparation stays total; the skin refuses such arcs.
[[nodiscard]] std::pair<Segment3, Segment3> split_segment(const Segment3& s, double t);

// The points at k/n for k = 0 .. n-1, then the point at 1 (n >= 1).
[[nodiscard]] std::vector<core::Point3> sample_segment(const Segment3& s, std::size_t n);

// Unit start and end tangents; (1, 0, 0) where none can be formed. An arc
// without a circle has its chord's tangents.
[[nodiscard]] std::pair<core::Vector3, core::Vector3> segment_end_tangents(const Segment3& s);

// The arc frame of an arc segment; nothing for other kinds and degenerate
// arcs.
[[nodiscard]] std::optional<geometry::ArcFrame> segment_arc_frame(const Segment3& s) noexcept;

// A segment prepared for many evaluations: an arc's circle and a cubic's
// length table are computed once. Its points equal segment_point_at's.
class SegmentEvaluator {
 public:
  explicit SegmentEvaluator(const Segment3& segment);
  [[nodiscard]] core::Point3 point_at(double t) const noexcept;
  [[nodiscard]] double length() const noexcept { return length_; }

 private:
  Segment3 segment_;
  std::optional<geometry::ArcFrame> frame_;
  CubicLengthTable table_{};
  double length_ = 0.0;
};

// Each segment's start point, and for arcs and cubics also their points at
// 1/8 .. 7/8; closing from the last point back to the first.
[[nodiscard]] std::vector<core::Point3> loop_polygon(const SectionLoop& loop);

struct CentroidArea {
  core::Point3 centroid;  // NaN for an empty loop
  core::Vector3 area;     // its length the enclosed area, its direction the loop normal
};

// The mean of the polygon points and half the sum of the cross products of
// consecutive polygon points about it.
[[nodiscard]] CentroidArea loop_centroid_and_area(const SectionLoop& loop);

}  // namespace lv::sections
