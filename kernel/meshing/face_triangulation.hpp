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
// Parameter-space triangles with a doubled area at most this are degenerate.
inline constexpr double kDegenerateParameterArea = 1e-12;

// How boundary points find their parameters, each search hinted with the
// previous point's parameters: Hinted takes the nearest foot point, else the
// exact search; Robust (the fallback pass's search) tries the nearest search
// with and without the hint, then the exact search with and without it. The
// first pass carries its wires with the boundary projection instead.
enum class BoundarySearch { Hinted, Robust };

[[nodiscard]] std::optional<geometry::SurfaceParameter> boundary_point_parameter(const geometry::Surface& surface,
                                                                                 const core::Point3& p,
                                                                                 const geometry::SurfaceHint& hint,
                                                                                 std::size_t trials,
                                                                                 BoundarySearch search);

// The wires' points (each wire's edges with their polylines, walked in
// their orientation), each found on the surface with `search`: one polyline
// per wire in wire order, or none when a point cannot be found.
[[nodiscard]] std::optional<std::vector<ParameterPolyline>> search_wire_parameters(
    const geometry::Surface& surface, const std::vector<std::vector<MeshedEdge>>& wires,
    const TessellationParams& params, BoundarySearch search);

// The closed loops of a face's domain from its wires' polylines already
// carried into (u, v): pole points opened into pole lines and angles made
// continuous; a single polyline that goes once around a periodic direction
// is closed along the parameter rectangle, two that go around the same
// direction are joined by a seam line; every other polyline is closed on
// itself. Empty polylines are skipped; the outer loop is counter-clockwise.
// None when a polyline closes on no point.
[[nodiscard]] std::optional<std::vector<BoundaryLoop>> build_boundary_loops(const geometry::Surface& surface,
                                                                            std::vector<ParameterPolyline> polylines,
                                                                            double chord_tolerance);

// search_wire_parameters, then build_boundary_loops.
[[nodiscard]] std::optional<std::vector<BoundaryLoop>> project_wires(const geometry::Surface& surface,
                                                                     const std::vector<std::vector<MeshedEdge>>& wires,
                                                                     const TessellationParams& params,
                                                                     BoundarySearch search);

// The mesh of the domain bounded by `loops`: vertices with 3D point, (u, v)
// and unit normal, triangles counter-clockwise in (u, v), normals turned to
// agree with that winding. Empty of triangles when the domain has none. With
// an angle limit, a strongly anisotropic surface is triangulated with v
// stretched by anisotropy_stretch; the (u, v) returned are the surface's own.
[[nodiscard]] FaceMesh triangulate_domain(const geometry::Surface& surface, const BoundaryLoops& domain,
                                          const TessellationParams& params);

// The ratio of the summed v- to u-derivative lengths over a 5 x 5 grid of
// the domain box when it is at least 4 or at most 1/4, otherwise 1 (also
// for a box that is not finite or has no extent).
[[nodiscard]] double anisotropy_stretch(const geometry::Surface& surface, const BoundaryLoops& domain);

// The mesh of a face without boundary edges: a grid over the surface's
// whole parameter range, its seams closed where a direction goes once
// around. None when a range end is open.
[[nodiscard]] std::optional<FaceMesh> grid_face_mesh(const geometry::Surface& surface,
                                                     const TessellationParams& params);

}  // namespace lv::meshing
