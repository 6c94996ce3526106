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

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"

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

}  // namespace lv::adapter
