#pragma once
// Closed shells that touch themselves at a vertex: two cones meeting at
// their apex in one shell (an hourglass turned from a profile that touches
// its axis), or two blocks of one shell that share only a corner. Around
// such a vertex the faces form more than one fan, so the shell is no
// manifold there, although every edge has its two faces. Giving each fan
// its own copy of the vertex leaves a manifold shell, in one or more
// connected parts, each a closed shell of its own.

#include <cstddef>
#include <vector>

#include "kernel/topology/compressed.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::healing {

// Gives every fan of uses at a vertex after its first its own copy of the
// vertex (the same point, appended), where every edge ending at the vertex
// is used by exactly two faces' loops; a vertex with an edge used once or
// more than twice is left as it is. A fan is a group of edge ends at the
// vertex joined by the consecutive uses of the loops that pass through it;
// the fan holding the edge end met first (in edge order) keeps the vertex.
// Returns the number of vertices added. No stable-id list is extended.
std::size_t split_pinched_vertices(topology::CompressedShell& shell);

// The faces in groups joined by shared edges or vertices, each group in
// face order, the groups in the order of their first face.
[[nodiscard]] std::vector<std::vector<topology::Face>> connected_face_groups(std::span<const topology::Face> faces);

}  // namespace lv::healing
