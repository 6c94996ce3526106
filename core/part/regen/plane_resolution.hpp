#pragma once
// Plane specifications turned into plane frames during regeneration: a
// standard plane, explicit numbers, a planar face of a body built so far or
// an earlier plane feature, each pushed along its normal by an offset.

#include <expected>
#include <string>

#include "core/part/regen/regen_state.hpp"
#include "core/part/values/plane.hpp"

namespace lv::part {

// The plane's frame, or the first failure's text. Reads the state only.
std::expected<PlaneFrame, std::string> regen_plane_feature(const RegenState& state, const Plane& plane);

}  // namespace lv::part
