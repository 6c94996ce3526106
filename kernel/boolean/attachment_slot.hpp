#pragma once
// After the ends of a new intersection edge share vertices with a face's
// loops, the splice must know after which loop edge the new edge (or its
// inverse) goes. Where several loop edges start at the vertex, the right one
// bounds the angular sector of the face into which the new edge leaves the
// vertex: angles are compared about the surface normal there, in the
// geometric store.

#include <optional>

#include "kernel/boolean/loops_store.hpp"
#include "kernel/boolean/splice.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::boolean {

// The chord from an edge's start (at_end false) or end (at_end true), in
// the edge's direction of use, over one thousandth of its curve's parameter
// range into the edge; none when it has zero length. A kernel curve with an
// open range is the internal fault "Parameter range is unbounded.".
[[nodiscard]] std::optional<core::Vector3> edge_end_direction(const topology::SharedCell<BooleanCurve>& curve,
                                                              bool orientation, bool at_end);

// The loop edge starting at v after which e leaves v: among the corners at v
// (each an outgoing loop edge with the loop's previous edge), the first in
// scan order whose counter-clockwise opening about the surface normal,
// from the outgoing to the incoming edge, strictly contains e's direction;
// where none does, the corner whose opening e's direction misses by the
// least angle (the first of equals), as where e runs along a corner's edge.
// None when fewer than two loop edges start at v (then nothing else is
// evaluated), when v cannot be placed on the surface, or when a direction
// is degenerate; the splice then takes the first edge starting at v.
[[nodiscard]] std::optional<AttachmentSlot> find_attachment_slot(const GeometricFaceLoops& loops,
                                                                 const geometry::Surface& surface,
                                                                 const GeometricEdge& e, const Vertex& v,
                                                                 bool at_end);

// find_attachment_slot's answer with, from the same walk of the loops, the
// first loop edge starting at v (what the splice takes without a slot).
struct AttachmentChoice {
  std::optional<AttachmentSlot> slot;
  std::optional<AttachmentSlot> first;
};
[[nodiscard]] AttachmentChoice choose_attachment_slot(const GeometricFaceLoops& loops,
                                                      const geometry::Surface& surface, const GeometricEdge& e,
                                                      const Vertex& v, bool at_end);

}  // namespace lv::boolean
