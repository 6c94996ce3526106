#pragma once
// Transformed copies: a solid's shells moved by a 4 x 4 transform with the
// sharing of vertices and edges kept, and a mesh's positions moved in place.

#include <span>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// New shells, shell for shell, face for face, wire for wire and edge for edge
// in the input order, mapped through m (topology::ElementCopy, one scope per
// shell): one new vertex per input vertex and one new edge per input edge
// within a shell, so shared elements stay shared there. Vertices keep their
// stable ids; edges and faces get none. Each cell is read under its own lock.
[[nodiscard]] std::vector<topology::Shell> transform_shells(std::span<const topology::Shell> shells,
                                                            const core::Matrix4& m);

// Moves every (x, y, z) triple of a mesh's positions as a homogeneous point
// (w = 1, divided by the resulting w), in parallel over slices of triples.
void transform_mesh_positions(std::span<float> positions, const core::Matrix4& transform);

}  // namespace lv::adapter
