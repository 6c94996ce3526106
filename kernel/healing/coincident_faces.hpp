#pragma once
// Coincident edges of converted shells. A sliver face bounded by exactly two
// edges that lie on top of each other has no area; it is removed and its two
// neighbours meet directly along one of the two edges. A boundary written
// twice, as two edges between the same two vertices each used once, is one
// edge that both uses share.

#include "kernel/topology/compressed.hpp"

namespace lv::healing {

// Samples per edge when two edges are compared (32 segments).
inline constexpr std::size_t kCoincidenceSamples = 33;

// The coincidence tolerance for a shell of this size: max(1e-5 f, 1e-6
// scale), f being a millimetre or the shell's size where that is smaller (1
// for a size that is not positive). Held to 1e-5 under ten millimetres, a
// shell 1e-3 across took a lens 2e-6 wide between two of its edges (a
// ball's meridian and its intersection with a ring) for a sliver of no
// area.
[[nodiscard]] double coincidence_tolerance(double scale) noexcept;

// Removes, one at a time and lowest index first, every face whose only loop
// is two uses of two distinct edges a and b that form a closed two-edge
// ring, each edge used once more outside the face, the two edges
// coinciding within eps (every sample of each within eps of the other's
// polyline). The neighbour that used b is rewritten to use a in the same
// direction of travel; both edges stay in the edge list; the face's stable
// id goes with it.
void collapse_coincident_two_edge_faces(topology::CompressedShell& shell, double eps);

// Joins every pair of edges a < b (lowest a first, then lowest b) that are
// each used exactly once, run between the same two distinct vertices, are
// used in opposite directions of travel (as the two sides of one boundary
// are) and coincide within eps: the use of b is rewritten to use a in the
// same direction of travel; b stays in the edge list, unused. Returns the
// number of pairs joined.
std::size_t join_coincident_free_edges(topology::CompressedShell& shell, double eps);

}  // namespace lv::healing
