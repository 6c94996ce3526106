#pragma once
// The chamfer's wrap of a corner whose common face is curved: a cylinder
// with one rim along it and the other an arc about its axis (the ends of a
// wrench flat on a shaft, of a flat in a bore, of a rib on a shaft, of a
// keyway in a bore), a ball with both rims arcs on it (a square notch in a
// ball's top), or a cone with one rim along its ruling in a wall through
// its axis and the other an arc about it (a sector cut out of a cone). The
// odd chamfer's plane crosses the common face in an ellipse, a circle or a
// conic; the corner's face is that line's chamfer, ruled between the feet of
// the ball of the size touching the common face and the odd chamfer's
// plane, and each rim's side closes with its triangle. Where the rim's end
// and the corner's in the triangle's plane cross (both come to the odd
// chamfer's spring nearly at one point), the rim's chamfer and the corner's
// face meet in a curve from their springs on the common face to the
// crossing, and the triangle closes the side from there.

#include <optional>
#include <span>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/corner_patch.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/fillet/wrap_corner_ring.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// The corner ring's chamfer wrap on its curved common face; nothing when the
// corner is not one of these kinds (or its rims' chamfers do not meet the
// odd one's on their walls), a failure when it is but its points cannot be
// placed ("the size is too large for this corner").
[[nodiscard]] BlendResult<std::optional<CornerPatch>> curved_chamfer_wrap(const StraightBlendContext& context,
                                                                          const topology::Vertex& vertex,
                                                                          std::span<const BlendEdgeRecord> blends,
                                                                          const WrapRing& ring);

}  // namespace lv::fillet
