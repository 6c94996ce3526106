#pragma once
// Opening any file the program understands as an open model, chosen by the
// file's extension: a STEP file becomes an imported model (display bodies
// that can be viewed and measured), a part file an editable part; assembly
// and drawing files go to their own openers. An imported model can later be
// converted into an editable part that carries the STEP file inside.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/summaries.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/model_summary.hpp"

namespace lv::document {

// The chord tolerance every caller hands to the STEP import.
inline constexpr double kImportChordTolerance = 0.05;

// An opener of one file kind: the state, the path as given and the file's
// bytes to the new model's summary.
using ModelOpener = std::function<std::expected<part::ModelSummary, CommandError>(
    LumovessaState&, const std::filesystem::path&, const part::SharedBytes&)>;

// The openers of the kinds whose documents live in other modules. While the
// drawing opener is not set, drawings are refused as `unsupported`;
// assemblies open through open_assembly_file unless one is given.
struct ModelOpeners {
  ModelOpener assembly;  // ".lvasm", given bytes that read as an assembly
  ModelOpener drawing;   // ".lvdrw"
};

// The lower-cased extension of the path's last name, or "" when it has none
// (no ordinary last name, a name whose only dot is its first character, or
// text after the dot that is not UTF-8).
std::string model_file_extension(const std::filesystem::path& path);

// The id of the open model that holds the file at `path`: a part
// (".lvcad"), assembly (".lvasm") or imported STEP model (".step", ".stp")
// whose source is the same file once symbolic links and relative parts are
// resolved (compared as given where a path cannot be resolved). None when
// no such model is open or the extension opens no such model.
std::optional<std::string> open_model_of_file(const LumovessaState& state, const std::filesystem::path& path);

// Opens the file by its extension ("step", "stp", "lvcad", "lvasm",
// "lvdrw"); any other is refused before the file is read.
std::expected<part::ModelSummary, CommandError> open_model_file(LumovessaState& state,
                                                                const std::filesystem::path& path,
                                                                double import_option = kImportChordTolerance,
                                                                const ModelOpeners& openers = {});

// Imports STEP bytes as a read-only model: one display body per body with a
// valid mesh (ids "b" and the body's position in the import), meshes with
// non-finite points repaired, and the exact model kept in the shared import
// cache under the file's content id, where a conversion and import features
// find it.
std::expected<part::ModelSummary, CommandError> import_step_model(LumovessaState& state,
                                                                  const std::filesystem::path& path,
                                                                  const part::SharedBytes& bytes,
                                                                  double import_option);

struct ConvertedPart {
  std::string model_id;
  PartStateReply state;
};

// A new, unsaved part whose one import feature brings in the imported
// model's STEP file, read again and embedded under its content id. The
// imported model stays open; a conversion whose feature fails closes its
// part again.
std::expected<ConvertedPart, CommandError> convert_step_to_part(LumovessaState& state, std::string_view model_id);

}  // namespace lv::document
