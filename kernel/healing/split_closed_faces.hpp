#pragma once
// The closed-face healing pass. Faces on periodic surfaces (surfaces of
// revolution, spheres, tori) can arrive with loops that do not close in the
// parameter domain: a band between two circles has two loops, each running
// once around the periodic direction. Such a face gets a seam joining its
// two open loops into one. Faces whose loop walks one edge twice (a seam)
// are re-seamed and split into several faces when their loops bound several
// regions of the domain.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/healing/loop_polylines.hpp"

namespace lv::healing {

// A loop is closed in the parameter domain when the squared distance between
// the first and last points of its polyline is below this.
inline constexpr double kClosedLoopDistance2 = 0.001;
// Ends of an open loop this close in one coordinate run around the other.
inline constexpr double kSeamEndTolerance = 1e-6;

// Whether a loop's joined polyline is closed: at least one point, and the
// ends closer than kClosedLoopDistance2 (squared, strictly).
[[nodiscard]] bool loop_polyline_closed(const UvPolyline& polyline);

// Runs the pass over the shell with the healing tolerance: the edges'
// 3D polylines, the seam of every face with exactly two open loops, then the
// splitting of every face whose loop walks an edge twice, extra faces
// appended at the end. True when a face got a seam or a split produced an
// extra face. With KN_BOOL_TRACE set, every step of 10 ms or more writes a
// line "trace bool split_closed_faces ...".
bool split_closed_faces(CompressedShell& shell, double tolerance);

// The vertex of an open loop where its seam starts: of the start vertices,
// the one whose first parameter point lies nearest (modulo the period) to
// the start of the periodic direction the loop runs around; none when the
// loop's ends differ in both coordinates, the direction is not periodic or
// not bounded, or a polyline is missing.
[[nodiscard]] std::optional<std::uint64_t> loop_seam_vertex(std::span<const CompressedEdgeIndex> loop,
                                                            std::span<const UvPolyline> polylines,
                                                            const CompressedFace& face,
                                                            std::span<const CompressedEdge> edges);

// A loop cut at its repeated edge (the first edge index met twice, at
// positions p1 < p2): the loop rotated to p1, q = p2 - p1, part 1 the uses
// strictly between 0 and q, part 2 those strictly between the next repeated
// edge after q, or else those after q. None for a loop of fewer than two
// uses, without a repeated edge, or with an empty part.
struct LoopCut {
  Loop rotated;
  std::size_t q = 0;
  Loop part1;
  Loop part2;
};
[[nodiscard]] std::optional<LoopCut> repeated_edge_cut(const Loop& loop);

// Phase 3 for one face: when a loop walks an edge twice, the loop is cut
// there into two parts, a new seam joins them, and the rebuilt loops are
// grouped into regions (outer loop of positive area, inner loops inside
// it). The face keeps the first region; the further regions come back as
// extra faces on copies of its surface. The shell may change (split edges,
// seam edges) even when the face does not.
[[nodiscard]] std::vector<CompressedFace> split_non_simple_face(CompressedShell& shell, std::uint64_t face_index,
                                                                EdgePolylines& edge_polylines, UvPolylineCache& cache,
                                                                double tolerance);

// The signed area of a closed polyline, counter-clockwise positive:
// 0.5 sum (x_i + x_i+1)(y_i+1 - y_i), cyclically.
[[nodiscard]] double signed_area(const UvPolyline& polyline);

}  // namespace lv::healing
