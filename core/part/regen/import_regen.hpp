#pragma once
// Rebuild of the import feature: the STEP solids of an embedded or linked
// file, imported through the kernel once and kept in the shared import
// cache, placed by the feature's rotation and translation and joined to the
// part like tool bodies.

#include <expected>
#include <string>

#include "core/part/features/import_feature.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::part {

// The note ("1 solid(s) from model.step", then the import notices) or the
// failure text. Solids joined before a failure stay in the state.
std::expected<std::string, std::string> regen_import_feature(RegenState& state, const ImportFeature& feature);

}  // namespace lv::part
