#pragma once
// The hole branch of the solid features: the hole record is checked, every
// point placed on the hole's plane and moved by the instance transform, its
// depth worked out from the end condition, and the cut tools made; every
// drilled location (and thread) is recorded for reports, drawings and the
// geometry cache.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/features/hole.hpp"
#include "core/part/regen/instance_transforms.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/regen/tool_application.hpp"

namespace lv::part {

// The cut tools of every point, in point order and, within a point, in the
// order made; notes, drill-point tools, hole and thread records are added
// to the state point by point. Tapped threads without a length keep
// `through` set for measure_through_threads after the cut.
std::expected<std::vector<ToolBody>, std::string> regen_hole_feature(RegenState& state, std::string_view feature_id,
                                                                     const Hole& hole,
                                                                     const InstanceTransform& transform);

}  // namespace lv::part
