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
// leaves that solid ungrouped. The bodies are not changed. Bodies that are
// placed copies of one solid (step_export_items) are written as that solid
// once with a copy per placement (export_step_copies), after the others.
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

// What a placed body keeps of the solid it was placed from: that solid (its
// own body, at its own place) and the rigid placement that moved it here.
struct StepCopyOf {
  api::BodyHandle source;
  core::Matrix4 placement = core::Matrix4::identity();
};

// Records on `copy`, an exact solid made just now as `source` moved by
// `placement` and not yet shared, that it is that copy; nothing for another
// body, a source that is no exact solid or a placement that is not rigid.
// The record stays with this body only: any body made from it (an edit, a
// move that scales, mirrors or shears) starts without one, a body differing
// from it only in names or ids takes it over, and a body it becomes by a
// rigid transform_body (is_rigid_placement) is marked as the same source's
// copy placed by that motion after this placement.
void mark_step_copy(const api::BodyHandle& copy, const api::BodyHandle& source, const core::Matrix4& placement);

// The record mark_step_copy left on the body, or null.
[[nodiscard]] const StepCopyOf* step_copy_of(const api::BodyHandle& body);

// The bodies as export_step writes them: where two or more are the same
// solid placed (bodies marked as its copies, and the solid itself as a copy
// at the identity), that solid is one item with their placements, at the
// place of the first of them; every other body an item as it is.
[[nodiscard]] std::vector<StepExportItem> step_export_items(std::span<const api::BodyHandle> bodies);

}  // namespace lv::adapter
