#pragma once
// A face's boundary wires carried into its surface's parameter domain and
// closed into the loops that bound the triangulation: periodic seams
// unwrapped, poles opened into pole lines.

#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/tessellation_records.hpp"

namespace lv::meshing {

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

}  // namespace lv::meshing
