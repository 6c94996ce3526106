#pragma once
// Rebuild of the thread feature: a screw thread on one cylindrical face
// group of a body, a hole wall (internal) or a shaft (external). The
// cylinder is checked and measured, the size resolved and checked against
// the diameter, and the thread recorded; a modeled thread also cuts its
// groove from the body.

#include <expected>
#include <string>
#include <string_view>

#include "core/part/features/hole.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::part {

// The note ("M8x1.25 - 6g external, 20 long (cosmetic)") or the failure
// text; a failure leaves the thread records unchanged.
std::expected<std::string, std::string> regen_thread_feature(RegenState& state, std::string_view feature_id,
                                                             const Thread& thread);

}  // namespace lv::part
