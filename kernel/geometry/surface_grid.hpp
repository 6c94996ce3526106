#pragma once
// A surface's point and first partials over a grid of parameter pairs, for
// callers that sample a whole rectangle at once (recognition fits a face's
// surface to such a grid).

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

}  // namespace lv::geometry
