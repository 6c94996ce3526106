#pragma once
// Sheet-metal rules: every body is one bent sheet. Its thickness is the
// weighted median of the walls that face straight back; the rules name the
// nearest common gauge, flag regions of another thickness and bends that are
// sharp or tighter than the bend-radius ratio allows.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"
#include "core/check/wall_rays.hpp"

namespace lv::check {

// The thickness of the first pair at which the running weight reaches half
// the total, pairs of weight not above 0 dropped, sorted by thickness; none
// without such a pair.
[[nodiscard]] std::optional<double> weighted_median(std::vector<std::pair<double, double>> pairs);

// "sheet_thickness" and "bend_radius" findings; the body's sheet thickness,
// none when no facing-back wall of positive weight was found.
std::optional<double> check_sheet_metal(const CheckModel& model, const std::vector<ThicknessSample>& hits,
                                        const CheckLimits& limits, std::vector<CheckIssue>& issues);

}  // namespace lv::check
