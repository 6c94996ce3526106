/*
 * Keeps whole documents on the undo and redo stacks, so going back needs no inverse operation.
 * Commits and steps raise the revision, while saves only note which revision was saved; comparing
 * the two gives the dirty flag. A caller takes the edit lock, prepares a new document and passes
 * both to the commit.
 */
#include "core/drawing/history.hpp"

#include <utility>

#include "kernel/core/fault.hpp"

namespace lv::drawing {

// Revisions are compared, not documents: saved at 1, a commit makes 2 and undoing it makes 3,
// which is dirty although the content is back.
bool is_dirty(std::uint64_t revision, const std::optional<std::uint64_t>& saved_revision) {
  return !(saved_revision && *saved_revision == revision);
}

DrawingHistory::DrawingHistory(DrawingDocument document, std::optional<std::uint64_t> saved_revision)
    : document_(std::move(document)), saved_revision_(saved_revision) {}

std::unique_lock<std::mutex> DrawingHistory::lock_edits() { return std::unique_lock(edit_mutex_); }

void DrawingHistory::check_edit_lock(const std::unique_lock<std::mutex>& edit_lock) const {
  if (edit_lock.mutex() != &edit_mutex_ || !edit_lock.owns_lock()) {
    throw core::KernelFault("a drawing change was committed without its edit lock");
  }
}

bool DrawingHistory::commit(const std::unique_lock<std::mutex>& edit_lock, DrawingDocument next) {
  check_edit_lock(edit_lock);
  std::unique_lock write(document_mutex_);
  // Compared before either stack is touched, so a commit without effect keeps the redo entries.
  if (next == document_) return false;
  undo_.push_back(std::move(document_));
  if (undo_.size() > kMaxUndoEntries) undo_.erase(undo_.begin());
  redo_.clear();
  document_ = std::move(next);
  ++revision_;
  return true;
}

std::expected<HistoryStep, std::string> DrawingHistory::step(bool undo) {
  HistoryStep step;
  step.edit_lock = lock_edits();
  {
    std::unique_lock write(document_mutex_);
    // No size limit is needed here: a step moves one entry across, so both stacks together stay
    // within the 100 that commit allows.
    std::vector<DrawingDocument>& from = undo ? undo_ : redo_;
    std::vector<DrawingDocument>& to = undo ? redo_ : undo_;
    if (from.empty()) return std::unexpected(std::string(undo ? "nothing to undo" : "nothing to redo"));
    to.push_back(std::move(document_));
    document_ = std::move(from.back());
    from.pop_back();
    ++revision_;
    step.document = document_;
    step.revision = revision_;
    step.dirty = is_dirty(revision_, saved_revision_);
  }
  return step;
}

std::expected<HistoryStep, std::string> DrawingHistory::undo() { return step(true); }
std::expected<HistoryStep, std::string> DrawingHistory::redo() { return step(false); }

// The revision given may be older than the current one: recording 4 when the drawing is at 5
// leaves it dirty.
void DrawingHistory::record_saved(std::uint64_t revision) {
  std::unique_lock write(document_mutex_);
  saved_revision_ = revision;
}

void DrawingHistory::record_saved_file(std::uint64_t revision, const Source& source, std::string schema) {
  std::unique_lock write(document_mutex_);
  saved_revision_ = revision;
  document_.source = source;
  document_.schema = std::move(schema);
}

HistorySnapshot DrawingHistory::snapshot() const {
  // One lock covers all five values, so they match; separate document() and revision() calls could
  // straddle a commit.
  std::shared_lock read(document_mutex_);
  return HistorySnapshot{document_, revision_, saved_revision_, undo_.size(), redo_.size()};
}

DrawingDocument DrawingHistory::document() const {
  std::shared_lock read(document_mutex_);
  return document_;
}

std::uint64_t DrawingHistory::revision() const {
  std::shared_lock read(document_mutex_);
  return revision_;
}

}  // namespace lv::drawing
