#pragma once
// Before a face is cut along a seam between two of its boundary vertices,
// every boundary edge that the seam crosses is split at the crossing: the
// seam is a straight line in the face's parameter domain, each crossing is
// refined to a point on both the edge's curve and the seam, and the crossed
// edges are cut there in every face of the shell that uses them.

#include <cstdint>

#include "kernel/healing/loop_polylines.hpp"

namespace lv::healing {

// Newton steps of one refinement cycle, refinement cycles, and the step
// that counts as converged.
inline constexpr std::size_t kSeamNewtonSteps = 101;
inline constexpr std::size_t kSeamRefineCycles = 100;
inline constexpr double kSeamConvergence = 1e-6;
// A settled alternation of nearest points whose seam point stands farther
// than this from the curve stopped short of the crossing (its steps shrink
// with the square of the angle between the two, not with the distance).
inline constexpr double kSeamSettledGap = 1e-6;
// The share of the product of the squared lengths of the seam's and the
// curve's derivatives below which the determinant of their normal equations
// counts as zero: the two run parallel there.
inline constexpr double kSeamParallelShare = 1e-12;
// A segment end within this distance of the seam's line is a vertex on the
// seam, not a crossing.
inline constexpr double kSeamLineTolerance = 1e-6;
// Crossings this close (in space) to an end vertex or to each other do not
// make a vertex of their own: one unit in the last place below 1e-5.
inline constexpr double kCrossingSeparation = 9.999999999999999e-6;

// Splits the face's boundary edges where the seam from vertex a to the
// nearest periodic image of vertex c crosses them, and rewrites every use of
// a split edge in the shell: a forward use becomes the edge and then its new
// pieces, a reversed use the reversed pieces backwards and then the edge.
// New vertices and edges are appended; the edge polylines follow, and the
// cache forgets the split edges' projections. A crossing whose refinement
// finds the seam meeting the edge only past the seam's ends, or nowhere
// within the tolerance, splits nothing; the others still split their
// edges. When the face has no loop polylines, a or c starts no edge of it,
// or the nearest point of an edge's curve to the seam cannot be found,
// nothing changes.
void imprint_seam_line(std::uint64_t a, std::uint64_t c, std::uint64_t face_index, CompressedShell& shell,
                       EdgePolylines& edge_polylines, UvPolylineCache& cache, double tolerance);

// The (u, v) of a vertex in the face's loop polylines: the first point of
// the polyline of the first use that starts there; none when no use starts
// there or that polyline is empty.
[[nodiscard]] std::optional<core::Point2> vertex_parameter(std::uint64_t vertex, std::span<const Loop> loops,
                                                           const LoopPolylines& polylines,
                                                           std::span<const CompressedEdge> edges);

}  // namespace lv::healing
