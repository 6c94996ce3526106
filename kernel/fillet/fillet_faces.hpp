#pragma once
// The surgery of one filleted edge: the blend surface rolled between the
// edge's two faces, both faces cut back to the surface's long boundaries, the
// two short end edges that close the blend face, and the blend face itself.
// The inputs are never changed; the caller splices the three faces into its
// shell and closes the faces at the edge's ends.

#include <expected>
#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/fillet/radius_law.hpp"

namespace lv::fillet {

struct FilletFaces {
  // Face 0 with the filleted edge replaced by rail edge 0 and its neighbours
  // shortened.
  FilletFace face0;
  // Face 1 likewise with rail edge 1.
  FilletFace face1;
  // One wire [rail edge 0 reversed, end edge 0, rail edge 1 reversed, end edge
  // 1] over the blend surface (u from face 0 to face 1, v along the edge), id
  // 0, orientation true.
  FilletFace blend_face;
};

// The blend of faces 0 and 1 along the edge: GeometryFailed with "filleted
// edge not found in face0", "fillet surface computation" (no surface with
// extend on, nor off; or an empty per-edge radius list), "cut face0 by
// bezier", "cut face1 by bezier", "create pcurve edge0" or "create pcurve
// edge1". A per-edge radius list fillets with its first radius.
[[nodiscard]] std::expected<FilletFaces, FilletError> build_fillet_faces(const FilletFace& face0,
                                                                         const FilletFace& face1, EdgeId id,
                                                                         const FilletOptions& options,
                                                                         bool flip_side);

// The blend surface of the options' profile: the rolling ball's surface for a
// round profile; for the others the span-wise chamfer, vee or profile
// surface through sections sampled along the spine (spanwise_blend_surface).
[[nodiscard]] std::optional<NurbsSurface> blend_surface_for_profile(const NurbsSurface& surface0,
                                                                    const NurbsSurface& surface1,
                                                                    const FilletCurve& spine,
                                                                    const FilletOptions& options,
                                                                    const RadiusFunction& radius_law, bool extend,
                                                                    bool flip_side);

// The edge from a to b over the straight segment of the surface's parameter
// plane between their parameters (each found from its hint and accepted only
// within 1e-6 of its point in every coordinate), id 0, orientation true; none
// when a point is not found on the surface.
[[nodiscard]] std::optional<FilletEdge> create_pcurve_edge(const topology::Vertex& a, core::Point2 hint_a,
                                                           const topology::Vertex& b, core::Point2 hint_b,
                                                           const NurbsSurface& surface);

}  // namespace lv::fillet
