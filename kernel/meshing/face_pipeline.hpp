#pragma once
// The per-face passes over one shell: every distinct edge is divided once
// into a shared polyline, then every face is meshed on its own from those
// polylines. Both stages run on the kernel's worker pool under the caller's
// cancel token; the result does not depend on the thread count or timing.


#include <cstddef>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "kernel/meshing/diagnostics.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

// The first pass: "tolerance must be no less than 0.000001" (KernelFault)
// below the division floor; otherwise one meshed face per face, in order.
[[nodiscard]] MeshedShell tessellate_faces(std::span<const topology::Face> faces, const TessellationParams& params);

// The second pass, run for a shell whose first pass crashed or left a face
// without a mesh: the first pass's pipeline with the robust boundary point
// search in the boundary projection (the model tolerance is not read).
[[nodiscard]] MeshedShell tessellate_faces_fallback(std::span<const topology::Face> faces,
                                                    const TessellationParams& params);

// The wires a face is carried into its domain with in the first pass, for a
// face whose mesh is not found again by its content: `wires` (its wires
// rebuilt from the shell's polylines, in the face's wire and edge order)
// where the face's surface is one of revolution and a NURBS edge runs along
// a circle about its axis (an arc of one of its parameter lines on which the
// profile parameter is fixed, or the whole circle). Such an arc knows each
// point's parameters on the face in closed form, by the domain projection's
// own rule for it (geometry::coaxial_arc_point_parameters) asked of its
// polyline's points, in the slot the parameters on the face beside leave
// free; its polyline is copied with them, the shared one left as it is.
// The face job asks for it only where the pass reads known parameters
// (takes_known_parameters: never in the robust pass nor in a mesh made
// without a model tolerance, as the Boolean's are), and only for a face it
// carries: a pass divides every edge of the shell but carries only the
// faces whose meshes it does not find again by their content. None where no
// arc knows its points' parameters.
[[nodiscard]] std::optional<std::vector<std::vector<MeshedEdge>>> wires_with_arc_parameters(
    const topology::Face& face, const geometry::Surface& surface, const std::vector<std::vector<MeshedEdge>>& wires);

// Why a face's mesh counts as dropped: none when it holds a polygon; an
// empty mesh is "empty-tessellation", no mesh "unbounded-domain" for a face
// without boundary edges and "boundary-projection-failed" otherwise.
[[nodiscard]] std::optional<FaceMeshFailure> face_drop_reason(const std::optional<FaceMesh>& mesh, bool has_edges);

// The line the face-drop report writes (with its newline).
[[nodiscard]] std::string face_drop_line(const geometry::Surface& surface, std::size_t face, FaceMeshFailure reason,
                                         std::size_t loops, std::size_t edges);

// Writes the face-drop line to standard error for a dropped face while
// KN_FACE_DROP or KN_MESH_TRACE is set.
void report_face_drop(const geometry::Surface& surface, std::size_t face, const std::optional<FaceMesh>& mesh,
                      bool has_edges, std::size_t loops, std::size_t edges);

}  // namespace lv::meshing
