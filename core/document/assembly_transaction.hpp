#pragma once
// The assembly transaction: a batch of assembly operations applied in order
// to a copy of an open assembly, checked, regenerated and then committed as
// the next revision with one undo step, kept as a preview (dry run), or
// dropped with the operation and component or mate to blame.
//
// The assembly's edit lock is held from the start until the call returns,
// so that transactions, undo and redo of one assembly run one at a time;
// the wait for it does not look at the cancel request, but a cancelled
// transaction commits nothing.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/component.hpp"
#include "core/assembly/regen/assembly_report.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/replies.hpp"
#include "core/document/values/command_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

inline constexpr std::size_t kAssemblyUndoEntriesKept = 100;

struct AssemblyTransactionResult {
  assembly::AssemblyDocument document;  // the working copy (for a commit: the new current document)
  assembly::AssemblyReport report;
  std::vector<OpError> op_errors;       // skipped operations; empty under strict
  std::uint64_t applied = 0;
  bool committed = false;
  bool dry_run = false;
};

// Runs the batch on the open assembly `model_id`. With `strict`, the first
// failing operation, and a component that fails to load or a mate that
// conflicts or fails where it did not before, fail the whole batch; without
// it a failing operation is skipped and listed. A batch that leaves the
// document as it was neither regenerates nor commits, unless it rebuilds.
std::expected<AssemblyTransactionResult, CommandError> apply_assembly_transaction(LumovessaState& state,
                                                                                  std::string_view model_id,
                                                                                  std::vector<json::JsonValue> ops,
                                                                                  bool dry_run, bool strict);

// The storable source of an open model named by a `model` source: a saved,
// unchanged part by its path, any other part embedded; an imported STEP
// model by its file; a saved, unchanged assembly by its path.
std::expected<assembly::ComponentSource, std::string> resolve_model_source(const DocumentRegistry& registry,
                                                                           std::string_view model_id);

// {document, report, applied, committed, dryRun, opErrors}.
std::string assembly_transaction_reply(const AssemblyTransactionResult& result);

}  // namespace lv::document
