#pragma once
// Rounding one edge of the engine's shell: the blend between the edge's two
// faces, both faces cut back, the faces at the edge's two end vertices closed
// with the blend's end edges, and the blend face appended. The shell changes
// only when everything has succeeded, and then all at once.

#include <cstddef>
#include <expected>

#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/fillet/flat_wires.hpp"

namespace lv::fillet {

// Rounds the edge. `face_hint` names the face that plays face 0 when it is one
// of the edge's two faces (else the first face listed for the edge). An edge
// not shared by exactly two faces is passed over: success, shell unchanged
// (with KN_FILLET_DEBUG, a "skipped non-manifold candidate" line).
// EdgeNotFound when the shell does not hold the edge; the blend's errors
// (after a second attempt with the ball on the other side), or
// GeometryFailed "find adjacent edge in new_face0" / "...new_face1" /
// "filleted edge not found in face0", or GeometryFailed "the size is too
// large for a neighbouring edge" where a flat face's rewritten wire would
// touch, cross, take in or leave another wire of the face (the plate's edge
// blended wider than the room to a hole beside it), with the shell unchanged
// (with KN_FILLET_DEBUG, a line with the edge curve's drift from both faces).
// A face at an end that cannot be rebuilt is left as it was. `boxes` (when
// given) keeps the boxes of the wires that check reads.
[[nodiscard]] std::expected<void, FilletError> fillet_single_edge(FilletShell& shell, EdgeId id,
                                                                  std::size_t face_hint,
                                                                  const FilletOptions& options,
                                                                  WireBoxes* boxes = nullptr);

}  // namespace lv::fillet
