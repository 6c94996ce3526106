#pragma once
// Moving the coarse polylines of a face pair onto the intersection of the
// two exact surfaces: every vertex is projected onto both (the double
// projection along the polyline, else the nearest common point, else each
// surface on its own and the midpoint), and each polyline becomes a piece
// led by its refined points. One vertex that cannot be placed fails the
// whole face pair.

#include <span>
#include <vector>

#include "kernel/boolean/curve_piece.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/intersection_projection.hpp"

namespace lv::boolean {

// The last resort of the refinement: p's parameters on each surface
// separately (nearest search, else the on-surface search, 100 trials each,
// else the bounded search) and the midpoint of the two surface points; none
// when either surface yields none. A given result is returned unchanged.
[[nodiscard]] geometry::ProjectionResult project_to_both_surfaces(geometry::ProjectionResult found,
                                                                  const geometry::Surface& surface0,
                                                                  const geometry::Surface& surface1, core::Point3 p);

// Removes out-and-back spikes: while j + 1 < n, points j and j + 1 go when
// points j - 1 and j + 1 agree within 1e-6 per coordinate (then j steps back
// unless it is 1). Polylines of two points stay.
void despike(std::vector<core::Point3>& polyline);

// One piece per polyline that keeps at least two points after despiking, in
// order, with copies of both surfaces; a closed polyline (ends within 1e-6
// per coordinate) gets an exactly closed leader. Sets `failed` and stops at
// the first vertex that cannot be placed.
[[nodiscard]] std::vector<CurvePiece> refine_polylines(std::span<const std::vector<core::Point3>> polylines,
                                                       const geometry::Surface& surface_a,
                                                       const geometry::Surface& surface_b, bool& failed);

}  // namespace lv::boolean
