#pragma once
// Cutting a face back to a blend's boundary: the rail (a long boundary row of
// the blend surface, running the way the face's boundary walk travels the
// filleted edge) starts on the edge before the filleted edge and ends on the
// edge after it. Both crossings are found, the two neighbours are cut there,
// the rail is trimmed between the crossings and becomes an edge, and the
// face's boundary takes the shortened neighbours and the rail edge in place
// of the three old edges. The input face is never changed.

#include <optional>

#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

struct FaceCut {
  // The rebuilt boundary, a new cell with a copy of the face's surface (as
  // stored), id 0, the face's orientation.
  FilletFace face;
  // From the front crossing to the back crossing over the trimmed rail, id 0,
  // orientation true.
  FilletEdge rail_edge;
};

// The cut, or none (with KN_FILLET_DEBUG present, a "debug
// cut_face_by_bezier: ..." line says why): no neighbours, no front or back
// crossing, a crossing outside the rail or a back crossing not after the
// front one, a neighbour cut within 1e-6 of its curve's ends, or a rebuilt
// boundary that fails the wire checks.
[[nodiscard]] std::optional<FaceCut> cut_face_by_bezier(const FilletFace& face, NurbsCurve rail, EdgeId id);

}  // namespace lv::fillet
