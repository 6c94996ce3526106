#pragma once
// Edge substitution and seam cuts. While a fillet chain is built, the edges
// of the neighbouring faces change (a seam edge cut where the rolling ball's
// contact curve reaches it keeps only its part beyond the cut). The changes
// are not written into the faces at once: they are recorded in a table keyed
// by the replaced edge's curve cell, and every face rebuilt later takes its
// edges through the table.

#include <expected>
#include <unordered_map>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

struct EdgeSubstitute {
  // The orientation of the replaced edge when the entry was made.
  bool orientation = true;
  FilletEdge edge;
};

// Curve-cell identity of a replaced edge to its substitute. Recording a key
// again replaces the entry. The table belongs to one chain on one thread.
using EdgeSubstitutes = std::unordered_map<EdgeId, EdgeSubstitute>;

// The edge to use in place of `edge`: the edge itself without an entry,
// otherwise the recorded substitute, its orientation flipped when the query
// edge's orientation differs from the recorded one (the vertices stay).
[[nodiscard]] FilletEdge substitute_edge_in_fillet(const EdgeSubstitutes& substitutes, const FilletEdge& edge);

// A new face: every wire's edges through the table, in order; a private copy
// of the surface in a new cell; no id; the old face's orientation.
[[nodiscard]] FilletFace rebuild_face_with_substitutes_in_fillet(const EdgeSubstitutes& substitutes,
                                                                 const FilletFace& face);

// Cuts the seam (through its substitute, if any) at the point nearest the
// contact point x and records the piece that does not end at the seam vertex
// v under the seam's own curve cell. The result is the new vertex at the cut,
// or GeometryFailed with "project contact point onto seam" (x has no nearest
// point) or "cut seam edge at contact point" (the cut falls within 1e-6 of an
// end of the curve's range, or is not found again on the stored curve). A
// failed cut leaves the table as it was; with KN_FILLET_DEBUG set it first
// writes one "debug cut_seam: ..." line to standard error.
[[nodiscard]] std::expected<topology::Vertex, FilletError> cut_seam_at_contact_in_fillet(
    const FilletEdge& seam, const topology::Vertex& v, core::Point3 x, EdgeSubstitutes& substitutes);

}  // namespace lv::fillet
