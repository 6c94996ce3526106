#pragma once
// The shared steps of every change of an open part: taking its edit gate
// (waiting for a background check, cancel-aware), regenerating a document
// so that a cancel or a kernel crash becomes one error, installing a new
// revision, keeping the undo history and the previews bounded; and the two
// edits built from them alone: rebuild and undo/redo.
//
// Lock order: the edit gate, then the part's state lock. Regeneration runs
// with the gate alone, so readers of the part keep seeing the last revision.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/document/summaries.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

inline constexpr std::string_view kCancelledBeforeCommit =
    "the operation was cancelled before it committed; nothing was changed";
inline constexpr std::string_view kBackgroundWaitStage =
    "waiting for the background regeneration of this part (opened from its geometry cache)";
// How long a waiting edit sleeps on the gate before it looks at its cancel
// request again.
inline constexpr std::chrono::milliseconds kEditGateSlice{200};
// Revisions kept for the mesh scheme, undo entries and dry-run previews.
inline constexpr std::size_t kRevisionsKept = 16;
inline constexpr std::size_t kUndoEntriesKept = 100;
inline constexpr std::size_t kPreviewsKept = 2;

// `cancelled` with kCancelledBeforeCommit.
CommandError cancelled_before_commit();
// The "id" text of an element of an operation batch, when it is an object
// that has one: the id a refusal of that operation names.
std::optional<std::string> op_element_id(const json::JsonValue& element);
// `unsupported` "kernel '{}' does not support parametric modeling".
CommandError no_modeler_error(const interface::Kernel& kernel);

using EditGate = std::unique_lock<std::timed_mutex>;

// The part's edit gate, held until the returned lock is dropped. While a
// background check holds it, the stage of the thread's operation says so;
// the wait looks at the operation's cancel request every 200 ms and gives
// up with `cancelled` when it is set.
std::expected<EditGate, CommandError> wait_for_background_regen(OpenPart& part);

// Runs a regeneration and turns its end into a result: a set cancel request
// of the thread's operation (whatever the run gave) or the cancellation
// marker is `cancelled` kCancelledBeforeCommit; another unwinding is `panic`
// "kernel crashed during regeneration: {}" with its text ("unknown panic"
// when it has none); feature failures stay in the outcome.
std::expected<part::RegenOutcome, CommandError> contain_regeneration(const std::function<part::RegenOutcome()>& run);

// contain_regeneration of regen_part_threaded.
std::expected<part::RegenOutcome, CommandError> regen_with_cancel(const interface::Modeler& modeler,
                                                                  const part::PartDocument& document,
                                                                  std::span<const part::SharedRegenCache> caches,
                                                                  const part::RegenEnv& env);

// The reuse list of a regeneration: the current outcome's feature results
// first, then those of `further` in order (absent ones left out).
std::vector<part::SharedRegenCache> reuse_sources(const part::SharedRegenOutcome& current,
                                                  std::span<const part::SharedRegenOutcome> further);

// Feature id -> index of the last operation of the batch that touched it.
using TouchedIds = std::map<std::string, std::uint64_t, std::less<>>;

// `bad_request` "feature '{}': {}" with hint "nothing was applied; give an
// existing STEP file (absolute path)", the feature id and its op index.
CommandError import_source_error(std::string_view feature_id, const TouchedIds& touched, std::string_view detail);
// import_source_error with the detail "cannot read {path}: {cause}".
CommandError unreadable_import_error(std::string_view feature_id, const TouchedIds& touched, std::string_view path,
                                     std::string_view cause);

// What a regeneration of the part needs besides the document. The embedded
// files are a copy owned here; `env.import.embedded` points into it, so the
// value must stay where it is while `env` is used.
struct PartRegenInputs {
  PartRegenInputs() = default;
  PartRegenInputs(const PartRegenInputs&) = delete;
  PartRegenInputs& operator=(const PartRegenInputs&) = delete;
  part::EmbeddedFiles embedded;
  part::RegenEnv env;
};
// Fills `inputs` from the part's state (the caller holds its state lock):
// the folder of its source path, a copy of its embedded files, and the given
// import cache.
void fill_regen_inputs(PartRegenInputs& inputs, const PartState& state,
                       std::shared_ptr<part::ImportCache> import_cache);

// Makes a document and its outcome the part's next revision: revision + 1,
// (revision, outcome) joins the revision list, which keeps the newest 16.
// The caller holds the state lock for writing.
void commit_part_revision(PartState& state, part::PartDocument document, part::SharedRegenOutcome outcome);

// Appends a preview's outcome under its number.
void push_preview(std::deque<NumberedOutcome>& previews, std::uint64_t number, part::SharedRegenOutcome outcome);
// The oldest undo entry, removed; the history must not be empty.
PartUndoSnapshot remove_oldest_undo_entry(std::vector<PartUndoSnapshot>& history);

// The snapshot of an outcome at a revision (empty outcome when absent).
part::PartStateSnapshot refresh_part_state(std::string_view model_id, std::uint64_t revision,
                                           const part::SharedRegenOutcome& outcome);

// Regenerates the part's current document again and installs it as a new
// revision, without an undo entry. `force` recomputes every feature and
// import; otherwise unchanged features come from the current results.
std::expected<PartStateReply, CommandError> run_part_command(LumovessaState& state, std::string_view model_id,
                                                             bool force);

// Undo (true) or redo (false) of a part: the newest entry of the chosen
// history becomes current as a new revision, the current state moves to the
// other history; nothing is regenerated. `bad_request` "nothing to undo" or
// "nothing to redo" when the history is empty.
std::expected<PartStateReply, CommandError> undo_redo_part(const DocumentRegistry& registry,
                                                           std::string_view model_id, bool undo);

}  // namespace lv::document
