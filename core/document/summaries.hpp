#pragma once
// What the page and AI clients read of the open models: the summary of any
// model, and the state snapshot of a part with a copy of its document. Both
// are built on demand from the registry and never stored (an imported
// model's summary is its content). Every number comes from the stored
// outcome, import or drawing: nothing is recomputed.

#include <expected>
#include <string_view>
#include <vector>

#include "core/document/registry.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/regen/model_summary.hpp"
#include "core/part/regen/part_state.hpp"

namespace lv::document {

struct PartState;
struct AssemblyState;

inline constexpr std::string_view kNoBodiesWarning = "model has no bodies (nothing to show, measure or export)";

// The summary of a part at its current revision. The caller holds the
// part's state lock (for reading at least).
part::ModelSummary part_summary(std::string_view model_id, const PartState& state);

// The summary of a drawing: no bodies, a box of zeros until its source
// geometry is read, load time 0. Takes the drawing's own locks.
part::ModelSummary document_summary(const OpenDrawing& drawing);

// The summary of an assembly from its state. The caller holds the
// assembly's state lock.
part::ModelSummary assembly_summary(std::string_view model_id, const AssemblyState& state);

// The summary of one entry by kind, taking the model's own read lock.
part::ModelSummary entry_summary(const OpenDocument& entry);

// The summary of the model with this id, built under the registry's read
// lock; `not_found` "no open model with id '{}'".
std::expected<part::ModelSummary, CommandError> model_by_id(const DocumentRegistry& registry,
                                                           std::string_view model_id);

// One summary per open model, in opening order, all under one read lock.
std::vector<part::ModelSummary> list_model_summaries(const DocumentRegistry& registry);

// A part's document and the snapshot of its current state.
struct PartStateReply {
  part::PartDocument document;
  part::PartStateSnapshot report;
};

// Finds the part (the failures of part_document_by_id), then copies its
// document and builds its snapshot under the part's read lock alone.
std::expected<PartStateReply, CommandError> part_state_by_id(const DocumentRegistry& registry,
                                                             std::string_view model_id);

}  // namespace lv::document
