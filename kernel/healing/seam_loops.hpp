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

// The 3D polyline of a seam line (the surface along uv0 + t (uv1 - uv0), t
// over [t0, t1], with the points p0 and p1 at the ends): recursive halving
// at the parameter midpoint while the chord misses the surface by the
// tolerance at the hashed test point, at most `depth` levels and `budget`
// splits (shared, changed in place). The division of every other curve.
[[nodiscard]] geometry::Division<core::Point3> divide_seam_line(const geometry::Surface& surface, core::Point2 uv0,
                                                                core::Point2 uv1, core::Point3 p0, core::Point3 p1,
                                                                std::size_t depth, std::uint64_t& budget, double t0,
                                                                double t1, double tolerance);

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
