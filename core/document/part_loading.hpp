#pragma once
// Opening a part document that is already in memory: its geometry comes
// from the file's geometry cache when the cache is accepted, else from a
// full regeneration; the part is registered under a new model id. A part
// shown from its cache is checked by a background regeneration on a thread
// of its own, which holds the part's edit gate until it is done, so that an
// edit sent right after the open waits for the check.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/summaries.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/document.hpp"
#include "core/part/part_file.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

inline constexpr std::string_view kBackgroundRegenTool = "background_regen";
// The thread's name as the system shows it (15 characters at most).
inline constexpr std::string_view kBackgroundThreadName = "lvcad-backgroun";
inline constexpr std::string_view kBackgroundCancelledText =
    "background regeneration cancelled; the next edit regenerates the whole part";
inline constexpr std::string_view kBackgroundNoModelerText = "the kernel does not support parametric modeling";

// Registers the document as an open part and gives its model id. `source
// path` is the file the document belongs to (absent for a new or converted
// part); a part that `starts_dirty` has no saved revision, otherwise its
// saved revision is 1. A refused cache is logged and the part regenerated;
// only a failed regeneration (cancel, kernel crash) fails the open.
std::expected<std::string, CommandError> load_part_document(LumovessaState& state, part::PartDocument document,
                                                            std::optional<std::filesystem::path> source_path,
                                                            bool starts_dirty, part::EmbeddedFiles embedded,
                                                            std::optional<part::GeometryCacheEntry> geometry_cache);

struct NewPart {
  std::string model_id;
  PartStateReply state;
};

// A new open part: `document` read as a part document (`bad_request`
// "invalid document: {}" when it does not read), or an empty part named
// "Part"; a `name` that is not blank replaces the document's name.
std::expected<NewPart, CommandError> new_part_document(LumovessaState& state,
                                                        const std::optional<std::string>& name,
                                                        const std::optional<json::JsonValue>& document);

}  // namespace lv::document
