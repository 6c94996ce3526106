#pragma once
// Parameter grids of a surface: the chord division refined where the surface
// normal turns by more than the angle limit between neighbouring grid lines.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/meshing/tessellation_records.hpp"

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

// The mesh of a face without boundary edges: a grid over the surface's
// whole parameter range, its seams closed where a direction goes once
// around. None when a range end is open.
[[nodiscard]] std::optional<FaceMesh> grid_face_mesh(const geometry::Surface& surface,
                                                     const TessellationParams& params);

// The face number the triangulation stage traces with: it does not know its
// face's index.
inline constexpr std::uint64_t kUnknownTraceFace = UINT64_MAX;

// The trace line "mesh_trace face={} stage={} elapsed_ms={:.3} {}" with the
// milliseconds since `start` (0 when start lies ahead) and its newline.
[[nodiscard]] std::string mesh_trace_line(std::uint64_t face, std::string_view stage, std::string_view detail,
                                          std::chrono::steady_clock::time_point start);

// Writes the trace line to standard error while KN_MESH_TRACE is set.
void mesh_trace(std::uint64_t face, std::string_view stage, std::string_view detail,
                std::chrono::steady_clock::time_point start);

}  // namespace lv::meshing
