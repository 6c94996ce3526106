#pragma once
// STEP export: a list of bodies as the complete text of one ISO 10303-21
// file of application protocol 214 (schema AUTOMOTIVE_DESIGN, millimetres,
// radians), for the caller to save. Each solid is written as one solid per
// lump of its nested shells (MANIFOLD_SOLID_BREP, or BREP_WITH_VOIDS with its
// voids), the exact open shell of a mesh-only body as a
// SHELL_BASED_SURFACE_MODEL.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/matrix.hpp"

namespace lv::adapter {

inline constexpr std::string_view kStepExportLabel = "STEP export";
inline constexpr std::string_view kNothingToExportMessage = "nothing to export: the part has no bodies";
inline constexpr std::string_view kMeshOnlyStepHint = "export it as STL, OBJ or 3MF instead";

// The file text, or the first failure: a mesh-only body without an open
// shell (kind mesh-only body), the refusals of topology::solid_of (another
// kernel's body, a face), "nothing to export: the part has no bodies" for no
// body, a writer's failure (kind 5), and "the operation was cancelled" when
// the thread's cancel token is set during or after the grouping of a solid
// or once the text is built, which is then dropped. Runs under the crash
// guard labelled "STEP export"; a crash inside one solid's grouping only
// leaves that solid ungrouped. The bodies are not changed.
[[nodiscard]] std::expected<std::string, api::KernelError> export_step(std::span<const api::BodyHandle> bodies,
                                                                      std::string_view name);

// A body to write with export_step_copies: as it is when `placements` is
// empty, otherwise once, in its own place, and then copied to every
// placement, each a rigid motion (is_rigid_placement).
struct StepExportItem {
  api::BodyHandle body;
  std::vector<core::Matrix4> placements;
};

inline constexpr std::string_view kNotRigidPlacementMessage =
    "a copy in a STEP file can only be placed by a rotation and a translation";
inline constexpr std::string_view kCopiedMeshOnlyMessage = "a mesh-only body cannot be copied in a STEP file";

// Whether m moves without scaling or mirroring: its last row (0, 0, 0, 1),
// its rotation columns unit, at right angles and right-handed within 1e-12
// (in their dot products), every entry finite.
[[nodiscard]] bool is_rigid_placement(const core::Matrix4& m) noexcept;

// export_step of the items, where an item with placements has its solids
// (one per lump) written once and every placement as a copy of them (a
// MAPPED_ITEM of the file's shape representation): the file then holds each
// solid's geometry once however often it is placed, and a reader places the
// copies. #10 lists the solids of the items without placements, in item
// order, then the copies in item and placement order. Fails, besides
// export_step's failures, with kNotRigidPlacementMessage for a placement that
// is not rigid and kCopiedMeshOnlyMessage for a mesh-only body with
// placements (kind invalid argument both).
[[nodiscard]] std::expected<std::string, api::KernelError> export_step_copies(std::span<const StepExportItem> items,
                                                                             std::string_view name);

}  // namespace lv::adapter
