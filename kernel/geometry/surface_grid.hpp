#pragma once
// A surface's points, or its points and first partials, over a grid of
// parameter pairs, for callers that sample a whole rectangle at once
// (recognition fits a face's surface to such a grid; a search's start is the
// nearest of a grid at the knots).

#include <span>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {

// surface_first_ders at every pair (us[i], vs[j]), u-major (entry
// i * vs.size() + j), bit for bit. A NURBS net with proper knot ranges takes
// its basis rows once per u and once per v instead of once per pair, and
// sums each pair's window as the single evaluation does; other kinds are
// evaluated pair by pair.
[[nodiscard]] std::vector<SurfaceFirstDerivatives> surface_first_ders_grid(const Surface& surface,
                                                                           std::span<const double> us,
                                                                           std::span<const double> vs);

// surface_subs at every pair (us[i], vs[j]), u-major, bit for bit. A spline
// net (NURBS or not) with proper knot ranges takes its basis rows once per u
// and once per v; other kinds are evaluated pair by pair.
[[nodiscard]] std::vector<core::Point3> surface_points_grid(const Surface& surface, std::span<const double> us,
                                                            std::span<const double> vs);

}  // namespace lv::geometry
