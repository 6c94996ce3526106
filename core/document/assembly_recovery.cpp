/*
 * Takes a crash-recovery snapshot of an open assembly and opens such a text again. Collecting
 * works on a copy of the document, whose relative component files are joined to the assembly's
 * folder before it is serialised, so the text no longer depends on where it is stored. Reopening
 * parses the text, registers the document under the recorded path and replies with its summary.
 */
#include "core/document/assembly_recovery.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <variant>

#include "core/assembly/assembly_file.hpp"
#include "core/assembly/document.hpp"
#include "core/document/assembly_documents.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/registry.hpp"
#include "core/document/summaries.hpp"
#include "kernel/json/error.hpp"

namespace lv::document {
namespace {

// A relative file of a component is taken against the assembly's folder;
// inside the recovery folder that folder is gone, so the path is joined to
// it here. STEP components are file components too and get the same.
void anchor_relative_sources(assembly::AssemblyDocument& doc, const std::filesystem::path& folder) {
  // Empty and absolute paths stay as they are. With the folder "/work/asm", "parts/bolt.step"
  // becomes "/work/asm/parts/bolt.step" while "/lib/nut.step" is left alone.
  const auto anchor = [&](std::string& path) {
    if (!path.empty() && !path.starts_with('/')) path = (folder / path).string();
  };
  // The document is changed in place, so the caller must pass a copy. Sources of another kind than
  // these two hold no path handled here and pass through untouched.
  for (assembly::Component& component : doc.components) {
    if (auto* file = std::get_if<assembly::PathSource>(&component.source)) anchor(file->path);
    if (auto* step = std::get_if<assembly::StepSource>(&component.source)) anchor(step->path);
  }
}

}  // namespace

std::expected<AssemblyRecoveryText, CommandError> collect_assembly_recovery(const DocumentRegistry& registry,
                                                                            std::string_view model_id) {
  auto open = assembly_document_by_id(registry, model_id);
  if (!open) return std::unexpected(std::move(open.error()));
  // Held until the return, so that the name, revision, dirty flag and text all describe the same
  // state.
  const std::shared_lock lock((*open)->state_mutex);
  const AssemblyState& state = (*open)->state;
  AssemblyRecoveryText out;
  out.name = state.document.name;
  out.revision = state.revision;
  out.dirty = assembly_is_dirty(state);
  // Anchoring rewrites paths, and the open assembly must keep its relative ones.
  assembly::AssemblyDocument copy = state.document;
  if (state.source_path) {
    out.source_path = state.source_path->string();
    // A path that is a bare file name has an empty parent; there is then no folder to join, and
    // the component paths stay as they are.
    if (const auto folder = state.source_path->parent_path(); !folder.empty()) anchor_relative_sources(copy, folder);
  }
  // No base folder: the anchored paths stay absolute in the snapshot.
  auto text = assembly::serialize_assembly_file(copy, std::nullopt);
  if (!text) return std::unexpected(command_error(ErrorKind::Internal, std::move(text.error())));
  out.text = std::move(*text);
  return out;
}

std::expected<part::ModelSummary, CommandError> reopen_assembly_snapshot(LumovessaState& state, std::string_view text,
                                                                         const std::optional<std::string>& source_path) {
  auto document = assembly::read_assembly_document(text);
  if (!document) {
    return std::unexpected(command_error(
        ErrorKind::Parse,
        fmt::format("the recovery snapshot is not a valid Lumovessa assembly: {}", json::to_string(document.error()))));
  }
  std::optional<std::filesystem::path> path;
  // Without a recorded path the assembly opens with none, rather than with an empty one.
  if (source_path) path = std::filesystem::path(*source_path);
  auto model_id = open_assembly_document(state, std::move(*document), std::move(path), true);
  if (!model_id) return std::unexpected(std::move(model_id.error()));
  return model_by_id(state.registry, *model_id);
}

}  // namespace lv::document
