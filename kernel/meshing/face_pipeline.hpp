#pragma once
// The per-face passes over one shell: every distinct edge is divided once
// into a shared polyline, then every face is meshed on its own from those
// polylines.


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
// without a mesh: the first pass's pipeline with every boundary point
// searched on its own, without the previous point's parameters as a hint.
[[nodiscard]] MeshedShell tessellate_faces_fallback(std::span<const topology::Face> faces,
                                                    const TessellationParams& params);

}  // namespace lv::meshing
