#pragma once
// Whether an empty result of a Boolean agrees with its operands, and
// whether the boundary of any result lies where the operation can put it.
// A rung of the ladder (or the coarse run) at a tolerance wider than a thin
// overlap loses the overlap and answers nothing; such an answer is taken
// only when no point of either operand's surface lies clearly where it
// would leave material: inside the other operand for an intersection, and
// for a cut the body's surface outside the tool or the tool's surface
// inside the body. A union is empty only when both operands are.

#include <optional>

#include "kernel/api/bounding_box.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Samples per operand surface that are classified against the other
// operand at most (taken evenly over its face meshes' vertices).
inline constexpr std::size_t kEmptyCheckSamples = 4096;

// A sample counts only when it lies farther than this share of the model's
// size from the other operand's surface: operands that meet closer than
// that only touch. Rounding of the coordinates stays far below it; a slab
// 1e-7 thick on a part of 20 mm (5e-9 of its size) is material.
inline constexpr double kEmptyCheckDepth = 1e-9;

// False when the operands show that the operation leaves material; true
// when an empty result is possible. Boxes first (operands apart), then
// points of both operands' surfaces: their vertices, face mesh corners and
// the points of their sphere and cylinder faces deepest across the other's
// planes and into its spheres (exact surface points), and the centres of
// their planar triangles pushed just off the face to the solid's side (for
// the tool of a cut, away from it), classified by ray votes against the
// other operand's triangles where they lie clear of them (planar triangles
// are exact; a curved face's are trusted beyond their mesh's own reach
// from its surface, meshing::face_mesh_stray, at least two tessellation
// tolerances). Material is left when such a point lies in both the body and the
// tool (for a cut: in the body and outside the tool). Operands that meet closer than `touching` (where it
// is above kEmptyCheckDepth of the model) only touch too: the coarse run,
// which takes faces crossing at a small angle within the plane tolerance
// for one plane, asks with that tolerance.
[[nodiscard]] bool empty_result_possible(LadderOperation op, const topology::Solid& a, const topology::Solid& b,
                                         double touching = 0.0);

// A point of a result's boundary where the operation puts none: every
// point of a Boolean's result boundary lies on the boundary of one operand
// or of the other, and against the other operand inside or on it for an
// intersection, outside or on it for a union; for a cut, inside or on the
// body and outside or on the tool. The points asked are the result's
// vertices (in the order of their coordinates), then the centres of its
// faces' mesh triangles, face by face. Points within `band` (the operands'
// units) of an operand's surface are on it (the operand's curved faces'
// triangles stray from it as far as their meshes do, which is added there,
// and so do a centre's own face's triangles, beyond the band); the others
// are classified by the same ray votes against the operand's triangles as
// above. The first such point with what rules it out; none
// where all may stand.
struct MisplacedPoint {
  core::Point3 point;
  // "off both operands' boundaries", "outside the first operand", ...
  const char* where = "";
};
[[nodiscard]] std::optional<MisplacedPoint> misplaced_result_point(LadderOperation op, const topology::Solid& a,
                                                                     const topology::Solid& b,
                                                                     const topology::Solid& result, double band);

// Whether a result's vertices, or the operands' against a union, show it
// wrong by the boxes alone: an intersection's vertex outside either
// operand's box, a cut's outside the body's, or a vertex of either operand
// outside a union's box, each by more than `margin` (the operands' units).
// The boxes hold their solids whole: every vertex, a sphere's box for a
// face on it, the control net's for a spline or revolved face, and for a
// planar face its edges (a line's ends, a spline's control points, an
// intersection curve on a curved surface that surface's box, one of two
// planes its ends). A solid with a face or edge of another kind (a torus,
// a curve on a plane) has no such box, and nothing is told from it. Half
// a ball and a box flush on its flat face whose side grazed the sphere:
// the first rung's intersection held the whole box and its union the half
// ball alone, their volumes at the ends of the bounds the ladder checks.
[[nodiscard]] bool result_beyond_operand_boxes(LadderOperation op, const topology::Solid& a,
                                               const topology::Solid& b, const topology::Solid& result,
                                               double margin);

// The operands' boxes a result of `op` is held to (the first's for a cut,
// both for an intersection, none for a union, which holds them to the
// result's own), none for an operand that has no such box: made once for
// every rung of one operation, whose operands stay as they are.
struct OperandBoxes {
  std::optional<api::BoundingBox> a;
  std::optional<api::BoundingBox> b;
};
[[nodiscard]] OperandBoxes operand_holding_boxes(LadderOperation op, const topology::Solid& a,
                                                const topology::Solid& b);
// The same check with the operands' boxes made before.
[[nodiscard]] bool result_beyond_operand_boxes(LadderOperation op, const OperandBoxes& boxes,
                                               const topology::Solid& a, const topology::Solid& b,
                                               const topology::Solid& result, double margin);

}  // namespace lv::boolean
