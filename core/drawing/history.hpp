#pragma once
// The edit history of an open drawing: the current document with its undo
// and redo stacks of whole earlier documents, the revision and the revision
// last saved, behind the drawing's two locks. Every change holds the edit
// lock from start to end (transactions, undo, redo), and takes the document
// lock for writing only while the document, the revision and the stacks
// change; readers take the document lock for reading. Lock order: the edit
// lock first.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/drawing/document.hpp"

namespace lv::drawing {

// The undo stack keeps this many entries; a commit beyond drops the oldest.
inline constexpr std::size_t kMaxUndoEntries = 100;

// Unsaved changes: no saved revision, or one other than the revision.
bool is_dirty(std::uint64_t revision, const std::optional<std::uint64_t>& saved_revision);

// The drawing's state at one moment, as readers copy it.
struct HistorySnapshot {
  DrawingDocument document{};
  std::uint64_t revision = 1;
  std::optional<std::uint64_t> saved_revision{};
  std::size_t undo_entries = 0;
  std::size_t redo_entries = 0;
};

// An undo or redo that has happened: the restored document (a copy), its
// revision and dirty flag, and the edit lock, still held so that the
// caller's regeneration of the views runs before the next change starts.
// Releasing it (or destroying the step) ends the change.
struct HistoryStep {
  std::unique_lock<std::mutex> edit_lock;
  DrawingDocument document{};
  std::uint64_t revision = 0;
  bool dirty = true;
};

class DrawingHistory {
 public:
  // Revision 1, both stacks empty. `saved_revision` is 1 for a drawing read
  // from its file, nothing for a new drawing or a recovered snapshot.
  explicit DrawingHistory(DrawingDocument document, std::optional<std::uint64_t> saved_revision = std::nullopt);
  DrawingHistory(const DrawingHistory&) = delete;
  DrawingHistory& operator=(const DrawingHistory&) = delete;

  // Takes the edit lock (waiting for a change of this drawing that runs).
  std::unique_lock<std::mutex> lock_edits();

  // Commits the result of a transaction, under the caller's edit lock: a
  // document equal to the current one changes nothing (false); any other
  // pushes the current document onto the undo stack (dropping the oldest
  // beyond 100), empties the redo stack, makes `next` current and raises the
  // revision. Holding no edit lock of this drawing is a programming fault.
  bool commit(const std::unique_lock<std::mutex>& edit_lock, DrawingDocument next);

  // Takes the edit lock, then the document lock: moves one document from the
  // undo stack to the current place (the current one onto the redo stack),
  // raises the revision and gives the step with the edit lock still held.
  // "nothing to undo" / "nothing to redo" with both locks released when the
  // stack is empty.
  std::expected<HistoryStep, std::string> undo();
  std::expected<HistoryStep, std::string> redo();

  // Records a successful save of the given revision (the history stays).
  void record_saved(std::uint64_t revision);
  // Records a save that also rewrote the document's source reference and
  // schema for the file's place: both go into the current document.
  void record_saved_file(std::uint64_t revision, const Source& source, std::string schema);

  HistorySnapshot snapshot() const;
  DrawingDocument document() const;
  std::uint64_t revision() const;

 private:
  std::expected<HistoryStep, std::string> step(bool undo);
  void check_edit_lock(const std::unique_lock<std::mutex>& edit_lock) const;

  std::mutex edit_mutex_;
  mutable std::shared_mutex document_mutex_;
  // Guarded by document_mutex_ (written only with edit_mutex_ held too).
  DrawingDocument document_;
  std::vector<DrawingDocument> undo_;  // oldest first
  std::vector<DrawingDocument> redo_;  // oldest first
  std::uint64_t revision_ = 1;
  std::optional<std::uint64_t> saved_revision_;
};

}  // namespace lv::drawing
