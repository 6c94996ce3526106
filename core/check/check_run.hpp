#pragma once
// The design check's driver over bodies already gathered: builds one check
// model per body, runs the rule engine once over all of them and turns its
// raw findings into the report: sorted, capped per rule, numbered, rounded
// and grouped, with the checks that ran and did not, notes, statistics, the
// heatmap and the elapsed time.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"
#include "core/check/check_rules.hpp"

namespace lv::check {

// The notes a report may carry.
inline constexpr std::string_view kImportedModelNote =
    "Imported model: faces and edges are classified from the tessellation, so radii and corner detection are "
    "approximate.";
inline constexpr std::string_view kWallThicknessNote =
    "Wall thickness is measured by casting a ray inward from each surface point (ray method); thin regions between "
    "curved faces may be slightly underestimated.";

// The setup directions of a request: the ones it names that parse, in
// order, or the build direction and its opposite.
[[nodiscard]] std::vector<core::Vector3> check_setups(const CheckRequest& request, const CheckLimits& limits);

// Sorts, caps, numbers, rounds and groups the engine's findings and lists
// the checks that ran and did not into `report` (issues, summary, omitted,
// groups, performed, not_performed).
void finish_check_issues(std::vector<CheckIssue> issues, Process process, const CheckLimits& limits,
                         DesignCheckReport& report);

// The report of the bodies (at least one), or the message of a request that
// does not resolve. Faults inside model building or the rules are thrown;
// the caller contains them.
[[nodiscard]] std::expected<DesignCheckReport, std::string> run_check_rules(
    std::string_view model_id, std::optional<std::uint64_t> revision, std::span<const CheckBodyInput> bodies,
    const CheckRequest& request, const RuleEngineOptions& options = {});

}  // namespace lv::check
