#pragma once
// Saving an open drawing to its file: the reference to the source model
// rewritten for the file's folder, the oldest schema the content allows,
// the text written atomically, then the file, the saved revision and the
// rewritten source recorded in the drawing.

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/document/values/saved_file.hpp"

namespace lv::document {

inline constexpr std::string_view kSaveDrawingNeedsPathMessage = "saving needs a path";

// `path` with ".lvdrw" added unless its last name ends in it.
std::filesystem::path drawing_save_target(std::string_view path);

// Saves the open drawing to drawing_save_target(path). An absent or empty
// path is `bad_request` "saving needs a path" with the Save-dialog hint; a
// source that has no file yet (and a `source.model` that names none) is
// `bad_request` "the drawing's source part (.lvcad) has not been saved yet"
// (assembly: "assembly (.lvasm)"); a failed write is `io` and changes
// nothing.
std::expected<SavedFile, CommandError> save_drawing(const LumovessaState& state, OpenDrawing& drawing,
                                                    std::optional<std::string_view> path);

}  // namespace lv::document
