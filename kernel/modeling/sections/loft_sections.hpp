#pragma once
// The preparation of a loft: planar sections (an outer loop and the same
// number of holes each) become oriented loops in space, lined up so that
// corresponding vertices face each other and matched to equal segment
// counts, in a skin input whose positions are the distances between the
// sections' centroids. The boundary surface without guides uses it too.

#include <expected>
#include <string>
#include <vector>

#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/skin_input.hpp"

namespace lv::sections {

// The skin input of the loft, or the first failure's text (which the loft
// reports after "loft: "). With `ruled` every section is a break; otherwise
// only the first and the last.
[[nodiscard]] std::expected<SkinInput, std::string> build_loft(const std::vector<PlanarProfile>& sections,
                                                              bool ruled);

}  // namespace lv::sections
