#pragma once
// Finding a drawing's source model (an open model by id, or a part,
// assembly or STEP file by path, opened when it is not open yet) and
// opening drawing files and recovery snapshots as open drawings.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/document/lumovessa_state.hpp"
#include "core/document/model_open.hpp"
#include "core/document/values/command_error.hpp"
#include "core/drawing/sheet_records.hpp"
#include "core/part/regen/model_summary.hpp"

namespace lv::document {

struct ResolvedSource {
  std::string model_id;
  drawing::SourceKind kind = drawing::SourceKind::Part;
  friend bool operator==(const ResolvedSource&, const ResolvedSource&) = default;
};

// The source named by `source`: an open part, assembly or imported model
// by id; else a path (joined to `base` when relative) with the extension
// lvcad, lvasm, step or stp, matched against the open models' files, or
// opened as a new model.
std::expected<ResolvedSource, CommandError> resolve_drawing_source(LumovessaState& state, std::string_view source,
                                                                   const std::optional<std::filesystem::path>& base);

// Opens drawing text as an open drawing: read, schema and validation
// checked, its source resolved (the override when given, else its
// `source.model`, relative to the drawing's folder) and read once; only
// then registered. Saved revision 1 when opened from a file, none from a
// recovery snapshot.
std::expected<part::ModelSummary, CommandError> read_drawing_file(LumovessaState& state, std::string_view text,
                                                                  const std::optional<std::filesystem::path>& path,
                                                                  std::optional<std::string_view> source_override,
                                                                  bool from_snapshot);

// The opener of ".lvdrw" files for open_model_file.
ModelOpener drawing_file_opener();

}  // namespace lv::document
