#pragma once
// Parameter grids of a surface: the chord division refined where the surface
// normal turns by more than the angle limit between neighbouring grid lines.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_division.hpp"
#include "kernel/meshing/diagnostics.hpp"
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

// A surface seen in coordinates (u, w) with w = v * v_stretch (> 0): a
// strongly anisotropic surface is triangulated there so that its triangles
// are not slivers. A stretch of 1 is the surface itself.
struct StretchedSurface {
  const geometry::Surface& surface;
  double v_stretch = 1.0;

  core::Point3 point(double u, double w) const;
  // The surface's unit normal (a positive scale keeps the orientation).
  core::Vector3 normal(double u, double w) const;
};

// Least and most intervals per direction that minimum_uniform_division asks
// for, and the length per interval in chord tolerances.
inline constexpr std::uint64_t kMinimumDivisionMaxIntervals = 32;
inline constexpr double kMinimumDivisionChords = 8.0;
inline constexpr double kMinimumDivisionLeastLength = 1e-6;

// Splits every u gap (and every v gap) across which, on some grid line, the
// unit normals differ by more than the angle limit, while somewhere along the
// gap the points lie farther apart than a quarter of the chord tolerance. A
// refined list of more than 256 values is not taken. Unchanged without an
// angle limit.
//
// With `samples`, the unit normals (and the points, where they were needed)
// at the returned grid's points, u-major, when the last iteration evaluated
// that very grid; empty lists otherwise. Callers use them so as not to
// evaluate the surface again at a grid point.
struct GridSamples {
  std::vector<core::Vector3> normals;
  std::vector<std::optional<core::Point3>> points;
};
[[nodiscard]] ParameterGrid refine_division_by_angle(const geometry::Surface& surface, ParameterGrid grid,
                                                     double chord_tolerance, std::optional<double> angle_limit,
                                                     GridSamples* samples = nullptr);
// The same on a stretched view, its grid in the view's coordinates.
[[nodiscard]] ParameterGrid refine_division_by_angle(const StretchedSurface& view, ParameterGrid grid,
                                                     double chord_tolerance, std::optional<double> angle_limit,
                                                     GridSamples* samples = nullptr);

// The length of the polyline through the surface points along one
// iso-parameter line: point(t_k, fixed) when `along_u`, point(fixed, t_k)
// otherwise; -0.0 for fewer than two parameters.
[[nodiscard]] double iso_polyline_length(const StretchedSurface& view, double fixed, bool along_u,
                                         const std::vector<double>& parameters);

// Gives each direction of the grid at least ceil(L / e) intervals (1 to 32),
// where L is the length of the iso-line through the direction's values at
// the middle of the other direction's range and e = max(8 x chord
// tolerance, 1e-6): a too coarse list becomes evenly spaced values over its
// own span (ensure_uniform_division); a list of fewer than two values
// starts as the two ends of the range.
[[nodiscard]] ParameterGrid minimum_uniform_division(const StretchedSurface& view,
                                                     std::pair<double, double> u_range,
                                                     std::pair<double, double> v_range, ParameterGrid grid,
                                                     double chord_tolerance);

// The part of a face's parameter rectangle whose points may lie in a near
// region's box: intervals of u and of v within `range` (in the surface's
// own order, each list ascending and apart; two where a periodic direction
// wraps) such that no point of the surface over the range outside their
// rectangles lies in the box, or `clear` when none does.
struct NearParameters {
  bool clear = false;
  std::vector<std::pair<double, double>> u;
  std::vector<std::pair<double, double>> v;
  // Where the near part was found cell by cell (a region whose parts name
  // sheets): those cells, each a u interval by a v interval, every near
  // point in one of them. Their intervals merged are `u` and `v`, whose
  // rectangles hold far more: a curve running across a face makes both
  // directions near almost all along. Empty otherwise.
  std::vector<std::pair<std::pair<double, double>, std::pair<double, double>>> cells = {};
};

// How far p lies from the sheet's surface, or less: exact for planes,
// spheres and tori; for a cylinder or cone, the distance from its profile
// line in the half-plane through the axis and p. Distances are 1-Lipschitz,
// so a ball about p of radius rho keeps off the surface where this exceeds rho.
[[nodiscard]] double near_sheet_distance(const NearSheet& sheet, const core::Point3& p);

// Whether near_parameters knows a bound for the surface's kind.
[[nodiscard]] bool near_parameters_bounded(const geometry::Surface& surface);

// The cells a walk of a region's sheets over one face tests at most by
// default; the cells it has not tested by then are near whole.
inline constexpr std::size_t kMostSheetCells = std::size_t{1} << 15;

// The near part of `range` for the region's box; none where no bound is
// known for the surface (spheres, ring tori, surfaces of revolution whose
// profile is a line or a spline lying to one side of the axis, and spline
// surfaces have one) or the transform is singular: the whole range then
// counts as near. Where the region's parts name sheets, the walk of their
// cells tests `most_sheet_cells` cells at most.
[[nodiscard]] std::optional<NearParameters> near_parameters(const geometry::Surface& surface,
                                                            std::pair<std::pair<double, double>,
                                                                      std::pair<double, double>> range,
                                                            const NearRegion& region,
                                                            std::size_t most_sheet_cells = kMostSheetCells);

// Whether the region leaves part of `range` far enough to grade: none of it
// near, or under kMostNearShare of the rectangle (the share of each
// direction's near intervals multiplied); false without a bound.
[[nodiscard]] bool near_region_grades(const geometry::Surface& surface,
                                      std::pair<std::pair<double, double>, std::pair<double, double>> range,
                                      const NearRegion& region);

// A graded division: the grid's lists, and which of its points are taken
// (u-major, us.size() x vs.size(); empty where every point is).
struct GradedDivision {
  geometry::GridLists lists;
  std::vector<char> keep;
};

// The chord division of `range` graded by the region: within the chord
// tolerance over the near part of the range, within the region's far
// tolerance elsewhere (each direction's values outside the near interval
// are those of the coarse division, those inside of the fine one). Where
// the near part was found cell by cell, the grid is graded in both
// directions at once: the fine division's points about the near cells, the
// coarse division's points elsewhere, and only those points are taken (on
// a sphere or a torus, the walk tests as many cells as the fine division of
// the whole range has points, kMostSheetCells at least). None
// where the whole range is near or no bound is known: the caller then
// divides the range as it would without a region.
[[nodiscard]] std::optional<GradedDivision> graded_parameter_division(
    const geometry::Surface& surface, std::pair<std::pair<double, double>, std::pair<double, double>> range,
    double chord_tolerance, const NearRegion& region, std::uint64_t max_grid_points);

// The mesh of a face without boundary edges: a grid over the surface's
// whole parameter range, its seams closed where a direction goes once
// around. Two triangles per cell with `post_filter` 0, one quadrilateral per
// cell otherwise; cells in u-major order. None when a range end is open or
// when the grid would hold more points than a trimmed face's interior grid
// may (kMaxInteriorGridPoints); an empty mesh without the read-out (a test
// of whether the face meshes: params.read_out_vertices false).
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

// The same with the detail made by `detail()` only while the trace is set:
// the stages of every face meshed would otherwise format their details for
// nothing.
template <class Detail>
  requires std::invocable<Detail&>
void mesh_trace(std::uint64_t face, std::string_view stage, Detail&& detail,
                std::chrono::steady_clock::time_point start) {
  if (!mesh_trace_enabled()) return;
  const std::string text = detail();
  mesh_trace(face, stage, std::string_view(text), start);
}

}  // namespace lv::meshing
