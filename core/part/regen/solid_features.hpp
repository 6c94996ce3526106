#pragma once
// The first stage of every solid-making feature: the feature turned, under
// an instance transform, into its tool bodies, each with the operation that
// joins it to the part and the body it aims at. The part's bodies are not
// changed here; apply_tool_bodies does that.

#include <expected>
#include <string>
#include <vector>

#include "core/part/document.hpp"
#include "core/part/regen/instance_transforms.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/regen/tool_application.hpp"

namespace lv::part {

// The tools of an extrude, revolve, box, cylinder, sphere, loft, boundary
// or sweep, in the order they were made; or the first failure's text (the
// tools made so far are released). May add feature notes and glue
// candidates to the state.
std::expected<std::vector<ToolBody>, std::string> regen_solid_feature(RegenState& state, const Feature& feature,
                                                                      const InstanceTransform& transform);

}  // namespace lv::part
