#pragma once
// Faces without edges on a torus, cut before a Boolean. Such a face is the
// whole torus, and a curve the Boolean cuts into it may go round the tube or
// the ring: no loop the face division can close bounds a piece of it. The
// face is replaced by sixteen faces over the quarters of its two turns,
// bounded by quarter arcs of its parameter circles, as a revolved ring is
// made, and the Boolean divides those.

#include <optional>
#include <span>

#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Quarters of each turn of a torus face without edges.
inline constexpr int kTorusQuarters = 4;

// Nothing when no face of the shells is a face without edges on a torus;
// otherwise the shells as a new solid with each such face replaced by its
// sixteen quarter faces (new vertices and edges, the surface and the face's
// orientation kept, every other face as it was). Nothing as well when the
// quarters cannot be made (an arc through three points that do not span
// one) or the shells do not close with them.
[[nodiscard]] std::optional<topology::Solid> split_edgeless_tori(std::span<const topology::Shell> shells);

}  // namespace lv::boolean
