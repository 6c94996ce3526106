#pragma once
// The seam itself: after the boundary edges the seam crosses were split, the
// vertices of the face that lie on the seam (its two ends and the crossing
// vertices) are taken in pairs along it, each pair becomes a new seam edge
// (a straight line in the face's parameter domain), and the given loops
// with the seam edges, each usable both ways, are traced into closed loops.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kernel/geometry/curve_division.hpp"
#include "kernel/healing/loop_polylines.hpp"

namespace lv::healing {

// Two seam points closer than this in both u and v, or a vertex this close
// to the seam segment, count as on it.
inline constexpr double kSeamPointTolerance = 1e-6;
// Knot lines within this fraction of a new seam's ends, or of each other,
// along it give it no knot of its own.
inline constexpr double kKnotLineSlack = 1e-9;

// The new loops of the face when the seam runs from vertex a to the nearest
// periodic image of vertex c: seam edges appended to the shell's edge list
// (with their polylines) for each pair of seam points, then the given loops
// and the seam edges traced into closed loops, the smallest start vertex
// first. None when the face has no loop polylines, a or c starts no edge of
// it, the seam points are odd in number, or the tracing meets a vertex
// without a way on or with more than two; seam edges made before a tracing
// failure stay. A tolerance below 1e-6 stops the operation ("tolerance must
// be no less than 0.000001").
[[nodiscard]] std::optional<std::vector<Loop>> seam_face_loops(std::uint64_t face_index, std::span<const Loop> loops,
                                                               std::uint64_t a, std::uint64_t c,
                                                               CompressedShell& shell, EdgePolylines& edge_polylines,
                                                               UvPolylineCache& cache, double tolerance);

}  // namespace lv::healing
