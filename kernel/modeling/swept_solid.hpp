#pragma once
// The operations that end in the skin builder: the swept-solid check of a
// prepared skin input, the loft (plain and with start and end conditions),
// the sweep and the tapered extrusion. Each prepares its sections (a failure
// is returned after "loft: ", "sweep: " or "tapered extrude: "), skins them
// under the crash guard and hands back the solid only when the kernel's
// validity check passes it.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/modeling/loft_end_conditions.hpp"
#include "kernel/modeling/sections/profile.hpp"
#include "kernel/modeling/sections/skin_input.hpp"
#include "kernel/modeling/sections/sweep_sections.hpp"

namespace lv::modeling {

inline constexpr std::string_view kLoftSweepLabel = "loft/sweep";
inline constexpr std::string_view kLoftLabel = "loft";
inline constexpr std::string_view kSweptSolidHint =
    "check that the sections do not intersect each other and the path does not fold back onto itself";
inline constexpr std::string_view kLoftedSolidHint =
    "lower the start/end condition weight or move the sections further apart";

// End-condition kinds as the loft receives them, one byte per end.
enum class LoftConditionKind : std::uint8_t { None = 0, Normal = 1, Tangent = 2, Curvature = 3 };

// The skin of the input without end conditions, under the guard "loft/sweep",
// validated: "the swept/lofted solid is invalid: {}" with its hint.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> check_swept_solid(const sections::SkinInput& input);

// The loft through the sections ("loft: {}" for a preparation failure).
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> loft(const std::vector<sections::PlanarProfile>& sections,
                                                                  bool ruled);

// The loft with start and end conditions (kind bytes 0 to 3, weights), the
// bodies being those the tangent and curvature kinds continue. Without
// conditions the plain loft; otherwise smooth, skinned under the guard
// "loft", "the lofted solid is invalid: {}" with its hint.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> loft_with_conditions(
    const std::vector<sections::PlanarProfile>& sections, bool ruled, std::uint8_t start_kind, double start_weight,
    std::uint8_t end_kind, double end_weight, const std::vector<api::BodyHandle>& bodies);

// The skin of a prepared input with optional end conditions under the guard
// "loft", validated: "the lofted solid is invalid: {}" with its hint. The
// last steps of loft_with_conditions.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> check_lofted_solid(const sections::SkinInput& input,
                                                                                const LoftEndSpec* start,
                                                                                const LoftEndSpec* end);

// "loft {label} condition: weight must be a positive number (got {})" unless
// the weight is finite and above 0.
[[nodiscard]] std::optional<api::KernelError> condition_weight_error(std::string_view label, double weight);

// The specification of one end: nothing for kind none; "loft {label}
// condition: weight must be a positive number (got {})" first, for every
// kind.
[[nodiscard]] std::expected<std::optional<LoftEndSpec>, api::KernelError> loft_end_spec(
    std::uint8_t kind, const std::vector<api::BodyHandle>& bodies, const std::string& label, double weight);

// The profile swept along the path ("sweep: {}").
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> sweep(const sections::PlanarProfile& profile,
                                                                   const sections::SweepPath3& path, bool fixed);

// The profile extruded from `start` to `end` along its normal with walls
// leaning by the draft angle in degrees ("tapered extrude: {}").
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> extrude_with_draft(
    const sections::PlanarProfile& profile, double start, double end, double draft_degrees);

}  // namespace lv::modeling
