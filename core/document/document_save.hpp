#pragma once
// Saving an open part to its file: the target name, the geometry cache to
// embed (the one the part holds when its key still matches, else a fresh
// one), the file text written atomically, and finally the file and the saved
// revision recorded in the part so that it no longer counts as modified.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/document/values/saved_file.hpp"

namespace lv::document {

inline constexpr std::string_view kPartFileExtension = "lvcad";
inline constexpr std::string_view kSavePartNeedsPathMessage = "save_part needs a path";
inline constexpr std::string_view kSaveAssemblyNeedsPathMessage = "save needs a path";
// The hint of a save or export given no path, shared by every file command.
inline constexpr std::string_view kSaveDialogHint = "the UI shows a Save dialog when no path is given";
inline constexpr std::string_view kEncodeCacheProfileLabel = "save: encode geometry cache";

// The file a part save given `path` writes: `path` with ".lvcad" added
// unless its last name already ends in it (in any letter case).
std::filesystem::path part_save_target(std::string_view path);

// The file an assembly save given `path` writes: a ".lvcad" extension (any
// letter case) becomes ".lvasm"; otherwise ".lvasm" is added unless the name
// already carries it.
std::filesystem::path assembly_save_target(std::string_view path);

// Saves the open model `model_id`: an assembly to assembly_save_target(path)
// (its relative component paths joined to its old folder, then written
// relative to the new one; "save needs a path"), anything else as a part to
// part_save_target(path).
//
// The look-up comes first and its error is returned unchanged (unknown id,
// a drawing, an assembly, an imported model); then an absent or empty path
// is `bad_request` "save_part needs a path" with the Save-dialog hint.
// The embedded geometry cache is none when the kernel offers no modeler or
// the part has no bodies; the cache the part holds when its key (computed
// against the target's folder) is unchanged; else a fresh one, and a part is
// saved without a cache when building it fails (logged) or crashes (not
// logged). A text that cannot be produced is `internal`; a failed write is
// `io` "cannot write {}: {}" and changes nothing.
//
// The part's lock is held only to copy what the save needs and to record
// the outcome: path and saved revision (the revision read at the start, so
// an edit committed meanwhile keeps the part modified) and, when no edit
// came in between, the cache just written.
std::expected<SavedFile, CommandError> save_document(const LumovessaState& state, std::string_view model_id,
                                                     std::optional<std::string_view> path);

}  // namespace lv::document
