#pragma once
// The corner where one blend meets two blends of the other sense that share
// a face it does not touch: a pocket's top corner (the round of the concave
// wall edge below two convex rims), a tab's or a boss's foot (a convex edge
// above two concave rounds), the end of a flat on a shaft (the concave edge
// between the flat and its end wall below the rims along the shaft's
// cylinder), straight or along arcs. The two blends run on round the end of
// the odd one as the ball rolling on the common face and on the odd blend's
// cylinder, its centre on the cylinder of twice the size about the odd
// blend's line of centres. Each of the two ends in its section where its
// ball centres touch that cylinder, the odd blend ends in the curve where the
// rolling ball touches it, and the common face keeps the curve where the
// ball touches it. Where the common face is a plane across the odd blend's
// line the ball rolls round a circle and the wrap is a torus; elsewhere it is
// a surface through the ball's sections, its boundaries checked on the face
// and on the cylinder. The corner is the same as rounding the odd edge first
// and then the chain of rims it leaves.
//
// Chamfers wrap the same way: chamfering the odd edge first leaves a line
// where its plane crosses the common face, and the corner is that line's
// chamfer, a plane meeting the two rims' chamfers in a line (a plane's) or a
// conic (an arc's cone) and the odd chamfer in a line across it. Where a
// wall or the odd edge is not square to a rim, that rim's chamfer and the
// corner's plane reach the odd chamfer's spring at two points, and a
// triangle of its own closes the corner between them (straight rims on plane
// walls). The common face is a plane, or a cylinder with one rim along it and
// the other an arc about its axis, the material inside it or outside and the
// rims convex or concave (the end of a wrench flat on a shaft, of a flat in a
// bore, of a rib on a shaft, of a keyway in a bore), where the line is an
// ellipse and the corner's face the ruled surface of its chamfer; a ball
// with both rims arcs on it (a square notch in a ball's top), where the line
// is a circle and the corner's face the cone of its chamfer; or a cone with
// one rim along its ruling in a wall through its axis and the other an arc
// about it (a sector cut out of a cone), where the line is a conic and the
// corner's face its chamfer, ruled between the feet of the ball of the size
// touching the cone and the odd chamfer's plane.

#include <cstddef>
#include <optional>
#include <span>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/corner_patch.hpp"
#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// The corner at `vertex` of the three blends `at_vertex` (indices into
// `blends`), as the builder's corner ring: the common face, the odd blend's
// faces, the three blends' end sections, the common face's curve and the
// wrap's face. Nothing when the corner is not of this kind (the
// curvature-continuous profile, blends all of one sense, the odd one along
// an arc, blends that do not touch the cylinder about the odd one where it
// meets their walls, or a wrap whose boundaries leave the faces; for a
// chamfer, a common face that is neither a plane nor such a cylinder, ball
// or cone, or a rim along an arc or a wall along a cylinder whose chamfer
// does not meet the odd one's on its wall where the corner's plane crosses
// it); a failure
// when it is but the wrap's face cannot be made, or a rim's spring on its
// wall misses the odd blend's there (the blends use the wall up).
[[nodiscard]] BlendResult<std::optional<CornerPatch>> wrap_corner(const StraightBlendContext& context,
                                                                  const topology::Vertex& vertex,
                                                                  std::span<const BlendEdgeRecord> blends,
                                                                  std::span<const std::size_t> at_vertex);

}  // namespace lv::fillet
