#pragma once
// Giving corresponding loops of lofts and boundary patches one segment
// count, segment i of one loop facing segment i of the next: by splitting
// every loop at the union of all loops' vertex positions (arc-length
// fractions), or, for smooth loops, by replacing all of them with biarc
// chains over common intervals. The loops must already start at
// corresponding vertices and run the same way round.

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

// Vertex positions of different loops closer than this (measured from a
// cluster's first member) are one common vertex.
inline constexpr double kClusterWidth = 1e-4;

// Per loop, the arc-length fraction of each segment's start (the first 0).
[[nodiscard]] std::vector<std::vector<double>> loop_vertex_parameters(const std::vector<SectionLoop>& loops);

struct VertexClusters {
  // The common vertex positions, increasing; its length is the segment
  // count every loop gets.
  std::vector<double> parameters;
  // Per loop, the cluster index of each vertex.
  std::vector<std::vector<std::size_t>> vertex_map;
};

[[nodiscard]] VertexClusters cluster_vertex_parameters(const std::vector<std::vector<double>>& parameters);

// Every loop split at the common vertex positions that fall inside its
// segments; "internal: section loop resampled to {} segments, expected {}".
[[nodiscard]] std::expected<std::vector<SectionLoop>, std::string> resample_loops(
    const std::vector<SectionLoop>& loops);

// Whether every joint of every loop (the closing one included) is tangent:
// the unit end and start tangents have a dot product above 0.999999.
[[nodiscard]] bool loops_are_smooth(const std::vector<SectionLoop>& loops);

// All loops replaced by arcs and lines over common length intervals, two
// segments per interval; nothing when an interval cannot be fitted.
[[nodiscard]] std::optional<std::vector<SectionLoop>> approximate_loops_by_biarcs(
    const std::vector<SectionLoop>& loops);

// Segment start points less the loop's centroid, divided by the root mean
// square of their distances from it.
[[nodiscard]] std::vector<core::Vector3> normalized_loop_vertices(const SectionLoop& loop);

// n copies of the loop.
[[nodiscard]] std::vector<SectionLoop> repeat_segments(const SectionLoop& loop, std::size_t n);

// The point and unit tangent at the length fraction f of the loop.
[[nodiscard]] PointTangent loop_point_at_length(const SectionLoop& loop, double f);

// A segment from p to q leaving p along the unit tangent t: an arc, or the
// line when q lies (nearly) straight ahead or behind.
[[nodiscard]] Segment3 tangent_arc_to_point(core::Point3 p, core::Vector3 t, core::Point3 q);

// The distance from x to the segment.
[[nodiscard]] double point_segment_distance(const Segment3& s, core::Point3 x);

// The two segments replacing the loop over the length interval [a, b] (b >= 1
// meaning the loop's start), or nothing when they leave it by more than its
// tolerance.
[[nodiscard]] std::optional<std::pair<Segment3, Segment3>> next_biarc_span(const SectionLoop& loop, double a,
                                                                           double b);

}  // namespace lv::sections
