#pragma once
// The box of the vertices of faces' edges: a cheap measure of a body's
// extent (it sees no bulge of a curved face between its edges).

#include <span>

#include "kernel/api/bounding_box.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::topology {

// Grows `box` by every end of every edge of the faces' wires; a coordinate
// that is NaN never moves it.
void add_vertex_box(std::span<const Face> faces, api::BoundingBox& box);

// The box of the vertices of the faces' edges; empty without a vertex.
[[nodiscard]] api::BoundingBox vertex_box(std::span<const Face> faces);

}  // namespace lv::topology
