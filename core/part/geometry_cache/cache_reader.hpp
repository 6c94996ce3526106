#pragma once
// Restoring a part's regeneration outcome from its geometry cache, with
// every way a cache is refused. A refused cache is never the user's error:
// the caller logs the text and regenerates the part.

#include <expected>
#include <string>
#include <string_view>

#include "core/part/document.hpp"
#include "core/part/import_source.hpp"
#include "core/part/part_file.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

inline constexpr std::string_view kCacheForOtherVersion = "the geometry cache is for another version of this part";
inline constexpr std::string_view kCacheFormatMismatch = "geometry cache format or key mismatch";
inline constexpr std::string_view kCacheFeaturesMismatch = "geometry cache features do not match the document";
inline constexpr std::string_view kCacheTrailingData = "geometry cache has trailing data";
inline constexpr std::string_view kAppearanceCrash = "internal crash while resolving appearances";

// A new outcome from the cache (feature times 0, fresh parameters and
// styles, an empty feature-result cache), or the refusal text. The document
// must be validated already.
std::expected<RegenOutcome, std::string> inflate_geometry_cache(const interface::Modeler& modeler,
                                                                std::string_view kernel_name,
                                                                const PartDocument& document,
                                                                const ImportContext& context,
                                                                const GeometryCacheEntry& entry);

}  // namespace lv::part
