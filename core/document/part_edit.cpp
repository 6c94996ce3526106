/*
 * Edits of an open part run in two phases: a slow regeneration under the edit gate alone, then a
 * short commit under the exclusive state lock. A rebuild copies the document, outcome and revision
 * out under a shared lock, regenerates from the copies, and installs the result only if the
 * revision has not moved. Undo and redo take the same gate but restore stored outcomes instead of
 * calling the kernel. Both end in the same commit step, so the revision number only grows.
 */
#include "core/document/part_edit.hpp"

#include <fmt/format.h>

#include <shared_mutex>
#include <utility>

#include "core/operations/operation_context.hpp"
#include "core/part/regen/regen_driver.hpp"

namespace lv::document {

CommandError cancelled_before_commit() {
  return command_error(ErrorKind::Cancelled, std::string(kCancelledBeforeCommit));
}

// A non-object, a missing id and an id that is not text give an absent result, so a malformed
// element never fails here.
std::optional<std::string> op_element_id(const json::JsonValue& element) {
  if (const json::JsonObject* o = element.as_object()) {
    if (const json::JsonValue* id = o->find("id")) {
      if (const std::string* text = id->as_string()) return *text;
    }
  }
  return std::nullopt;
}

CommandError no_modeler_error(const interface::Kernel& kernel) {
  return command_error(ErrorKind::Unsupported,
                       fmt::format("kernel '{}' does not support parametric modeling", kernel.kernel_name()));
}

// A free gate is taken at once without looking at the cancel request; only an edit that has to
// wait checks it, once per slice. The returned lock owns the gate, so the caller must keep it
// until its commit is done.
std::expected<EditGate, CommandError> wait_for_background_regen(OpenPart& part) {
  EditGate gate(part.edit_gate, std::try_to_lock);
  if (gate.owns_lock()) return gate;
  for (;;) {
    bool background = false;
    {
      // The id is copied out under its own small mutex, so polling never touches the state lock.
      // The gate may also be held by another edit, in which case no id is set and no waiting stage
      // is reported.
      const std::lock_guard lock(part.background_mutex);
      background = part.background_operation_id.has_value();
    }
    if (background) operations::report_stage(std::string(kBackgroundWaitStage));
    if (gate.try_lock()) return gate;
    if (gate.try_lock_for(kEditGateSlice)) return gate;
    if (operations::operation_cancel_requested()) return std::unexpected(cancelled_before_commit());
  }
}

// The exception is stored rather than handled in the catch block, so that the cancel request is
// looked at first on every way out. A run that finished normally is therefore still dropped when a
// cancel arrived meanwhile.
std::expected<part::RegenOutcome, CommandError> contain_regeneration(
    const std::function<part::RegenOutcome()>& run) {
  std::optional<part::RegenOutcome> outcome;
  std::exception_ptr caught;
  try {
    outcome = run();
  } catch (...) {
    caught = std::current_exception();
  }
  // A cancel request wins over whatever the run gave.
  if (operations::operation_cancel_requested()) return std::unexpected(cancelled_before_commit());
  if (outcome) return std::move(*outcome);
  // Reached only when the run threw, so the stored exception is never null here. The cancellation
  // marker can arrive without a set request, hence the second cancel test.
  const operations::CaughtUnwinding how = operations::classify_unwinding(caught);
  if (how.cancelled) return std::unexpected(cancelled_before_commit());
  return std::unexpected(
      command_error(ErrorKind::Panic, fmt::format("kernel crashed during regeneration: {}", how.crash_text)));
}

std::expected<part::RegenOutcome, CommandError> regen_with_cancel(const interface::Modeler& modeler,
                                                                  const part::PartDocument& document,
                                                                  std::span<const part::SharedRegenCache> caches,
                                                                  const part::RegenEnv& env) {
  return contain_regeneration([&] { return part::regen_part_threaded(modeler, document, caches, env); });
}

// An outcome without feature results contributes nothing, so the list may be empty, which leaves
// the regeneration nothing to reuse.
std::vector<part::SharedRegenCache> reuse_sources(const part::SharedRegenOutcome& current,
                                                  std::span<const part::SharedRegenOutcome> further) {
  std::vector<part::SharedRegenCache> caches;
  if (current && current->cache) caches.push_back(current->cache);
  for (const part::SharedRegenOutcome& outcome : further) {
    if (outcome && outcome->cache) caches.push_back(outcome->cache);
  }
  return caches;
}

CommandError import_source_error(std::string_view feature_id, const TouchedIds& touched, std::string_view detail) {
  CommandError error = bad_request(fmt::format("feature '{}': {}", feature_id, detail),
                                   "nothing was applied; give an existing STEP file (absolute path)");
  error.feature_id = std::string(feature_id);
  // The map's transparent comparison allows the lookup by string view. A feature the batch did not
  // touch leaves the operation index unset.
  if (const auto it = touched.find(feature_id); it != touched.end()) error.op_index = it->second;
  return error;
}

CommandError unreadable_import_error(std::string_view feature_id, const TouchedIds& touched, std::string_view path,
                                     std::string_view cause) {
  return import_source_error(feature_id, touched, fmt::format("cannot read {}: {}", path, cause));
}

void fill_regen_inputs(PartRegenInputs& inputs, const PartState& state,
                       std::shared_ptr<part::ImportCache> import_cache) {
  inputs.embedded = state.embedded;
  inputs.env.import.folder.reset();
  if (state.source_path) inputs.env.import.folder = state.source_path->parent_path();
  // Points at the copy made above, not at the part's state, so the regeneration can read the
  // embedded files after the state lock is released.
  inputs.env.import.embedded = &inputs.embedded;
  inputs.env.import_cache = std::move(import_cache);
}

void commit_part_revision(PartState& state, part::PartDocument document, part::SharedRegenOutcome outcome) {
  state.revision += 1;
  // The outcome is shared with the list here and moved into the state below, so both refer to one
  // object. With revisions 1 to 16 kept, committing 17 makes seventeen entries and drops revision
  // 1.
  state.revisions.push_back({state.revision, outcome});
  while (state.revisions.size() > kRevisionsKept) state.revisions.pop_front();
  state.document = std::move(document);
  state.outcome = std::move(outcome);
}

void push_preview(std::deque<NumberedOutcome>& previews, std::uint64_t number, part::SharedRegenOutcome outcome) {
  previews.push_back({number, std::move(outcome)});
}

PartUndoSnapshot remove_oldest_undo_entry(std::vector<PartUndoSnapshot>& history) {
  // The bounds-checked access throws on an empty history instead of reading past it. The erase
  // then shifts the remaining entries down, keeping newest last.
  PartUndoSnapshot oldest = std::move(history.at(0));
  history.erase(history.begin());
  return oldest;
}

part::PartStateSnapshot refresh_part_state(std::string_view model_id, std::uint64_t revision,
                                           const part::SharedRegenOutcome& outcome) {
  static const part::RegenOutcome kNoOutcome{};
  return part::part_state_snapshot(model_id, revision, outcome ? *outcome : kNoOutcome);
}

std::expected<PartStateReply, CommandError> run_part_command(LumovessaState& state, std::string_view model_id,
                                                             bool force) {
  if (!state.kernel->offers_modeler()) return std::unexpected(no_modeler_error(*state.kernel));
  const interface::Modeler& modeler = state.kernel->modeler();
  auto part = part_document_by_id(state.registry, model_id);
  if (!part) return std::unexpected(std::move(part.error()));
  OpenPart& open = **part;
  auto gate = wait_for_background_regen(open);
  if (!gate) return std::unexpected(std::move(gate.error()));

  part::PartDocument document;
  part::SharedRegenOutcome current;
  std::uint64_t revision = 0;
  PartRegenInputs inputs;
  {
    // Document, outcome and revision are copied under one lock so that they belong together. The
    // lock ends with the block, before the slow regeneration starts.
    const std::shared_lock lock(open.state_mutex);
    document = open.state.document;
    current = open.state.outcome;
    revision = open.state.revision;
    // A forced rebuild gets a fresh, empty import cache, so imports are read again, while the
    // shared cache stays untouched for other parts.
    fill_regen_inputs(inputs, open.state, force ? std::make_shared<part::ImportCache>() : state.import_cache);
  }
  std::vector<part::SharedRegenCache> caches;
  if (!force) caches = reuse_sources(current, {});
  auto outcome = regen_with_cancel(modeler, document, caches, inputs.env);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  auto shared = std::make_shared<const part::RegenOutcome>(std::move(*outcome));

  const std::unique_lock lock(open.state_mutex);
  // Checked again under the exclusive lock, since a cancel may arrive after the regeneration last
  // looked. A moved revision means the result was computed from an outdated document, so it is
  // dropped.
  if (operations::operation_cancel_requested() || open.state.revision != revision) {
    return std::unexpected(cancelled_before_commit());
  }
  // The document is copied into the state because the reply below takes the local one.
  commit_part_revision(open.state, document, shared);
  return PartStateReply{std::move(document), refresh_part_state(open.model_id, open.state.revision, shared)};
}

std::expected<PartStateReply, CommandError> undo_redo_part(const DocumentRegistry& registry,
                                                           std::string_view model_id, bool undo) {
  auto part = part_document_by_id(registry, model_id);
  if (!part) return std::unexpected(std::move(part.error()));
  OpenPart& open = **part;
  auto gate = wait_for_background_regen(open);
  if (!gate) return std::unexpected(std::move(gate.error()));

  const std::unique_lock lock(open.state_mutex);
  PartState& s = open.state;
  // One body serves both directions: undo takes from the undo history and pushes to the redo
  // history, redo the reverse.
  std::vector<PartUndoSnapshot>& from = undo ? s.undo_history : s.redo_history;
  std::vector<PartUndoSnapshot>& to = undo ? s.redo_history : s.undo_history;
  if (from.empty()) return std::unexpected(bad_request(undo ? "nothing to undo" : "nothing to redo"));
  PartUndoSnapshot restored = std::move(from.back());
  from.pop_back();
  // The current state must be saved before the commit overwrites it. Undoing at revision 5 gives
  // revision 6, not 4, and the saved revision is left alone, so the part then counts as unsaved.
  to.push_back({s.document, s.outcome});
  // The stored results come back as they were: no kernel work.
  commit_part_revision(s, restored.document, restored.outcome);
  return PartStateReply{std::move(restored.document), refresh_part_state(open.model_id, s.revision, s.outcome)};
}

}  // namespace lv::document
