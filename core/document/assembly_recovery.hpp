#pragma once
// An assembly's crash-recovery snapshot: the assembly file text of the
// current document with its relative component files made absolute, so that
// the snapshot still finds them from inside the recovery folder; and a
// snapshot opened again as an assembly that counts as never saved.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/regen/model_summary.hpp"

namespace lv::document {

struct AssemblyRecoveryText {
  std::string name;
  std::optional<std::string> source_path;  // the assembly's own file
  std::uint64_t revision = 0;
  bool dirty = false;
  std::string text;
};

// Collected under the assembly's read lock; the look-up's errors unchanged,
// a writer's refusal `internal`.
std::expected<AssemblyRecoveryText, CommandError> collect_assembly_recovery(const DocumentRegistry& registry,
                                                                            std::string_view model_id);

// Opens snapshot text as an assembly that counts as never saved, at the
// snapshot's recorded path; text that is no assembly document is `parse`,
// a failed first regeneration is replied as it is.
std::expected<part::ModelSummary, CommandError> reopen_assembly_snapshot(LumovessaState& state, std::string_view text,
                                                                         const std::optional<std::string>& source_path);

}  // namespace lv::document
