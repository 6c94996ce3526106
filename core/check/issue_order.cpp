#include "core/check/issue_order.hpp"

#include <algorithm>

#include "kernel/core/numeric.hpp"

namespace lv::check {

bool issue_before(const CheckIssue& a, const CheckIssue& b) noexcept {
  if (a.severity != b.severity) return a.severity < b.severity;
  // std::string compares its bytes as unsigned char, a prefix first.
  if (const int c = a.location.body_id.compare(b.location.body_id); c != 0) return c < 0;
  if (const int c = a.rule.compare(b.rule); c != 0) return c < 0;
  const double keys_a[] = {a.value.value_or(0.0), a.location.point.x, a.location.point.y, a.location.point.z};
  const double keys_b[] = {b.value.value_or(0.0), b.location.point.x, b.location.point.y, b.location.point.z};
  for (std::size_t i = 0; i < 4; ++i) {
    if (const int c = core::total_order_compare(keys_a[i], keys_b[i]); c != 0) return c < 0;
  }
  return false;
}

void sort_issues(std::vector<CheckIssue>& issues) {
  // A stable sort by a strict weak order gives the same order as the
  // insertion sort of short lists and the merge sort of long ones.
  std::stable_sort(issues.begin(), issues.end(), issue_before);
}

bool cap_issue_count(RuleCounts& counts, RuleCounts& omitted, std::string_view rule) {
  auto it = counts.find(rule);
  if (it == counts.end()) it = counts.emplace(std::string(rule), 0).first;
  if (++it->second <= kMaxIssuesPerRule) return true;
  auto dropped = omitted.find(rule);
  if (dropped == omitted.end()) dropped = omitted.emplace(std::string(rule), 0).first;
  ++dropped->second;
  return false;
}

}  // namespace lv::check
