#pragma once
// The rebuilding of an assembly from its document: parameters evaluated,
// the distinct component sources loaded (in parallel), components placed
// and named, mates prepared and solved, and the solved placements written
// back into the components' transforms. Nothing in the document changes;
// the caller decides whether the outcome is committed.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/component_loading.hpp"
#include "core/assembly/document.hpp"
#include "core/assembly/regen/regen_state.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::assembly {

// A component pulled by a grab point toward a target, both in assembly
// coordinates (mm).
struct DragSpec {
  std::string component;
  core::Point3 grab;
  core::Point3 target;
};

// Rounding of written-back numbers: to 1e-10, halves away from zero, never
// -0.
inline constexpr double kWriteBackRounding = 1e10;
// A component whose placement changed less than this (mm, rotations times
// the scale) did not move and keeps its transform as written.
inline constexpr double kUnmovedTolerance = 1e-12;

// The whole-run failures are "cancelled" (the operation was cancelled once
// the sources had loaded) and "no loaded component '{}' to drag"; every
// other problem is recorded in the state.
inline constexpr std::string_view kRegenCancelledText = "cancelled";

std::expected<AssemblyRegenState, std::string> regen_assembly(const interface::Kernel& kernel,
                                                              const AssemblyDocument& document,
                                                              const ComponentLoadingContext& loading,
                                                              const std::optional<std::filesystem::path>& base,
                                                              const std::optional<DragSpec>& drag);

// The assembly-coordinate box of a model's bodies under a placement: every
// display-mesh vertex (the body's own box corners when it has no mesh),
// non-finite placed points left out.
api::BoundingBox component_bounds(std::span<const ModelBody> bodies, const solver::RigidTransform& placement);

// The box of display-mesh positions (x, y, z floats) under a placement,
// non-finite placed points left out.
api::BoundingBox placed_positions_bounds(std::span<const float> positions, const solver::RigidTransform& placement);

// The first component with exactly this id, or null; whether a mate has it.
const Component* find_component(const std::vector<Component>& components, std::string_view id);
bool mate_id_exists(const std::vector<Mate>& mates, std::string_view id);

// The transform a solved placement is written back as: position rounded,
// and a quaternion when `as_quaternion`, else angles (left out when all
// three are zero).
Transform transform_from_placement(const solver::RigidTransform& placement, bool as_quaternion);

// Copies the solved transform of every loaded, ok component result into the
// matching component (results in document order).
void write_back_transforms(AssemblyDocument& document, const AssemblyRegenState& state);

}  // namespace lv::assembly
