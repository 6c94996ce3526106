#pragma once
// A drawing's crash-recovery snapshot: the drawing file text as a save
// would write it, its source pointed at the source model's file when the
// model is open and has one, else the source model's id recorded beside
// it; and a snapshot opened again as a drawing that counts as never saved.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/regen/model_summary.hpp"

namespace lv::document {

struct DrawingRecoveryText {
  std::string name;
  std::optional<std::string> source_path;  // the drawing's own file
  std::uint64_t revision = 0;
  bool dirty = false;
  std::string text;
  std::optional<std::string> source_model_id;  // when no file of the source was found
};

// Collected under the drawing's own locks; the look-up's errors unchanged,
// a writer's failure `internal`.
std::expected<DrawingRecoveryText, CommandError> collect_drawing_recovery(const LumovessaState& state,
                                                                          std::string_view model_id);

// Opens snapshot text as a drawing that counts as never saved, at the
// snapshot's recorded path, taking `source_model_id` (a model reopened in
// this run) as its source when given.
std::expected<part::ModelSummary, CommandError> reopen_drawing_snapshot(LumovessaState& state, std::string_view text,
                                                                        const std::optional<std::string>& source_path,
                                                                        const std::optional<std::string>& source_model_id);

}  // namespace lv::document
