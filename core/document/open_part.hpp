#pragma once
// An open part as the registry holds it: its changing state (document,
// regeneration outcome, undo and redo, revisions) and the shared object
// behind its model id. Lock order and lifetime: see registry.hpp.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::document {

// A state of a part that undo or redo can bring back.
struct PartUndoSnapshot {
  part::PartDocument document;
  part::SharedRegenOutcome outcome;
};

// A regeneration result kept under its revision or preview number.
struct NumberedOutcome {
  std::uint64_t number = 0;
  part::SharedRegenOutcome outcome;
};

// Everything of an open part that changes with edits.
struct PartState {
  // The revision that matches the saved file: 1 for a part read from its
  // file and for a new part; absent for a part that starts dirty.
  std::optional<std::uint64_t> saved_revision;
  part::PartDocument document;
  part::SharedRegenOutcome outcome;  // of regenerating `document`
  std::vector<PartUndoSnapshot> undo_history;  // newest last
  std::vector<PartUndoSnapshot> redo_history;  // newest last
  // (revision, outcome): starts with (1, the opening outcome); the mesh
  // scheme serves "mesh/{id}/r{revision}/{body}" from it.
  std::deque<NumberedOutcome> revisions;
  std::deque<NumberedOutcome> previews;  // dry-run results
  std::optional<std::filesystem::path> source_path;  // read from or last saved to
  std::optional<std::filesystem::path> origin_folder;  // of the STEP file a converted part came from
  std::optional<part::GeometryCacheEntry> geometry_cache;  // the cache the part was opened with
  part::EmbeddedFiles embedded;
  std::uint64_t revision = 1;
  std::uint64_t preview_counter = 0;
};

// Unsaved changes: no saved revision, or one other than the revision.
inline bool part_is_dirty(const PartState& state) {
  return !state.saved_revision || *state.saved_revision != state.revision;
}

// The outcome of the current document (an empty one when the state holds
// none).
const part::RegenOutcome& current_outcome(const PartState& state);

// A fresh state: revision 1 whose revision list holds the opening outcome.
PartState new_part_state(part::PartDocument document, part::SharedRegenOutcome outcome,
                         std::optional<std::uint64_t> saved_revision);

// The shared object of an open part. The registry, running jobs and the
// background regeneration may each hold it; closing drops only the
// registry's reference.
struct OpenPart {
  OpenPart(std::string id, PartState initial) : model_id(std::move(id)), state(std::move(initial)) {}
  OpenPart(const OpenPart&) = delete;
  OpenPart& operator=(const OpenPart&) = delete;

  const std::string model_id;
  mutable std::shared_mutex state_mutex;
  PartState state;  // guarded by state_mutex
  // The operation id of the background regeneration of a part opened from
  // its geometry cache; absent otherwise. Guarded by background_mutex, which
  // nobody holds for longer than a copy.
  mutable std::mutex background_mutex;
  std::optional<std::string> background_operation_id;
  // The edit gate: held by the background regeneration for as long as it
  // runs and by every edit of the part, so that an edit waits for the check
  // and two edits never race to the revision. Separate from the state lock;
  // timed, so that a waiting edit can look at its cancel request.
  std::timed_mutex edit_gate;
};

}  // namespace lv::document
