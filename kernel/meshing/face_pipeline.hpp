#pragma once
// The per-face passes over one shell: every distinct edge is divided once
// into a shared polyline, then every face is meshed on its own from those
// polylines.
//
// Faces on a plane are triangulated over their trimmed parameter domain;
// faces on the other surface kinds are not meshed yet and come back with an
// empty mesh slot.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

// The first pass: "tolerance must be no less than 0.000001" (KernelFault)
// below the division floor; otherwise one meshed face per face, in order.
[[nodiscard]] MeshedShell tessellate_faces(std::span<const topology::Face> faces, const TessellationParams& params);

// The second pass, run for a shell whose first pass crashed or left a face
// without a mesh. It shares the first pass's pipeline.
[[nodiscard]] MeshedShell tessellate_faces_fallback(std::span<const topology::Face> faces,
                                                    const TessellationParams& params);

// The mesh of a planar face from its boundary wires (each wire's edges with
// their polylines and orientations); none when the boundary does not close
// into loops or leaves no triangle.
[[nodiscard]] std::optional<FaceMesh> triangulate_planar_face(const geometry::Plane& plane,
                                                              const std::vector<std::vector<MeshedEdge>>& wires);

}  // namespace lv::meshing
