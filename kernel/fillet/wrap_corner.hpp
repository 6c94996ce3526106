#pragma once
// The corner where one blend meets two blends of the other sense whose
// common face lies across its line of ball centres: a pocket's top corner
// (the round of the concave wall edge below two convex rims), a tab's or a
// boss's foot (a convex edge above two concave rounds), straight or along
// arcs. The two blends run on round the end of the odd one as the torus of
// a ball rolling on the common face and on the odd blend's cylinder: its
// tube is the size, its circle of centres twice the size about the odd
// blend's line of centres. Each of the two ends in its section where its
// ball centres touch that circle, the odd blend ends in the circle where the
// torus touches it, and the common face keeps the torus's circle on it. The
// corner is the same as rounding the odd edge first and then the chain of
// rims it leaves (lines and the round's arc).

#include <cstddef>
#include <optional>
#include <span>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/corner_patch.hpp"
#include "kernel/fillet/straight_blend_context.hpp"

namespace lv::fillet {

// The corner of the three blends `at_vertex` (indices into `blends`) that
// meet at one vertex, as the builder's corner ring: the common face, the odd blend's
// faces, the three blends' end sections, the common face's circle and the
// torus face. Nothing when the corner is not of this kind (a chamfer, the
// curvature-continuous profile, blends all of one sense, the odd one along
// an arc or not across the common face, or sections that do not meet on the
// torus); a failure when it is but the torus face cannot be made.
[[nodiscard]] BlendResult<std::optional<CornerPatch>> wrap_corner(const StraightBlendContext& context,
                                                                  std::span<const BlendEdgeRecord> blends,
                                                                  std::span<const std::size_t> at_vertex);

}  // namespace lv::fillet
