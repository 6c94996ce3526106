#pragma once
// The ring of a wrap corner (the odd blend, the two of the other sense,
// their common face and walls) and the pieces its kinds share: a rim's side
// of a chamfer wrap, the triangles that close such sides, and the ordering
// of a blend's end edges.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "kernel/fillet/blend_edge_record.hpp"
#include "kernel/fillet/corner_patch.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// The odd blend's line of centres stands across the common face (and a
// rim's axis lies along a cone's) when the sine of their angle is below
// this.
inline constexpr double kAcrossSine = 1e-9;
// A chamfer's wrap needs the odd chamfer's plane to cross the common face,
// and its line in that plane to leave the corner along the odd edge, by at
// least this sine.
inline constexpr double kChamferCrossingSine = 1e-6;

// The odd blend (the one whose sense the other two do not share; the signs
// are exactly +1 or -1, and it runs straight), the two others, their common
// face and their walls, the odd blend's faces; nothing when the corner is not
// of this kind.
struct WrapRing {
  std::size_t io, ia, ib;
  std::size_t top, wa, wb;
};
[[nodiscard]] std::optional<WrapRing> wrap_ring(std::span<const BlendEdgeRecord> blends,
                                               std::span<const std::size_t> at_vertex);

// One rim's side of a chamfer wrap: the corner's face K meets the rim's
// chamfer in their mitre from the rim's spring on the common face. Where the
// rim's spring on its wall and K's line in the odd chamfer's plane meet the
// odd chamfer's spring on the wall at one point, the mitre ends there. Where
// they meet it at two (a wall or an odd edge not square to the rim), the rim's
// chamfer ends in the line to its own point and K in the line to its, and the
// triangle of the three points closes the corner between them: a face of its
// own through the odd chamfer's spring, whose edge along that spring is cut
// from the wall (K's point the further up it) or from the odd chamfer (the
// rim's point the further up).
struct WrapSide {
  topology::Vertex top;      // the rim's spring on the common face, on K
  topology::Vertex wall;     // the rim's spring on its wall
  topology::Vertex odd;      // the odd chamfer's spring on the wall
  topology::Vertex on_line;  // where K's line in the odd chamfer's plane begins
  // The rim chamfer's end, from `top` to `wall`, and K's boundary from `top`
  // to `on_line`.
  std::vector<topology::Edge> rim_end;
  std::vector<topology::Edge> k_side;
  // The wall's edge from `wall` to `odd`, or the odd chamfer's from `odd` to
  // `on_line`, if any.
  std::vector<topology::Edge> wall_cut;
  std::vector<topology::Edge> odd_cut;
  // The triangle between the two points: the rim's end, the cut and K's end.
  std::optional<std::array<topology::Edge, 3>> mitre;
};

// Adds each side's triangle to the corner, walking its edge with K (the
// patch's first face) the other way from K (which walks its wires inverted
// when its flag is clear).
[[nodiscard]] BlendResult<void> add_mitre_triangles(CornerPatch& patch, std::initializer_list<const WrapSide*> sides);

// The record's slot of the face (0 unless it is face 1).
[[nodiscard]] inline std::size_t slot_of(const BlendEdgeRecord& r, std::size_t face) {
  return r.faces[0] == face ? 0 : 1;
}

// The edges walked the other way, last first.
[[nodiscard]] std::vector<topology::Edge> walked_back(const std::vector<topology::Edge>& edges);

// A blend's end as the builder ends its blend face: from the spring on the
// record's face 0 to the one on its face 1 (`edges` run from `first`).
[[nodiscard]] std::vector<topology::Edge> from_face0(const BlendEdgeRecord& r, std::size_t first,
                                                     const std::vector<topology::Edge>& edges);

}  // namespace lv::fillet
