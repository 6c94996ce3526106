#pragma once
// What an import feature needs to know of a STEP file before it is
// regenerated: whether the file hides bodies and whether its layout places
// them. The answer comes from the shared import cache under the file's
// content id, or from one import that is then stored there, so that the
// regeneration that follows reuses the parse.

#include <cstdint>
#include <span>

#include "core/document/lumovessa_state.hpp"
#include "core/part/regen/import_cache.hpp"

namespace lv::document {

struct StepProbe {
  bool hides_bodies = false;  // the import reports "hidden_bodies"
  bool placed = false;        // the layout scales or moves a shell
};

// The kernel's import of STEP bytes from the shared import cache under the
// bytes' content id, or imported once and stored there; nothing when the
// kernel has no modeller or no extensions, or the import fails. Model
// opening, import features and the exact solids of imported models share
// the parse this way.
part::ImportCache::SharedResult shared_step_import(const LumovessaState& state, std::span<const std::uint8_t> bytes);

// Both false when the kernel has no modeller or the import fails.
StepProbe step_file_hides_bodies(const LumovessaState& state, std::span<const std::uint8_t> bytes);

}  // namespace lv::document
