/*
 * Writes snapshots of open models with unsaved changes and brings them back as new open models.
 * Storing first collects the model's text according to its kind, then takes recovery.mutex and
 * writes two files, the document and a JSON entry describing it. Reopening takes three calls in
 * order: read_snapshot_to_reopen loads both files, reopen_snapshot_document creates the model, and
 * finish_reopening records its new id and discards the snapshot. The recorded ids in
 * recovery.reopened let a drawing find its reopened source, so that source has to be finished
 * before the drawing is read.
 */
#include "bindings/desktop-plugin/shell/recovery_store.hpp"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/document/assembly_recovery.hpp"
#include "core/document/drawings/drawing_recovery.hpp"
#include "core/document/open_part.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/replies.hpp"
#include "core/document/summaries.hpp"
#include "core/part/part_file.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/writer.hpp"

namespace lv::shell {
namespace fs = std::filesystem;
using document::CommandError;
using document::ErrorKind;

namespace {

// What a snapshot needs of the document, collected under its read lock.
struct Collected {
  std::string name;
  std::optional<std::string> source_path;
  std::uint64_t revision = 0;
  // Decides whether recovery_store writes a snapshot or removes the one there is.
  bool dirty = false;
  std::string kind;
  std::string text;
  std::optional<std::string> source_model_id;  // drawings
};

std::expected<Collected, CommandError> collect_part(const document::DocumentRegistry& registry,
                                                    std::string_view model_id) {
  auto open = document::part_document_by_id(registry, model_id);
  if (!open) return std::unexpected(std::move(open.error()));
  // Held until the function returns, so the name, revision, dirty flag and text all describe the
  // same state of the part.
  const std::shared_lock lock((*open)->state_mutex);
  const document::PartState& part = (*open)->state;
  Collected collected;
  collected.name = part.document.name;
  // Stays empty for a part that has no file yet.
  if (part.source_path) collected.source_path = part.source_path->string();
  collected.revision = part.revision;
  collected.dirty = document::part_is_dirty(part);
  collected.kind = "part";
  // As a save writes it, without the geometry cache.
  auto text = part::serialize_part_file(part.document, part.embedded, std::nullopt);
  if (!text) return std::unexpected(document::command_error(ErrorKind::Internal, std::move(text.error())));
  collected.text = std::move(*text);
  return collected;
}

// The collected drawing is moved over field by field. This is the one kind that can carry a
// source_model_id, which later ties the drawing to a source reopened under another id.
std::expected<Collected, CommandError> collect_drawing(const document::LumovessaState& state,
                                                       std::string_view model_id) {
  auto drawing = document::collect_drawing_recovery(state, model_id);
  if (!drawing) return std::unexpected(std::move(drawing.error()));
  return Collected{.name = std::move(drawing->name),
                   .source_path = std::move(drawing->source_path),
                   .revision = drawing->revision,
                   .dirty = drawing->dirty,
                   .kind = "drawing",
                   .text = std::move(drawing->text),
                   .source_model_id = std::move(drawing->source_model_id)};
}

std::expected<Collected, CommandError> collect_assembly(const document::DocumentRegistry& registry,
                                                        std::string_view model_id) {
  auto assembly = document::collect_assembly_recovery(registry, model_id);
  if (!assembly) return std::unexpected(std::move(assembly.error()));
  return Collected{.name = std::move(assembly->name),
                   .source_path = std::move(assembly->source_path),
                   .revision = assembly->revision,
                   .dirty = assembly->dirty,
                   .kind = "assembly",
                   .text = std::move(assembly->text),
                   .source_model_id = std::nullopt};
}

// Gives nothing for a path that is not a regular file, cannot be read or exceeds the limit; an
// empty file gives an empty string. Callers that need to tell these failures apart cannot do so
// from the result.
std::optional<std::string> read_whole(const fs::path& path, std::optional<std::uintmax_t> limit = std::nullopt) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  // If the size cannot be read, file_size gives the largest possible value, so with a limit set
  // the file counts as too large.
  if (limit && fs::file_size(path, error) > *limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

CommandError no_snapshot(std::string_view id) {
  return document::not_found(fmt::format("no recovery snapshot '{}'", id));
}

// The session is part of the key, so equal model ids from two sessions stay apart.
std::string reopened_key(std::string_view session, std::string_view model_id) {
  return fmt::format("{}/{}", session, model_id);
}

}  // namespace

// Has three outcomes: the entry when a snapshot was written, an empty optional when the model has
// no unsaved changes and its snapshot was removed, and an error otherwise.
std::expected<std::optional<document::RecoveryEntry>, CommandError> recovery_store(
    const document::LumovessaState& state, document::RecoveryState& recovery, std::string_view model_id) {
  // The kind is looked up on its own, before the collecting. The collectors find the model again
  // by its id and report their own error if it has gone by then.
  const auto kind = state.registry.with_entry(model_id, document::kind_of);
  if (!kind) return std::unexpected(document::unknown_model_error(model_id));
  // Starts out as an empty Collected; each case below either returns or replaces it.
  std::expected<Collected, CommandError> collected;
  switch (*kind) {
    case part::ModelKind::Imported:
      return std::unexpected(
          document::bad_request(fmt::format("model '{}' is an imported file; it has nothing to recover", model_id)));
    case part::ModelKind::Part:
      collected = collect_part(state.registry, model_id);
      break;
    case part::ModelKind::Drawing:
      collected = collect_drawing(state, model_id);
      break;
    case part::ModelKind::Assembly:
      collected = collect_assembly(state.registry, model_id);
      break;
  }
  if (!collected) return std::unexpected(std::move(collected.error()));

  // Taken only after collecting, when the part's read lock is already released. Serializing a
  // large document therefore does not hold up other users of the recovery state, and
  // collect_part's lock and this one are never held together.
  const std::lock_guard lock(recovery.mutex);
  if (!recovery.location) return std::unexpected(document::recovery_unavailable());
  // A reference into the guarded state, valid only while the lock is held.
  const document::RecoveryLocation& location = *recovery.location;
  if (!collected->dirty) {
    if (auto removed = document::remove_snapshot(location, model_id); !removed) {
      return std::unexpected(std::move(removed.error()));
    }
    // An empty optional is a success here: there is nothing to recover.
    return std::nullopt;
  }
  // The id becomes part of two file names below, so it has to be valid as a single name segment.
  if (!document::is_valid_name_segment(model_id)) {
    return std::unexpected(document::bad_request(fmt::format("invalid model id '{}'", model_id)));
  }
  const fs::path folder = location.session_folder();
  std::error_code error;
  // A folder that already exists is not an error, so each store can make this call.
  fs::create_directories(folder, error);
  if (error) {
    return std::unexpected(
        document::command_error(ErrorKind::Io, fmt::format("cannot create {}: {}", folder.string(), error.message())));
  }
  document::RecoveryEntry entry;
  // The id joins session and model with a slash, and read_snapshot_to_reopen splits it at that
  // slash to find the files again.
  entry.id = fmt::format("{}/{}", location.session, model_id);
  entry.model_id = std::string(model_id);
  entry.name = std::move(collected->name);
  entry.source_path = std::move(collected->source_path);
  entry.revision = collected->revision;
  entry.saved_at = document::unix_milliseconds(std::chrono::system_clock::now());
  // Counts the document text only, not the JSON entry.
  entry.bytes = collected->text.size();
  entry.kind = collected->kind;
  entry.source_model_id = std::move(collected->source_model_id);
  const std::string stem(model_id);
  // Both files share the model id as their stem, and the kind picks the document's extension.
  // Reading derives the same name from the entry's kind, so the two places must agree.
  const fs::path document_file = folder / (stem + "." + std::string(document::recovery_document_extension(entry.kind)));
  // The document goes first because reading starts from the entry. If this write fails, the entry
  // file is not touched, so a first snapshot does not leave an entry without its document.
  if (auto written = document::write_snapshot_file(document_file, collected->text); !written) {
    return std::unexpected(std::move(written.error()));
  }
  std::string entry_text;
  json::JsonWriter w(entry_text, json::Layout::Pretty);
  document::write_recovery_entry(w, entry);
  if (auto written = document::write_snapshot_file(folder / (stem + ".json"), entry_text); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return entry;
}

// Only reads: the snapshot stays on disk until finish_reopening. Both files are read under
// recovery.mutex, which recovery_store and finish_reopening also take, so they cannot change the
// pair between the two reads.
std::expected<SnapshotToReopen, CommandError> read_snapshot_to_reopen(document::RecoveryState& recovery,
                                                                      std::string_view recovery_id) {
  SnapshotToReopen snapshot;
  snapshot.recovery_id = std::string(recovery_id);
  // Declared outside the locked block because the source lookup after it needs the session too.
  std::string session;
  {
    const std::lock_guard lock(recovery.mutex);
    if (!recovery.location) return std::unexpected(document::recovery_unavailable());
    // Checked before the id is split, since its two halves become a folder name and a file name.
    if (!document::is_valid_recovery_id(recovery_id)) {
      return std::unexpected(document::bad_request(fmt::format("invalid recovery id '{}'", recovery_id)));
    }
    // "s1/m3" gives session "s1" and model "m3", whose entry is read from m3.json in the folder
    // s1.
    const std::size_t slash = recovery_id.find('/');
    session = std::string(recovery_id.substr(0, slash));
    const std::string model_id(recovery_id.substr(slash + 1));
    const fs::path folder = recovery.location->folder / session;
    const auto entry_text = read_whole(folder / (model_id + ".json"), document::kMaxRecoveryEntryBytes);
    // An entry over the size limit is also reported as not found, because read_whole gives the
    // same answer for both.
    if (!entry_text) return std::unexpected(no_snapshot(recovery_id));
    auto entry = document::read_recovery_entry(*entry_text);
    if (!entry) {
      return std::unexpected(document::command_error(
          ErrorKind::Parse, fmt::format("bad recovery metadata: {}", json::to_string(entry.error()))));
    }
    snapshot.entry = std::move(*entry);
    // The extension depends on the kind, so the entry must be parsed before the document can be
    // located.
    const auto text = read_whole(
        folder / (model_id + "." + std::string(document::recovery_document_extension(snapshot.entry.kind))));
    if (!text) return std::unexpected(no_snapshot(recovery_id));
    snapshot.document_text = std::move(*text);
  }
  if (snapshot.entry.source_model_id) {
    // recovery.mutex is already released here. The two mutexes are taken one after the other in
    // this file and never together, so no lock order between them has to be kept.
    const std::lock_guard lock(recovery.reopened_mutex);
    // The entry holds the source's id from the old session. For a drawing from "s1" with source
    // "m3" the key is "s1/m3", and the value is the id that model received when it was reopened.
    const auto found = recovery.reopened.find(reopened_key(session, *snapshot.entry.source_model_id));
    if (found == recovery.reopened.end()) {
      return std::unexpected(document::command_error(
          ErrorKind::NotFound,
          fmt::format("the drawing '{}' was made from a model that was never saved", snapshot.entry.name),
          std::string("recover that part or assembly first, then this drawing")));
    }
    snapshot.source_model_id = found->second;
  }
  return snapshot;
}

// Takes no recovery lock and leaves the snapshot on disk, so a failure here loses nothing and the
// caller can try again.
std::expected<ReopenedModel, CommandError> reopen_snapshot_document(document::LumovessaState& state,
                                                                    const SnapshotToReopen& snapshot) {
  // Drawings and assemblies have their own branches; every other kind is loaded as a part.
  const std::string& kind = snapshot.entry.kind;
  if (kind == "drawing") {
    auto summary = document::reopen_drawing_snapshot(state, snapshot.document_text, snapshot.entry.source_path,
                                                     snapshot.source_model_id);
    if (!summary) return std::unexpected(std::move(summary.error()));
    return ReopenedModel{summary->model_id, document::model_summary_text(*summary)};
  }
  if (kind == "assembly") {
    auto summary = document::reopen_assembly_snapshot(state, snapshot.document_text, snapshot.entry.source_path);
    if (!summary) return std::unexpected(std::move(summary.error()));
    return ReopenedModel{summary->model_id, document::model_summary_text(*summary)};
  }
  auto loaded = part::load_part_file(snapshot.document_text);
  if (!loaded) {
    return std::unexpected(document::command_error(
        ErrorKind::Parse, fmt::format("the recovery snapshot is not a valid Lumovessa part: {}", loaded.error())));
  }
  // The original path, if there was one, stays attached to the reopened part.
  std::optional<fs::path> source;
  if (snapshot.entry.source_path) source = fs::path(*snapshot.entry.source_path);
  // Never saved, and regenerated in full: a cache in the text is dropped.
  auto model_id = document::load_part_document(state, std::move(loaded->document), std::move(source), true,
                                               std::move(loaded->embedded), std::nullopt);
  if (!model_id) return std::unexpected(std::move(model_id.error()));
  // Loading gives only the new id, so the summary is fetched in a second step, which can fail
  // separately.
  auto summary = document::model_by_id(state.registry, *model_id);
  if (!summary) return std::unexpected(std::move(summary.error()));
  return ReopenedModel{*model_id, document::model_summary_text(*summary)};
}

// Call this only after reopen_snapshot_document has succeeded: it discards the snapshot, and after
// a failed reopening that would lose the only copy held here.
void finish_reopening(document::RecoveryState& recovery, const SnapshotToReopen& snapshot,
                      std::string_view new_model_id) {
  // The session comes from the snapshot's id and not from the current location, because the
  // snapshot may stem from another session.
  const std::string session = snapshot.recovery_id.substr(0, snapshot.recovery_id.find('/'));
  {
    const std::lock_guard lock(recovery.reopened_mutex);
    // Reopening the same model again replaces the earlier id, so drawings read afterwards attach
    // to the latest one.
    recovery.reopened[reopened_key(session, snapshot.entry.model_id)] = std::string(new_model_id);
  }
  const std::lock_guard lock(recovery.mutex);
  // The result is ignored on purpose: the model is already open, and a snapshot that could not be
  // discarded does not undo that.
  if (recovery.location) (void)document::discard_snapshots(*recovery.location, snapshot.recovery_id);
}

}  // namespace lv::shell
