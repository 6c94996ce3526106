#pragma once
// Face boundaries that visit one vertex twice, as splitting edges at
// pass-through vertices can leave them: a figure-eight loop, or a loop with a
// spur that runs out and back along the same path. The first pass cuts
// loops at their repeated vertices, dropping spurs and keeping other cut-off
// parts as loops of their own; the second gives every loop that touches
// another loop of its face at a vertex a face of its own.

#include "kernel/topology/compressed.hpp"

namespace lv::healing {

// Cuts every loop of every face at its first repeated start vertex, again
// and again: the part between the two visits is dropped when it is a spur
// (its uses pair up by vertex pair with zero balance, and the distinct edges
// of a pair have midpoints at most tol apart), and appended to the face as a
// new loop otherwise; a part of fewer than two uses leaves the loop as it
// is.
void repair_pinched_loops(topology::CompressedShell& shell, double tol);

// Replaces each face whose loops touch one another at vertices by one new
// face per loop of a touching group (a copy of the surface, the same
// orientation), followed by the face itself with its remaining loops, if
// any. Face stable ids move with their faces; new faces get none.
void separate_touching_loops(topology::CompressedShell& shell);

}  // namespace lv::healing
