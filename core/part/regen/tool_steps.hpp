#pragma once
// The three ways a solid feature reaches the part's bodies: the tool-body
// step (build the feature's tool bodies, combine them with the part), the
// hole step (the same, counting the holes and reviewing the threads it
// added) and pattern instancing (the source features built again under every
// instance transform).

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "core/part/regen/instance_transforms.hpp"
#include "core/part/regen/patterns.hpp"
#include "core/part/regen/regen_feature.hpp"
#include "core/part/regen/tool_application.hpp"

namespace lv::part {

// Builds a feature's tool bodies placed by a transform, or fails with a text.
using SolidToolBuilder =
    std::function<std::expected<std::vector<ToolBody>, std::string>(RegenState&, const Feature&, const InstanceTransform&)>;

// The builder of the solid feature kinds (regen_solid_feature).
const SolidToolBuilder& solid_tool_builder();

FeatureOutcome regen_tool_body_step(RegenState& state, const Feature& feature, const SolidToolBuilder& build);
FeatureOutcome regen_hole_step(RegenState& state, const Feature& feature, const SolidToolBuilder& build);
// The pattern's plan instanced: for every instance transform T, every source
// record (in document order) and every placement P, the source built under
// T × P and combined.
FeatureOutcome regen_pattern_instances(RegenState& state, const Feature& pattern, const PatternPlan& plan,
                                       const SolidToolBuilder& build);

}  // namespace lv::part
