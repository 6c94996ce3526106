#pragma once
// Inside-corner rules. A rotating cutter cannot cut a sharp inside corner
// along its own axis nor an inside radius below its own; in a moulded part
// sharp inside corners concentrate stress and disturb the melt flow.

#include <optional>
#include <span>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_report.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// CNC: "sharp_internal_corner" (error) for every concave straight edge along
// a setup direction; with a tool radius, "internal_corner_radius" (warning)
// for every concave cylinder off the holes whose axis runs along a setup
// direction and whose radius is below the tool's.
void check_cnc_corners(const CheckModel& model, std::span<const core::Vector3> setups,
                       std::optional<double> tool_radius, std::vector<CheckIssue>& issues);

// Injection: one "sharp_internal_corner" info per body counting its concave
// straight edges.
void check_moulded_corners(const CheckModel& model, std::optional<double> min_wall, std::vector<CheckIssue>& issues);

}  // namespace lv::check
