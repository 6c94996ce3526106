#pragma once
// One trimmed face to a triangle mesh: the boundary carried into the
// surface's parameter domain (periodic seams unwrapped, poles opened into
// pole lines), a constrained Delaunay triangulation of the domain with an
// interior grid where the surface is curved, and chord refinement.

#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/tessellation_records.hpp"

namespace lv::meshing {

// Refinement passes and the least refinement budget of one face.
inline constexpr int kChordRefinePasses = 8;
inline constexpr std::size_t kMinChordRefineBudget = 4096;
// Grid points (u values times v values) the interior grid of one face may
// hold. The chord division's own budget counts cells tested, not grid
// points, so a surface that never meets the chord tolerance (a corrupted or
// degenerate patch) can ask for a grid of millions of points, and inserting
// them with their constraint segments takes minutes. The division stops once
// its grid passes this cap, and a face whose grid would be larger gets no
// mesh, like a face whose boundary does not carry over.
inline constexpr std::size_t kMaxInteriorGridPoints = std::size_t{1} << 20;
// Whether the grid of `us` by `vs` values holds more points than one face's
// interior grid may.
[[nodiscard]] inline constexpr bool grid_over_cap(std::size_t us, std::size_t vs) {
  return vs != 0 && us > kMaxInteriorGridPoints / vs;
}
// Grid points the lists of a graded interior grid may span. A graded grid
// inserts only the points it keeps, and those count against
// kMaxInteriorGridPoints; its lists are the fine values wherever a near
// cell lies, so a near band running diagonally across a face in parameter
// space spans nearly the whole fine grid while keeping under a hundredth (a
// quarter of a ball, two boxes' planes crossing it, at 4e-7 of its radius:
// 1229 x 1109 values, 9,222 points kept). The lists' points cost a byte of
// mask and a few of index each, not an insertion.
inline constexpr std::size_t kMaxGradedGridLists = std::size_t{1} << 22;
// Whether a graded grid of `us` by `vs` values keeping the points `keep`
// marks (u-major) keeps more than kMaxInteriorGridPoints or spans more than
// kMaxGradedGridLists; a grid with an empty `keep` keeps all its points.
[[nodiscard]] bool graded_grid_over_cap(std::size_t us, std::size_t vs, const std::vector<char>& keep);
// Parameter-space triangles with a doubled area at most this are degenerate.
inline constexpr double kDegenerateParameterArea = 1e-12;

// The mesh of the domain bounded by `loops`: vertices with 3D point, (u, v)
// and unit normal, triangles counter-clockwise in (u, v), normals turned to
// agree with that winding. Empty of triangles when the domain has none. With
// an angle limit, a strongly anisotropic surface is triangulated with v
// stretched by anisotropy_stretch; the (u, v) returned are the surface's own.
// None when the interior grid of the domain would hold more than
// kMaxInteriorGridPoints points (a graded one: keep more, or span more than
// kMaxGradedGridLists); otherwise a mesh always, an empty one
// without the read-out (params.read_out_vertices false: nothing is
// triangulated).
[[nodiscard]] std::optional<FaceMesh> triangulate_domain(const geometry::Surface& surface,
                                                         const BoundaryLoops& domain,
                                                         const TessellationParams& params);

// The settings' near region where it may grade a face on the surface: none
// without one, for a surface whose kind has no bound or that is meshed by
// its ends (an extrusion in the Boolean's settings), and where the region
// leaves most of the surface's parameter range near (graded_parameter_division
// would not grade it). A face the region cannot grade is then meshed, and
// its mesh remembered, as without it.
[[nodiscard]] std::optional<NearRegion> grading_region(const geometry::Surface& surface,
                                                       const TessellationParams& params);

// The ratio of the summed v- to u-derivative lengths over a 5 x 5 grid of
// the domain box when it is at least 4 or at most 1/4, otherwise 1 (also
// for a box that is not finite or has no extent).
[[nodiscard]] double anisotropy_stretch(const geometry::Surface& surface, const BoundaryLoops& domain);

}  // namespace lv::meshing
