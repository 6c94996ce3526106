#pragma once
// The preparation of a tapered extrusion: the profile's loops offset in
// their plane by the amount the draft angle asks for at each level (the two
// ends, and the profile plane when the range crosses it), placed on parallel
// planes as the breaks of a ruled skin.

#include <expected>
#include <string>

#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/skin_input.hpp"

namespace lv::sections {

// Draft angles of this magnitude or more are refused.
inline constexpr double kMaxDraftDegrees = 89.0;

// The skin input of the tapered extrusion from `start` to `end` along the
// plane normal, walls leaning by `draft_degrees` (a positive angle shrinks
// the sections away from the profile plane), or the failure's text (which
// the operation reports after "tapered extrude: ").
[[nodiscard]] std::expected<SkinInput, std::string> build_tapered_extrusion(const PlanarProfile& profile,
                                                                           double start, double end,
                                                                           double draft_degrees);

}  // namespace lv::sections
