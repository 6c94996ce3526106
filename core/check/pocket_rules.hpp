#pragma once
// CNC pocket rules: pocket floors are flat faces that face a tool axis, lie
// below the top of the part, are no hole bottom and are open to the tool.
// For each the narrowest width just above the floor and the depth over which
// the pocket keeps about that width are measured with rays.

#include <optional>
#include <span>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_report.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// "narrow_pocket" (with a tool radius) and "deep_pocket" findings, by setup
// direction then face; `max_depth_ratio` is the deepest allowed pocket in
// multiples of its width.
void check_pockets(const CheckModel& model, std::span<const core::Vector3> setups, std::optional<double> tool_radius,
                   double max_depth_ratio, std::vector<CheckIssue>& issues);

}  // namespace lv::check
