#pragma once
// The order of a design check's issues and the cap of 25 issues per rule.
//
// Issues sort by severity (errors first), body id, rule id (both byte-wise),
// value (an absent value counts as 0) and the point's x, y, z, numbers in
// IEEE total order; issues equal in all of these keep their order. The run
// sorts the issues of all bodies once, then walks them front to back through
// the cap and drops every issue it refuses, counting the dropped ones per
// rule.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/check_report.hpp"

namespace lv::check {

// Issues of one rule beyond this many are left out of the report.
inline constexpr std::uint64_t kMaxIssuesPerRule = 25;

// Per-rule counts, keyed by rule id.
using RuleCounts = std::map<std::string, std::uint64_t, std::less<>>;

// Whether a comes before b in the issue order.
[[nodiscard]] bool issue_before(const CheckIssue& a, const CheckIssue& b) noexcept;

// Sorts in place, stably, in the issue order.
void sort_issues(std::vector<CheckIssue>& issues);

// Counts one more issue of the rule and answers whether it stays: true for
// the first 25 of a rule; from the 26th on false, counting it in `omitted`.
[[nodiscard]] bool cap_issue_count(RuleCounts& counts, RuleCounts& omitted, std::string_view rule);

}  // namespace lv::check
