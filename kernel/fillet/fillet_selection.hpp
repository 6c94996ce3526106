#pragma once
// The selection checks of the fillet engine and the grouping of the selected
// edges into runs along face boundaries. Nothing here changes the shell.

#include <expected>
#include <span>
#include <vector>

#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

// Two edges run on smoothly through a vertex when their
// unit tangents there, each pointing into its own edge, have a dot product
// below this.
inline constexpr double kSmoothContinuationDot = -0.999999;

// The checks in order, the first failure the result: every entry an edge of
// two faces (EdgeNotFound, NonManifoldEdge with the face count); fewer than
// three distinct selected edges at every vertex (VertexBlendUnsupported); a
// per-edge list as long as the selection (RadiusCountMismatch); and every
// edge long enough for its radius at its free ends and bends (EdgeTooShort
// of the entry with the smallest ratio of largest allowed radius to radius,
// the earlier on a tie).
[[nodiscard]] std::expected<void, FilletError> check_fillet_selection(const FilletShell& shell,
                                                                      std::span<const EdgeId> selection,
                                                                      const FilletOptions& options);

// The chains: candidate runs of consecutive selected edges along every wire of
// every face (a closed wire's run may pass from its last edge to its first),
// longest first and then by face (stable), each edge claimed by the first
// candidate that holds it; the surviving stretches again longest first, then
// by face.
[[nodiscard]] std::vector<EdgeRun> group_edge_runs(const FilletShell& shell, std::span<const EdgeId> selection);

// The runs joined where one run's end meets another's start tangentially at
// a vertex where no other selected edge ends and the two edges there share
// no face: a tangent chain whose faces change on both sides at once has no
// face along all of it, so its face runs are pieces. A run may be taken from its other side (edges reversed,
// each along its other face) to join. Joined runs list their faces per edge
// and take the place of their first piece; other runs stay as they are.
[[nodiscard]] std::vector<EdgeRun> join_runs_across_seams(const FilletShell& shell, std::span<const EdgeRun> runs,
                                                          std::span<const EdgeId> selection);

}  // namespace lv::fillet
