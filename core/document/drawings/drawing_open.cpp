/*
 * Finds the model a drawing is made from and builds open drawings on top of it.
 * resolve_drawing_source tries the text as the id of an open model, then as a file that is already
 * open, and last as a file to open. read_drawing_file parses and checks the drawing text, resolves
 * and reads its source, and adds the drawing to the registry as its last step, so a failure on the
 * way leaves no half-built drawing there. drawing_file_opener wraps it for opening from disk.
 */
#include "core/document/drawings/drawing_open.hpp"

#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/assembly/paths.hpp"
#include "core/document/drawings/source_snapshot.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "core/document/summaries.hpp"
#include "core/drawing/document.hpp"
#include "core/drawing/validation.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using drawing::SourceKind;

// The article is part of the name because the text goes straight into a sentence, as in "should be
// an assembly but 'x' is a part".
std::string_view kind_name(SourceKind kind) {
  switch (kind) {
    case SourceKind::Assembly: return "an assembly";
    case SourceKind::Step: return "a STEP model";
    case SourceKind::Part: break;
  }
  return "a part";
}

}  // namespace

std::expected<ResolvedSource, CommandError> resolve_drawing_source(LumovessaState& state, std::string_view source,
                                                                   const std::optional<fs::path>& base) {
  const std::string_view text = core::trim_unicode_white_space(source);
  if (text.empty()) {
    return std::unexpected(bad_request("missing 'source' (a part, assembly or STEP model id, or a file path)"));
  }
  // An open model's id wins over a file of the same name. An empty result means no open model has
  // this id, and the text is then treated as a path.
  const auto kind = state.registry.with_entry(text, [](const OpenDocument& entry) { return kind_of(entry); });
  if (kind) {
    switch (*kind) {
      case part::ModelKind::Part: return ResolvedSource{std::string(text), SourceKind::Part};
      case part::ModelKind::Assembly: return ResolvedSource{std::string(text), SourceKind::Assembly};
      case part::ModelKind::Imported: return ResolvedSource{std::string(text), SourceKind::Step};
      // A drawing's id is refused here instead of falling through, where it would be taken for a
      // path and give a misleading error.
      case part::ModelKind::Drawing:
        return std::unexpected(bad_request(fmt::format("model '{}' is a drawing; draw its source model instead", text)));
    }
  }
  fs::path path(std::string{text});
  // With base "/work/plans", "gear.lvcad" becomes "/work/plans/gear.lvcad". Without a base a
  // relative path is left as it is and depends on the process's working directory.
  if (base && !text.starts_with('/')) path = *base / path;
  // The kind comes from the extension alone, before the disk is looked at, so an unsupported
  // extension is reported even when no such file exists.
  const std::string extension = model_file_extension(path);
  SourceKind source_kind;
  if (extension == "lvcad") {
    source_kind = SourceKind::Part;
  } else if (extension == "lvasm") {
    source_kind = SourceKind::Assembly;
  } else if (extension == "step" || extension == "stp") {
    source_kind = SourceKind::Step;
  } else {
    return std::unexpected(command_error(
        ErrorKind::Unsupported,
        fmt::format("drawings are made from parts (.lvcad), assemblies (.lvasm) or STEP files, not .{} files", extension),
        "open or create a Lumovessa part or assembly"));
  }
  // A file that is already open is reused under its model id, so the drawing follows that open
  // model and not a second copy of it.
  if (auto open = open_model_of_file(state, path)) return ResolvedSource{*open, source_kind};
  std::error_code ec;
  // The error_code overload does not throw. A failed check counts as a missing file and ends in
  // the not-found error below.
  if (fs::exists(path, ec)) {
    auto opened = open_model_file(state, path, kImportChordTolerance);
    if (!opened) return std::unexpected(opened.error());
    return ResolvedSource{opened->model_id, source_kind};
  }
  CommandError error = command_error(ErrorKind::NotFound,
                                     fmt::format("no open model '{}' and no file at {}", text, path.string()),
                                     "pass the modelId of an open part / assembly / STEP model, or a file path");
  return std::unexpected(std::move(error));
}

std::expected<part::ModelSummary, CommandError> read_drawing_file(LumovessaState& state, std::string_view text,
                                                                  const std::optional<fs::path>& path,
                                                                  std::optional<std::string_view> source_override,
                                                                  bool from_snapshot) {
  const std::string where = path ? path->string() : std::string("the recovery snapshot");
  auto document = drawing::parse_drawing_document(text);
  if (!document) {
    return std::unexpected(command_error(ErrorKind::Parse, drawing::invalid_drawing_message(where, document.error())));
  }
  // The schema is checked before validation, so a schema mismatch is reported as such and not as
  // whatever validation would find in the document.
  if (auto schema = drawing::check_drawing_schema(*document); !schema) {
    return std::unexpected(command_error(ErrorKind::Parse, schema.error().message, schema.error().hint));
  }
  if (auto valid = drawing::validate_drawing(*document); !valid) {
    return std::unexpected(command_error(ErrorKind::Parse, valid.error()));
  }
  const std::string reference = source_override ? std::string(*source_override) : document->source.model;
  std::optional<fs::path> base;
  // Relative source references are read from the drawing's own folder, so a drawing and its source
  // can be moved together. Text without a path has no base.
  if (path) base = path->parent_path();
  auto resolved = resolve_drawing_source(state, reference, base);
  if (!resolved) {
    return std::unexpected(command_error(
        resolved.error().kind, fmt::format("cannot open the drawing's source: {}", resolved.error().message),
        fmt::format("the drawing refers to '{}'; keep the source next to the drawing or fix 'source.model'",
                    document->source.model)));
  }
  // Just a recorded kind is compared. A document without one accepts whatever kind the source
  // turns out to be.
  if (document->source.kind && *document->source.kind != resolved->kind) {
    return std::unexpected(command_error(
        ErrorKind::Parse, fmt::format("the drawing's source should be {} but '{}' is {}",
                                      kind_name(*document->source.kind), document->source.model,
                                      kind_name(resolved->kind))));
  }
  const std::string id = state.registry.next_model_id();
  std::optional<std::uint64_t> saved;
  if (!from_snapshot) saved = 1;
  // The document is moved into the drawing here, so `document` must not be read below this line;
  // `resolved` is still needed.
  auto drawing = std::make_shared<OpenDrawing>(id, std::move(*document), saved);
  // These links are set without links_mutex because the drawing is not in the registry yet, so no
  // other thread can reach it. They must be in place before the source is read through the
  // drawing.
  drawing->source_kind = resolved->kind;
  drawing->path = path;
  drawing->source_model_id = resolved->model_id;
  // Apart from the error the result is dropped: the read is there to prove that the source can be
  // used before the drawing is registered.
  if (auto read = read_drawing_source(state, *drawing); !read) {
    return std::unexpected(
        command_error(ErrorKind::Geometry, fmt::format("cannot project the drawing's source: {}", read.error().message)));
  }
  // Taken before the add, which moves the pointer away and leaves `drawing` null.
  part::ModelSummary summary = document_summary(*drawing);
  state.registry.add(std::move(drawing));
  return summary;
}

ModelOpener drawing_file_opener() {
  return [](LumovessaState& state, const fs::path& path, const part::SharedBytes& bytes) {
    // The view borrows the shared bytes, which the caller's reference keeps in place for the whole
    // call.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return read_drawing_file(state, text, path, std::nullopt, false);
  };
}

}  // namespace lv::document
