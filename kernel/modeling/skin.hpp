#pragma once
// The skin builder: the sections of a loft, sweep or tapered extrusion become
// one closed solid, span by span between break sections. A span of two
// sections without end conditions is ruled (exact planes and coaxial bands
// where they apply); longer spans, and spans with a conditioned end, are one
// smooth interpolation through their sections. The first and last sections
// are capped unless the skin closes on itself.

#include <expected>

#include "kernel/api/kernel_error.hpp"
#include "kernel/modeling/loft_end_conditions.hpp"
#include "kernel/modeling/sections/skin_input.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

// The operation label under which the skin's solid is assembled.
inline constexpr std::string_view kSkinLabel = "skin";

// The solid of the skin, or the first failure (kind 5): the skin input's
// own check, "section {} loop {} has fewer than two segments", "a closed skin
// needs a break between its first and last sections", "skin produced
// coordinates that are not finite (the model is too large)", "section {}
// loop {} is not closed at segment {}", "cannot match section curves: {}",
// "skin surface: {}", and those of the conditions, interpolation, caps and
// solid assembly. End conditions are ignored on a closed skin. Cancellation
// is checked before each side face.
[[nodiscard]] std::expected<topology::Solid, api::KernelError> build_skin(const sections::SkinInput& input,
                                                                        const LoftEndSpec* start,
                                                                        const LoftEndSpec* end);

}  // namespace lv::modeling
