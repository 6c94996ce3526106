#pragma once
// The first healing pass on a shell in index form: every edge whose two ends
// are one vertex (a full circle, a closed B-spline) is cut in two at the
// middle of its parameter range, with a new vertex there, so that no edge
// starts and ends at the same vertex. The closed-face pass relies on it.

#include "kernel/topology/compressed.hpp"

namespace lv::healing {

// Cuts every closed edge present at the call's start, in index order: the
// edge keeps the part of its curve before the middle and ends at a new
// vertex (appended), the part after it becomes a new edge (appended) from the
// new vertex to the old end. Each use of a cut edge in a loop becomes two
// uses: {e, true}, {n, true} forwards; {n, false}, {e, false} backwards.
// Existing indices do not change; where the shell carries stable ids, the
// new vertices and edges get none (0).
void split_closed_edges(topology::CompressedShell& shell);

}  // namespace lv::healing
