/*
 * Saves an open model by copying what it needs under a read lock, building and writing the file
 * with no lock held, and then taking the lock again to record the result. Edits can therefore go
 * on during the slow middle part, and the revision copied at the start tells which state the file
 * holds. save_document finds the kind of model first: drawings go to save_drawing, assemblies to
 * save_assembly, and parts are handled in place with an optional geometry cache. A failed write
 * returns before anything is recorded in the model.
 */
#include "core/document/document_save.hpp"

#include "core/document/drawing_save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "core/assembly/assembly_file.hpp"
#include "core/assembly/paths.hpp"
#include "core/assembly/regen/guarded_regen.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/part/geometry_cache/cache_bodies.hpp"
#include "core/part/geometry_cache/cache_container.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/finish_body.hpp"

namespace lv::document {
namespace {

// What a save copies out of the part under its read lock.
struct PartCopy {
  part::PartDocument document;
  part::EmbeddedFiles embedded;
  part::SharedRegenOutcome outcome;
  std::optional<part::GeometryCacheEntry> held_cache;
  std::uint64_t revision = 0;
};

// All the fields are read under one lock, so document, outcome, cache and revision belong to the
// same state. Copying them separately could pair a document with the geometry of another revision.
PartCopy copy_part(const OpenPart& open) {
  const std::shared_lock lock(open.state_mutex);
  const PartState& s = open.state;
  return {s.document, s.embedded, s.outcome, s.geometry_cache, s.revision};
}

// The cache to embed, or none; never a failure.
std::optional<part::GeometryCacheEntry> cache_to_embed(const LumovessaState& state, const PartCopy& copy,
                                                       const std::filesystem::path& target) {
  const interface::Kernel& kernel = *state.kernel;
  if (!kernel.offers_modeler()) return std::nullopt;
  if (!copy.outcome || copy.outcome->bodies.empty()) return std::nullopt;
  // The context uses the folder the file is going to, not the one it came from. A save elsewhere
  // can thus change the key, and then the held cache is not reused.
  const part::ImportContext context{.folder = target.parent_path(), .embedded = &copy.embedded};
  std::string key = part::geometry_cache_key(kernel.kernel_name(), copy.document, context);
  if (copy.held_cache && copy.held_cache->key == key) return copy.held_cache;
  try {
    auto built = part::profiled(kEncodeCacheProfileLabel,
                                [&] { return part::build_geometry_cache(kernel.modeler(), key, *copy.outcome); });
    if (!built) {
      fmt::print(stderr, "[lumovessa] part saved without geometry cache: {}\n", built.error());
      return std::nullopt;
    }
    // The key is moved only here, after the build that reads it has finished. The bytes are copied
    // into a vector of the entry's own.
    return part::GeometryCacheEntry{std::move(key), std::vector<std::uint8_t>(built->bytes->begin(),
                                                                              built->bytes->end())};
  } catch (...) {
    // A crash while encoding costs only the cache, and says nothing: the
    // part opens by regenerating.
    return std::nullopt;
  }
}

}  // namespace

std::filesystem::path part_save_target(std::string_view path) {
  return part::with_default_extension(std::filesystem::path(path), kPartFileExtension);
}

std::filesystem::path assembly_save_target(std::string_view path) {
  const std::filesystem::path given(path);
  // The sizes are compared first because std::equal is given no end for the second range.
  // "Box.LVCAD" becomes "Box.lvasm" here rather than getting a second extension.
  if (const auto ext = assembly::last_name_extension(path); ext && ext->size() == kPartFileExtension.size() &&
                                                             std::equal(ext->begin(), ext->end(), kPartFileExtension.begin(),
                                                                        [](char a, char b) {
                                                                          // The cast is needed because std::tolower is
                                                                          // undefined for negative char values, as in
                                                                          // non-ASCII names. Only the given name is lowered;
                                                                          // the constant is lower case already.
                                                                          return std::tolower(static_cast<unsigned char>(a)) == b;
                                                                        })) {
    std::filesystem::path replaced = given;
    replaced.replace_extension(assembly::kAssemblyExtension);
    return replaced;
  }
  return part::with_default_extension(given, assembly::kAssemblyExtension);
}

namespace {

std::expected<SavedFile, CommandError> save_assembly(OpenAssembly& open, std::optional<std::string_view> path) {
  if (!path || path->empty()) {
    return std::unexpected(bad_request(std::string(kSaveAssemblyNeedsPathMessage), std::string(kSaveDialogHint)));
  }
  const std::filesystem::path target = assembly_save_target(*path);
  assembly::AssemblyDocument copy;
  std::uint64_t revision = 0;
  std::optional<std::filesystem::path> old_folder;
  {
    const std::shared_lock lock(open.state_mutex);
    copy = assembly::clone_assembly_document(open.state.document);
    revision = open.state.revision;
    // The old folder stays empty for an assembly that was not saved before, and for a recorded
    // path that is a bare file name.
    if (open.state.source_path && open.state.source_path->has_parent_path()) {
      old_folder = open.state.source_path->parent_path();
    }
  }
  auto saved = assembly::save_assembly_file(copy, target, old_folder);
  if (!saved) {
    // The kind of failure is told from the message alone: a text starting with "cannot write " is
    // an io error, anything else a bad request. Rewording that message in the file writer would
    // change the code callers get.
    const bool write_failed = saved.error().starts_with("cannot write ");
    return std::unexpected(command_error(write_failed ? ErrorKind::Io : ErrorKind::BadRequest, std::move(saved.error())));
  }
  std::error_code ec;
  // This has to follow the write, because canonical() fails for a file that does not exist. If it
  // still fails, the target is recorded as given.
  std::filesystem::path recorded = std::filesystem::canonical(target, ec);
  if (ec) recorded = target;
  const std::unique_lock lock(open.state_mutex);
  AssemblyState& s = open.state;
  const std::optional<std::filesystem::path> new_folder =
      recorded.has_parent_path() ? std::optional(recorded.parent_path()) : std::nullopt;
  const bool same_folder = old_folder && new_folder && std::filesystem::exists(*old_folder, ec) &&
                           std::filesystem::exists(*new_folder, ec) &&
                           assembly::same_source_path(*old_folder, *new_folder);
  if (!same_folder) s.document = std::move(saved->document);
  s.source_path = recorded;
  s.saved_revision = revision;
  return saved_file_record(target, revision, saved->text);
}

}  // namespace

std::expected<SavedFile, CommandError> save_document(const LumovessaState& state, std::string_view model_id,
                                                     std::optional<std::string_view> path) {
  // The look-ups run before the path is checked, so an unknown id is reported as such even when
  // the path is missing too. The part look-up comes last, and its error is the one returned.
  if (auto drawing = drawing_document_by_id(state.registry, model_id)) return save_drawing(state, **drawing, path);
  if (auto assembly = assembly_document_by_id(state.registry, model_id)) return save_assembly(**assembly, path);
  auto open = part_document_by_id(state.registry, model_id);
  if (!open) return std::unexpected(std::move(open).error());
  if (!path || path->empty()) {
    return std::unexpected(bad_request(std::string(kSavePartNeedsPathMessage), std::string(kSaveDialogHint)));
  }
  const std::filesystem::path target = part_save_target(*path);
  const PartCopy copy = copy_part(**open);

  // The cache is built before the text that embeds it, and moved into the part only at the end,
  // once the text has been made and written.
  std::optional<part::GeometryCacheEntry> cache = cache_to_embed(state, copy, target);
  auto text = part::serialize_part_file(copy.document, copy.embedded, cache);
  if (!text) return std::unexpected(command_error(ErrorKind::Internal, std::move(text).error()));
  if (auto written = part::write_file_atomic(target, *text); !written) {
    return std::unexpected(command_error(ErrorKind::Io, std::move(written).error()));
  }

  OpenPart& saved = **open;
  const std::unique_lock lock(saved.state_mutex);
  PartState& s = saved.state;
  s.source_path = target;
  s.saved_revision = copy.revision;
  // If the copy was taken at revision 7 and an edit made it 8 during the write, 7 is recorded as
  // saved and the part keeps the cache it has. With no edit in between, the part takes the written
  // cache, or none if the file got none.
  if (s.revision == copy.revision) s.geometry_cache = std::move(cache);
  return saved_file_record(target, copy.revision, *text);
}

}  // namespace lv::document
