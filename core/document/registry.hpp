#pragma once
// The open-documents registry: every model open in the running program, of
// whatever kind, under its model id ("m1", "m2", ...), in opening order. The
// front-end commands, the control server, the mesh scheme and background
// regeneration all find models here.
//
// Lock order: the registry's lock first, then a model's own lock. The write
// lock is held only to append or remove entries; lookups release the read
// lock before the caller touches the model they found. Nobody holds the
// registry's lock across file work, kernel work or a wait for another thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/assembly/document.hpp"
#include "core/assembly/regen/regen_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/drawing/history.hpp"
#include "core/part/document.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/model_summary.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::document {

// An imported STEP model: immutable once registered. Its summary carries
// its model id; one KDM1 display mesh per body, in the order of the body
// summaries.
struct ImportedModel {
  part::ModelSummary summary;
  std::vector<part::SharedBytes> meshes;
};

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

// A drawing's source as last read for projection (defined by the drawing
// documents module).
struct DrawingSourceSnapshot;

// An open drawing: its document, revision and saved revision with their
// undo history behind the history's own locks; its file and source model;
// and the source as last read.
struct OpenDrawing {
  OpenDrawing(std::string id, drawing::DrawingDocument document, std::optional<std::uint64_t> saved_revision)
      : model_id(std::move(id)), history(std::move(document), saved_revision) {}
  OpenDrawing(const OpenDrawing&) = delete;
  OpenDrawing& operator=(const OpenDrawing&) = delete;

  const std::string model_id;
  drawing::DrawingHistory history;
  // Fixed before the drawing is registered.
  drawing::SourceKind source_kind = drawing::SourceKind::Part;
  // The file and the source model; guarded by links_mutex, held only for a
  // copy or a store.
  mutable std::mutex links_mutex;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> source_model_id;
  // The snapshot slot: filled by the first successful read of the source,
  // replaced (never emptied) by later ones. Guarded by snapshot_mutex, held
  // only for a copy or a swap.
  mutable std::mutex snapshot_mutex;
  std::shared_ptr<DrawingSourceSnapshot> snapshot;
};

// A state of an assembly that undo or redo can bring back.
struct AssemblyUndoSnapshot {
  assembly::AssemblyDocument document;
  assembly::SharedAssemblyRegenState regen;
};

// Everything of an open assembly that changes with edits.
struct AssemblyState {
  assembly::AssemblyDocument document;
  // The outcome of the last regeneration of `document`; never null for an
  // assembly opened through open_assembly_document.
  assembly::SharedAssemblyRegenState regen;
  std::vector<AssemblyUndoSnapshot> undo_history;  // newest last
  std::vector<AssemblyUndoSnapshot> redo_history;  // newest last
  std::optional<std::filesystem::path> source_path;
  std::uint64_t revision = 1;
  // The revision that matches the saved file; absent for an assembly that
  // starts dirty.
  std::optional<std::uint64_t> saved_revision;
};

inline bool assembly_is_dirty(const AssemblyState& state) {
  return !state.saved_revision || *state.saved_revision != state.revision;
}

struct OpenAssembly {
  OpenAssembly(std::string id, AssemblyState initial) : model_id(std::move(id)), state(std::move(initial)) {}
  OpenAssembly(const OpenAssembly&) = delete;
  OpenAssembly& operator=(const OpenAssembly&) = delete;

  const std::string model_id;
  std::mutex edit_lock;  // held by whoever changes the assembly
  mutable std::shared_mutex state_mutex;
  AssemblyState state;  // guarded by state_mutex
};

// One registry entry; the alternatives follow part::ModelKind.
using OpenDocument = std::variant<ImportedModel, std::shared_ptr<OpenPart>, std::shared_ptr<OpenDrawing>,
                                  std::shared_ptr<OpenAssembly>>;

const std::string& model_id_of(const OpenDocument& entry);
part::ModelKind kind_of(const OpenDocument& entry);

class DocumentRegistry {
 public:
  DocumentRegistry() = default;
  DocumentRegistry(const DocumentRegistry&) = delete;
  DocumentRegistry& operator=(const DocumentRegistry&) = delete;

  // "m" and the counter's value before it was raised: "m1" first. Ids are
  // never given twice in one run, also not after their model was closed.
  std::string next_model_id();

  // Appends an entry whose id came from next_model_id.
  void add(OpenDocument entry);

  // Calls `visit(const OpenDocument&)` on the first entry with exactly this
  // id (same length, same bytes) under the read lock and gives its result;
  // nothing when no entry has the id.
  template <class Visit>
  auto with_entry(std::string_view model_id, Visit&& visit) const
      -> std::optional<std::invoke_result_t<Visit, const OpenDocument&>> {
    const std::shared_lock lock(mutex_);
    for (const OpenDocument& entry : entries_) {
      if (model_id_of(entry) == model_id) return visit(entry);
    }
    return std::nullopt;
  }

  // Calls `visit(const OpenDocument&)` on every entry, in opening order,
  // under one read lock.
  template <class Visit>
  void for_each(Visit&& visit) const {
    const std::shared_lock lock(mutex_);
    for (const OpenDocument& entry : entries_) visit(entry);
  }

  // Removes every entry with this id, keeping the order of the others, and
  // drops them after the write lock is released. Gives how many went.
  std::size_t remove(std::string_view model_id);

 private:
  mutable std::shared_mutex mutex_;
  std::vector<OpenDocument> entries_;  // opening order
  std::atomic<std::uint64_t> next_id_{1};
};

// "no open model with id '{}'".
CommandError unknown_model_error(std::string_view model_id);

// The shared object of an open part, drawing or assembly; a model of
// another kind is a bad request with a hint naming the right commands, an
// unknown id is `not_found`.
std::expected<std::shared_ptr<OpenPart>, CommandError> part_document_by_id(const DocumentRegistry& registry,
                                                                           std::string_view model_id);
std::expected<std::shared_ptr<OpenDrawing>, CommandError> drawing_document_by_id(const DocumentRegistry& registry,
                                                                                 std::string_view model_id);
std::expected<std::shared_ptr<OpenAssembly>, CommandError> assembly_document_by_id(
    const DocumentRegistry& registry, std::string_view model_id);

}  // namespace lv::document
