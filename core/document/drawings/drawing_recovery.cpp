/*
 * Produces the recovery text of an open drawing and opens such text again.
 * collect_drawing_recovery works on a copy of the document and points its source at a file if the
 * source model has one; otherwise it hands the model's id back beside the text.
 * reopen_drawing_snapshot takes that id, or the id of a model opened in its place, as an override
 * of the reference in the text. Both the drawing's history and its links are read as copies, so
 * the open drawing itself is not changed.
 */
#include "core/document/drawings/drawing_recovery.hpp"

#include <filesystem>

#include "core/document/drawings/drawing_open.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/drawings/source_snapshot.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/summaries.hpp"
#include "core/drawing/document.hpp"
#include "core/drawing/history.hpp"

namespace lv::document {
namespace {

// The file of the open model `id` and the kind it is drawn as; none when it
// is not open or has no file.
std::optional<std::pair<std::string, drawing::SourceKind>> open_source_file(const LumovessaState& state,
                                                                           const std::string& id) {
  const auto kind = state.registry.with_entry(id, [](const OpenDocument& entry) { return kind_of(entry); });
  if (!kind) return std::nullopt;
  switch (*kind) {
    case part::ModelKind::Part: {
      // The part is looked up anew after its kind was read, so the look-up can fail even though
      // the kind was found.
      auto part = part_document_by_id(state.registry, id);
      if (!part) return std::nullopt;
      const std::shared_lock lock((*part)->state_mutex);
      if (!(*part)->state.source_path) return std::nullopt;
      // The path is copied into the result while the shared lock is still held, since locals are
      // released after the return value is built.
      return std::pair{(*part)->state.source_path->string(), drawing::SourceKind::Part};
    }
    case part::ModelKind::Assembly: {
      auto path = open_assembly_path(state, id);
      if (!path) return std::nullopt;
      return std::pair{std::move(*path), drawing::SourceKind::Assembly};
    }
    case part::ModelKind::Imported: {
      auto summary = model_by_id(state.registry, id);
      if (!summary || summary->source_path.empty()) return std::nullopt;
      return std::pair{summary->source_path, drawing::SourceKind::Step};
    }
    case part::ModelKind::Drawing: break;
  }
  return std::nullopt;
}

}  // namespace

std::expected<DrawingRecoveryText, CommandError> collect_drawing_recovery(const LumovessaState& state,
                                                                          std::string_view model_id) {
  auto found = drawing_document_by_id(state.registry, model_id);
  if (!found) return std::unexpected(found.error());
  const OpenDrawing& drawing = **found;
  // Document, revision and saved revision come from one snapshot, so the text and the dirty flag
  // describe the same state.
  const drawing::HistorySnapshot copy = drawing.history.snapshot();
  DrawingRecoveryText out;
  drawing::DrawingDocument doc = copy.document;
  out.name = doc.name;
  out.revision = copy.revision;
  out.dirty = drawing::is_dirty(copy.revision, copy.saved_revision);
  {
    // The lock covers just the copying of the links. It is released before open_source_file, which
    // may take a part's state lock, so the two are not held together here.
    const std::lock_guard lock(drawing.links_mutex);
    if (drawing.path) out.source_path = drawing.path->string();
    out.source_model_id = drawing.source_model_id;
  }
  if (out.source_model_id) {
    if (auto file = open_source_file(state, *out.source_model_id)) {
      doc.source.model = std::move(file->first);
      // A part is written as an absent kind, which read_drawing_file does not compare on
      // reopening; the other kinds are recorded and compared.
      doc.source.kind = file->second == drawing::SourceKind::Part ? std::nullopt : std::optional(file->second);
      // The text now names the file, so the id is dropped. A remaining id tells the caller that
      // the reference in the text was not replaced.
      out.source_model_id.reset();
    }
  }
  // The schema is worked out from the document, so this has to follow the source edits and come
  // before the text is written.
  doc.schema = std::string(drawing::required_drawing_schema(doc));
  auto text = drawing::serialize_drawing_file(doc);
  if (!text) return std::unexpected(command_error(ErrorKind::Internal, std::move(text.error())));
  out.text = std::move(*text);
  return out;
}

std::expected<part::ModelSummary, CommandError> reopen_drawing_snapshot(LumovessaState& state, std::string_view text,
                                                                        const std::optional<std::string>& source_path,
                                                                        const std::optional<std::string>& source_model_id) {
  std::optional<std::filesystem::path> path;
  if (source_path) path = std::filesystem::path(*source_path);
  std::optional<std::string_view> source;
  // The view points into the caller's string, which outlives the call below.
  if (source_model_id) source = *source_model_id;
  return read_drawing_file(state, text, path, source, true);
}

}  // namespace lv::document
