/*
 * Checks the order in which findings are sorted and the cap on how many are kept per rule. The
 * sorting tests give each finding a one-letter message, so a whole order can be compared as one
 * string. The cap test drives two count maps through repeated calls and checks what they hold
 * afterwards.
 */
#include "core/check/issue_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lv::check {
namespace {

// An omitted value stays absent instead of becoming 0, which the sorting test depends on.
CheckIssue issue(Severity severity, std::string body, std::string rule, std::optional<double> value = {},
                 core::Point3 point = {}, std::string message = {}) {
  CheckIssue i;
  i.severity = severity;
  i.location.body_id = std::move(body);
  i.rule = std::move(rule);
  i.value = value;
  i.location.point = point;
  i.message = std::move(message);
  return i;
}

std::string messages(const std::vector<CheckIssue>& issues) {
  std::string out;
  for (const CheckIssue& i : issues) out += i.message;
  return out;
}

TEST(IssueOrder, Keys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Sorted, the error b leads and the info c ends the list. Between them, body b1 precedes b10;
  // within b1, g goes first by rule, then e and d at zero, i, a and j at 0.5, and f with NaN.
  std::vector<CheckIssue> issues = {
      issue(Severity::Warning, "b1", "min_wall", 0.5, {}, "a"),
      issue(Severity::Error, "b2", "min_wall", {}, {}, "b"),           // an error of b2 before warnings of b1
      issue(Severity::Info, "b1", "a_rule", {}, {}, "c"),
      issue(Severity::Warning, "b1", "min_wall", {}, {}, "d"),         // absent value counts as 0
      issue(Severity::Warning, "b1", "min_wall", -0.0, {}, "e"),       // -0 before the absent (+0)
      issue(Severity::Warning, "b1", "min_wall", nan, {}, "f"),        // NaN last
      issue(Severity::Warning, "b1", "max_wall", 9.0, {}, "g"),        // rule before value
      issue(Severity::Warning, "b10", "a", 0.0, {}, "h"),              // a prefix sorts first
      issue(Severity::Warning, "b1", "min_wall", 0.5, {0, 0, -1}, "i"), // point z breaks the tie
      issue(Severity::Warning, "b1", "min_wall", 0.5, {}, "j"),       // equal to "a": stays after it
  };
  sort_issues(issues);
  EXPECT_EQ(messages(issues), "bgediajfhc");
  // Long lists sort the same way (stable).
  std::vector<CheckIssue> many;
  // Severity alternates and values repeat every five entries, so entries 0, 10, 20 and 30 tie
  // completely and must keep their order.
  for (int i = 0; i < 40; ++i) {
    many.push_back(issue(i % 2 ? Severity::Warning : Severity::Error, "b1", "r", double(i % 5), {},
                         std::string(1, static_cast<char>('A' + i))));
  }
  std::vector<CheckIssue> expected = many;
  // Body, rule and point are equal throughout, so severity and value are the only keys this
  // reference order needs.
  std::stable_sort(expected.begin(), expected.end(), [](const CheckIssue& a, const CheckIssue& b) {
    if (a.severity != b.severity) return a.severity < b.severity;
    return *a.value < *b.value;
  });
  sort_issues(many);
  EXPECT_EQ(messages(many), messages(expected));
}

TEST(IssueOrder, CapPerRule) {
  RuleCounts counts;
  RuleCounts omitted;
  int kept = 0;
  // Each call counts one finding and returns whether it may be kept; from the 26th on it goes to
  // the omitted map instead.
  for (int i = 0; i < 27; ++i) kept += cap_issue_count(counts, omitted, "min_wall") ? 1 : 0;
  EXPECT_EQ(kept, 25);
  EXPECT_EQ(omitted, (RuleCounts{{"min_wall", 2}}));
  for (int i = 0; i < 30; ++i) kept += cap_issue_count(counts, omitted, "hole_spacing") ? 1 : 0;
  // The total carries on from the first rule: 25 more are kept, because each rule has its own
  // allowance.
  EXPECT_EQ(kept, 50);
  EXPECT_EQ(omitted, (RuleCounts{{"hole_spacing", 5}, {"min_wall", 2}}));
  // Counts include the omitted findings, so this is 27 and not 25.
  EXPECT_EQ(counts.at("min_wall"), 27u);
  RuleCounts fresh;
  RuleCounts none;
  for (int i = 0; i < 25; ++i) EXPECT_TRUE(cap_issue_count(fresh, none, "x"));
  // Exactly 25 findings leave no entry at all, not an entry of zero.
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace lv::check
