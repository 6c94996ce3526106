#pragma once
// Parameter grids of a surface: the chord division refined where the surface
// normal turns by more than the angle limit between neighbouring grid lines.

#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::meshing {

// Caps of the angle refinement: iterations, grid points before an
// iteration, and values per direction.
inline constexpr int kAngleRefineIterations = 6;
inline constexpr std::size_t kAngleRefineMaxGridPoints = 60000;
inline constexpr std::size_t kAngleRefineMaxValues = 256;

struct ParameterGrid {
  std::vector<double> us;
  std::vector<double> vs;
};

// Splits every u gap (and every v gap) across which, on some grid line, the
// unit normals differ by more than the angle limit, while somewhere along the
// gap the points lie farther apart than a quarter of the chord tolerance. A
// refined list of more than 256 values is not taken. Unchanged without an
// angle limit.
[[nodiscard]] ParameterGrid refine_division_by_angle(const geometry::Surface& surface, ParameterGrid grid,
                                                     double chord_tolerance, std::optional<double> angle_limit);

}  // namespace lv::meshing
