#pragma once
// The exact builder behind the straight-edge blend: fillets (circular or
// curvature-continuous) and chamfers of one size along straight edges
// between planar faces, with exact corners (run-outs, mitres, balls of three
// fillets, chamfer apexes, saddles, ends over two end faces) and vertex-blend
// patches elsewhere; also rounds and chamfers along arcs (tori, cones) and
// rounds between a plane and a cylinder along the edge, which meet the rest
// where they run on tangentially or in a ball of three blends of one sense;
// where one blend meets two of the other sense that share a face it does not
// touch, the two wrap round its end (a torus where that face is a plane
// across it).
// It returns the shell's complete new face list or why it could not.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kernel/fillet/straight_blend_context.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

enum class CornerKind : std::uint8_t { RunOut, Mitre, ThreeBlend, Patch, Saddle, TwoFaceEnd, TangentJoin };

// What the builder makes at a vertex where a blend ends. The indices'
// meaning depends on the kind:
//   RunOut: blend, side face; Mitre: common face, first blend, second blend;
//   ThreeBlend: the three blends; Patch: position in the corner patches;
//   Saddle, TwoFaceEnd: none (their records are kept by vertex);
//   TangentJoin: the two blends (one of them an arc's) and their common face.
struct BlendCorner {
  topology::Vertex vertex;
  CornerKind kind = CornerKind::Patch;
  std::size_t first = 0;
  std::size_t second = 0;
  std::size_t third = 0;
};

// Runs the builder's phases over the context and the selected edges (in the
// caller's order). Never changes its inputs. Where a seam between two pieces
// of one surface would be trimmed inside a corner's blend (its crossing of a
// tangent join's springs lies past where the blend meets the corner), the
// builder runs again on the shell with that seam taken out (the two pieces
// one face, the two selected edges at its end one edge), and the faces it
// returns are of that shell.
[[nodiscard]] BlendOutcome build_straight_blend(const StraightBlendContext& context,
                                                std::span<const topology::Edge> selected);

}  // namespace lv::fillet
