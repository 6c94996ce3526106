#pragma once
// The chain construction: a whole chain of connected edges rounded as one
// blend. Every edge gets its section; tangent neighbours are stitched (and
// snapped onto their seam when their adjacent faces differ), angled ones
// mitred, open ends run into the faces there. Then the shared face and the
// adjacent faces are cut back to the contact curves, every face of the shell
// is rewritten (a new copy of its surface, id 0), end faces receive their end
// edges, a flat face's rewritten wires are checked against its others, and
// one fillet face per chain edge is appended.

#include <expected>

#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/chain_records.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/fillet/flat_wires.hpp"

namespace lv::fillet {

// Cosine tolerances of tangent junctions: strict, and the retry's looser one.
inline constexpr double kTangentCosine = 0.999999;
inline constexpr double kLooseTangentCosine = 0.99995;

// Rounds the chain; `closed` when its last edge ends where its first starts;
// junctions whose cosine exceeds `cosine_tolerance` are smooth. Errors:
// "neighbor edge on ..." at an open end, FilletSurfaceFailed when the chain
// has no parameters or an edge no section, the seam lookups' and snaps'
// errors, a junction's error, GeometryFailed "insert end curve", and
// GeometryFailed "the size is too large for a neighbouring edge" where a
// flat face's rewritten wire (a hole's rim given its contact circle) would
// touch, cross, take in or leave another wire of the face. `boxes` (when
// given) keeps the boxes of the wires that check reads, `faces` (when given)
// the run's index of the faces holding each edge, which finds the faces to
// rewrite. The shell is changed only on success.
[[nodiscard]] std::expected<void, FilletError> fillet_chain(FilletShell& shell, const FilletChain& chain, bool closed,
                                                            double cosine_tolerance, WireBoxes* boxes = nullptr,
                                                            EdgeFaceIndex* faces = nullptr);

}  // namespace lv::fillet
