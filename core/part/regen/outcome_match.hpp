#pragma once
// Whether a fresh regeneration tells the same as an earlier result of the
// same document (a geometry cache restored at opening): the background
// check of a part and the component check of an assembly ask it.

#include "core/part/regen/regen_state.hpp"

namespace lv::part {

// The relative tolerance of volumes and box coordinates.
inline constexpr double kOutcomeMatchTolerance = 1e-6;

// True when both have the same feature reports (id, status, message; times
// are not compared) and the same bodies in order: id, name and exact flag,
// the same mesh (shared or byte-equal), face and edge counts, volumes both
// absent or within max(|cached|, 1) x 1e-6, boxes both empty or every
// coordinate within max(1, the fresh box's largest extent) x 1e-6.
bool regen_outcome_matches(const RegenOutcome& cached, const RegenOutcome& fresh);

}  // namespace lv::part
