#pragma once
// The face wire check behind the validity warnings: it examines the boundary
// wires of one face and appends what it finds to the caller's list: an edge
// whose curve does not reach its vertex (a gap), a boundary that crosses
// itself (in space or in the surface's parameter plane), and a sliver (two
// edges between the same vertices that run on top of each other). It changes
// nothing and never fails; a face it cannot examine ends the check early.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// Edge segments per polyline: a line, an intersection curve, other kinds.
inline constexpr std::size_t kLineSegments = 1;
inline constexpr std::size_t kIntersectionCurveSegments = 24;
inline constexpr std::size_t kCurveSegments = 16;
// Trials of the parameter searches that place boundary points on the surface.
inline constexpr std::size_t kWireCheckSearchTrials = 30;
// Divisions of the sampled grid when a boundary point has no parameters yet.
inline constexpr std::size_t kWireCheckGridDivisions = 24;
// A crossing in the parameter plane lies strictly inside both segments by
// this margin at either end.
inline constexpr double kUvCrossingMargin = 1e-9;

// One defect of a face boundary. The kind follows from the optional fields:
// `gap` set is a gap, `sliver_distance` set a sliver, neither a crossing.
// Wire and edge positions are those of the boundaries as the face orients
// them.
struct WireIssue {
  std::optional<double> gap;              // the larger of the two end gaps
  std::optional<double> sliver_distance;  // the larger one-way deviation
  std::uint64_t face = 0;
  std::uint64_t wire_a = 0;
  std::uint64_t wire_b = 0;
  std::uint64_t edge_a = 0;
  std::uint64_t edge_b = 0;
  core::Point3 location;
  bool in_uv = false;  // a crossing found in the parameter plane
  friend bool operator==(const WireIssue&, const WireIssue&) = default;
};

// The issue's display text (coordinates with three decimals, the gap with two
// and the sliver distance with one decimal in exponent form).
[[nodiscard]] std::string to_string(const WireIssue& issue);

// The polylines of the edges the faces of one body share: each edge's curve
// (but a line's or an intersection curve's, whose samples cost less than
// the look-up or are shared already) sampled once in its own direction and
// taken by every face that uses it, reversed where the face runs it
// backwards. The samples are a function of the curve alone, so a face's
// findings do not depend on which face sampled its edges first. For the
// faces of one check at a time: not shared between threads.
class EdgePolylines {
 public:
  // The edge's curve at `segments` equal steps, from its front vertex to
  // its back vertex.
  [[nodiscard]] std::vector<core::Point3> along(const topology::Edge& edge, std::size_t segments);

 private:
  struct Sampled {
    std::size_t segments = 0;
    std::vector<core::Point3> points;  // in the curve's own direction
  };
  // By the curve cell's identity; only looked up.
  std::unordered_map<const void*, Sampled> by_curve_;
};

// Runs the check on one face: `face_index` is the running index the caller
// gives its faces, `tolerance` the check's tolerance H and
// `vertex_tolerance` the distance I within which a vertex meets a segment.
// At most one gap, one sliver and one crossing are appended, in that order.
void check_face_wires(std::uint64_t face_index, const topology::Face& face, std::vector<WireIssue>& issues,
                      double tolerance, double vertex_tolerance);
// The same for a face whose content digest (meshing::face_content_digest)
// is known.
void check_face_wires(std::uint64_t face_index, const topology::Face& face, const geometry::WideDigest& digest,
                      std::vector<WireIssue>& issues, double tolerance, double vertex_tolerance);
// The same, the face's edges taken from (and kept in) the polylines of the
// body's faces checked before it.
void check_face_wires(std::uint64_t face_index, const topology::Face& face, const geometry::WideDigest& digest,
                      std::vector<WireIssue>& issues, double tolerance, double vertex_tolerance,
                      EdgePolylines& polylines);

// One segment of a boundary as the parameter-plane pass places it: its wire
// and edge positions, its space points and their parameters on the surface.
struct PlacedBoundarySegment {
  std::size_t wire = 0;
  std::size_t edge = 0;
  core::Point3 start;
  core::Point3 end;
  core::Point2 uv_start;
  core::Point2 uv_end;
};

// The segments of the face's boundaries as the check places them in the
// surface's parameter plane, in wire order; none where the check does not
// reach that pass (a face it cannot examine, a crossing or sliver found in
// space) or abandons it (a point the searches cannot place). The tolerances
// are check_face_wires's.
[[nodiscard]] std::optional<std::vector<PlacedBoundarySegment>> parameter_plane_placement(const topology::Face& face,
                                                                                          double tolerance,
                                                                                          double vertex_tolerance);

}  // namespace lv::adapter
