/*
 * Saves a drawing by writing a snapshot of its history whose source has been turned from an open
 * model into a file name. The file of the source model is looked up first, and a source without a
 * file stops the save before anything is written. Then the schema is chosen, the text is written,
 * and the path and saved revision are recorded. The links lock is taken twice for short moments,
 * so it is not held while the source model is locked or the file is written.
 */
#include "core/document/drawing_save.hpp"

#include <system_error>

#include <fmt/format.h>

#include "core/assembly/paths.hpp"
#include "core/document/document_save.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/summaries.hpp"
#include "core/drawing/document.hpp"
#include "core/drawing/history.hpp"
#include "core/part/atomic_write.hpp"
#include "core/part/part_file.hpp"
#include "kernel/core/ascii.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using drawing::SourceKind;

// Gives none when there is no source id, the model is no longer found under it, or it has no file
// yet. The path is copied out while the model's lock is held, so the caller needs no lock to use
// it.
std::optional<fs::path> source_file(const LumovessaState& state, const std::optional<std::string>& id,
                                    SourceKind kind) {
  if (!id) return std::nullopt;
  switch (kind) {
    case SourceKind::Part: {
      auto part = part_document_by_id(state.registry, *id);
      if (!part) return std::nullopt;
      const std::shared_lock lock((*part)->state_mutex);
      return (*part)->state.source_path;
    }
    case SourceKind::Assembly: {
      auto assembly = assembly_document_by_id(state.registry, *id);
      if (!assembly) return std::nullopt;
      const std::shared_lock lock((*assembly)->state_mutex);
      return (*assembly)->state.source_path;
    }
    case SourceKind::Step: {
      auto summary = model_by_id(state.registry, *id);
      if (!summary || summary->source_path.empty()) return std::nullopt;
      return fs::path(summary->source_path);
    }
  }
  return std::nullopt;
}

// Two folders are the same when their canonical forms name one source, or
// when neither can be made canonical.
bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ea;
  std::error_code eb;
  // A bare file name has an empty parent path, which is read here as the current folder, since
  // canonical() would fail on an empty path.
  const fs::path ca = fs::canonical(a.empty() ? fs::path(".") : a, ea);
  const fs::path cb = fs::canonical(b.empty() ? fs::path(".") : b, eb);
  if (ea && eb) return true;
  if (ea || eb) return false;
  return assembly::same_source_path(ca, cb);
}

// Compares without regard to letter case: "Flange.STEP" names a file, a model id such as "m3" does
// not.
bool names_model_file(std::string_view model) {
  const std::string lower = core::ascii_lower(model);
  for (std::string_view ext : {".lvcad", ".lvasm", ".step", ".stp"}) {
    if (lower.ends_with(ext)) return true;
  }
  return false;
}

}  // namespace

fs::path drawing_save_target(std::string_view path) {
  return part::with_default_extension(fs::path(path), drawing::kDrawingExtension);
}

std::expected<SavedFile, CommandError> save_drawing(const LumovessaState& state, OpenDrawing& drawing,
                                                    std::optional<std::string_view> path) {
  if (!path || path->empty()) {
    return std::unexpected(bad_request(std::string(kSaveDrawingNeedsPathMessage), std::string(kSaveDialogHint)));
  }
  const fs::path target = drawing_save_target(*path);
  drawing::HistorySnapshot copy = drawing.history.snapshot();
  std::optional<std::string> source_id;
  {
    const std::lock_guard lock(drawing.links_mutex);
    source_id = drawing.source_model_id;
  }
  const SourceKind kind = drawing.source_kind;
  drawing::DrawingDocument& doc = copy.document;

  // A source in the target's folder is stored by its name alone, so /w/plate.lvcad becomes
  // "plate.lvcad" for a drawing saved in /w; from another folder its recorded path is stored
  // whole. With no file known, a text that already names a model file is kept.
  if (const auto file = source_file(state, source_id, kind)) {
    if (same_folder(file->parent_path(), target.parent_path())) {
      doc.source.model = file->filename().string();
    } else {
      doc.source.model = file->string();
    }
  } else if (!names_model_file(doc.source.model)) {
    const std::string_view what = kind == SourceKind::Assembly ? "assembly (.lvasm)" : "part (.lvcad)";
    return std::unexpected(bad_request(fmt::format("the drawing's source {} has not been saved yet", what),
                                       fmt::format("save the {} first, then save the drawing", what)));
  }
  if (kind != SourceKind::Part) doc.source.kind = kind;
  // The schema is worked out from the document, so this must come after the source has been filled
  // in.
  doc.schema = std::string(drawing::required_drawing_schema(doc));
  auto text = drawing::serialize_drawing_file(doc);
  if (!text) return std::unexpected(command_error(ErrorKind::Internal, std::move(text).error()));
  // Added before the write, so that the file and the record returned below are made from the same
  // text.
  text->push_back('\n');
  if (auto written = part::write_file_atomic(target, *text); !written) {
    return std::unexpected(command_error(ErrorKind::Io, std::move(written).error()));
  }
  {
    const std::lock_guard lock(drawing.links_mutex);
    drawing.path = target;
  }
  // Takes the revision of the snapshot, not the current one, together with the source and schema
  // as they were written to the file.
  drawing.history.record_saved_file(copy.revision, doc.source, doc.schema);
  return saved_file_record(target, copy.revision, *text);
}

}  // namespace lv::document
