#pragma once
// The per-kind builders behind regen_solid_feature and the rules they share.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/part/features/extrude_revolve.hpp"
#include "core/part/features/loft.hpp"
#include "core/part/features/primitives.hpp"
#include "core/part/features/sweep.hpp"
#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/instance_transforms.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/regen/tool_application.hpp"

namespace lv::part::solid {

using Tools = std::expected<std::vector<ToolBody>, std::string>;

// The shared rules: the operation (given, else add with bodies and new
// without), the target copied onto every tool, every tool moved by the
// instance transform.
struct ToolSink {
  RegenState& state;
  const InstanceTransform& transform;
  SolidOperation operation;
  std::optional<std::string> target;
  std::vector<ToolBody> tools;

  ToolSink(RegenState& state, const InstanceTransform& transform, std::optional<SolidOperation> op,
           std::optional<std::string> target)
      : state(state),
        transform(transform),
        operation(op ? *op : (state.bodies.empty() ? SolidOperation::New : SolidOperation::Add)),
        target(std::move(target)) {}

  // Moves the body and appends it; the moved handle, or the failure text.
  std::expected<api::BodyHandle, std::string> add(api::BodyHandle body) {
    auto moved = transform_tool(state, std::move(body), transform);
    if (!moved) return std::unexpected(std::move(moved.error()));
    tools.push_back(ToolBody{target, *moved, operation});
    return std::move(*moved);
  }
};

Tools extrude_tools(RegenState& state, const Extrude& e, const InstanceTransform& transform);
Tools revolve_tools(RegenState& state, const Revolve& r, const InstanceTransform& transform);
Tools box_tools(RegenState& state, const BoxFeature& b, const InstanceTransform& transform);
Tools cylinder_tools(RegenState& state, const Cylinder& c, const InstanceTransform& transform);
Tools sphere_tools(RegenState& state, const Sphere& s, const InstanceTransform& transform);
Tools loft_tools(RegenState& state, const Loft& l, const InstanceTransform& transform);
Tools boundary_tools(RegenState& state, const Boundary& b, const InstanceTransform& transform);
Tools sweep_tools(RegenState& state, const Sweep& s, const InstanceTransform& transform);

}  // namespace lv::part::solid
