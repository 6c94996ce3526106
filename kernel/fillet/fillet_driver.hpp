#pragma once
// The entry of the fillet engine: rounds (or bevels, by the options' profile)
// the selected edges of a shell in place. The selection is checked and sorted
// into chains; a chain of one edge is rounded on its own, a longer chain as a
// whole, falling back to its edges one by one when the whole fails in an
// expected way. Every fillet rebuilds faces and edges, so each chain's edges
// are found again in the current shell before it is rounded (by their curves,
// snapshotted before the first chain), and a chain whose fallback fails is
// undone from a copy of the face list.

#include <cstddef>
#include <expected>
#include <span>
#include <unordered_map>

#include "kernel/fillet/edge_services.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

// Rounds the selection (edge identities of this shell, in the caller's order).
// The selection checks' errors leave the shell unchanged. Success means every
// chain was tried: a chain that could not be resolved or rounded edge by edge
// is skipped or undone (with KN_FILLET_DEBUG, a "debug fillet chain ..." line
// says so). Any other error of a chain ends the call, the shell holding the
// chains rounded before it. A set cancel token unwinds at the start of every
// chain and before each of its edges is resolved. The surfaces' presearch
// grids are kept for the call.
[[nodiscard]] std::expected<void, FilletError> fillet_edges(FilletShell& shell, std::span<const EdgeId> selection,
                                                            const FilletOptions& options);

// Each selected edge's position in the selection; an edge listed twice keeps
// its last position.
[[nodiscard]] std::unordered_map<EdgeId, std::size_t> edge_positions(std::span<const EdgeId> selection);

// Each selected edge's curve in the edge's direction, as the first face
// holding it walks it; EdgeNotFound for an edge no face holds.
[[nodiscard]] std::expected<std::unordered_map<EdgeId, FilletCurve>, FilletError> edge_curve_snapshots(
    const FilletShell& shell, std::span<const EdgeId> selection);

// An edge of the current shell that an earlier fillet made out of the edge
// whose curve is the snapshot: not excluded, both ends within 1e-6 of the
// snapshot's samples, the longest (8-chord polyline) of such edges, the one
// met later among equals.
[[nodiscard]] std::optional<FilletEdge> match_edge_by_curve(const FilletShell& shell, const FilletCurve& snapshot,
                                                            const EdgeSet& excluded);

}  // namespace lv::fillet
