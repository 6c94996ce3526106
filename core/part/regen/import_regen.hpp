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
//
// Every face of an imported solid is named, in the feature's scope, by its
// place in the file: the solid's number among the file's solids and the
// face's number within that solid as the file lists it ("f3:s1.17"). The
// same file imported again (moved, with other solids chosen, joined to
// other bodies) names its faces alike; a file written again by another
// program may list them otherwise.
std::expected<std::string, std::string> regen_import_feature(RegenState& state, std::string_view scope,
                                                             const ImportFeature& feature);

}  // namespace lv::part
