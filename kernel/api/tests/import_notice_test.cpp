/*
 * Checks how import notices are condensed into summary lines. Notices with the same code and
 * warning flag form one group; a single notice shows its own message, several named ones show a
 * heading with a count and the names. The tests cover the texts through a table, then the fields
 * of a summary and the warnings-only list, and last the collecting of notices in a report.
 */
#include "kernel/api/import_notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lv::api::ImportNotice;

ImportNotice notice(std::string code, std::string message, std::optional<std::string> subject, bool warning) {
  return ImportNotice{std::move(code), std::move(message), std::move(subject), warning};
}

// Numbers from 1, so the prefix "Body " with n = 3 gives Body 1 to Body 3. The messages must not
// show up in the summary of such a group.
std::vector<ImportNotice> named(const std::string& code, const std::string& prefix, int n, bool warning) {
  std::vector<ImportNotice> out;
  for (int i = 1; i <= n; ++i) {
    out.push_back(notice(code, "message " + std::to_string(i), prefix + std::to_string(i), warning));
  }
  return out;
}

TEST(ImportNotices, SummariesByGroup) {
  struct Case {
    const char* name;
    std::vector<ImportNotice> notices;
    std::vector<std::string> summaries;
  };
  // With seven shells the first five names are shown and 7 - 5 = 2 are left for "and 2 more";
  // "Shell " is written once because every name starts with it, while "Body " is repeated. One
  // nameless notice makes its group fall back to joined messages. A group keeps the place of its
  // first notice, even when another code comes in between.
  const Case cases[] = {
      {"no notices", {}, {}},
      {"one notice shows its message", {notice("mesh_invalid", "Shell #4: bad mesh", "Shell #4", true)},
       {"Shell #4: bad mesh"}},
      {"named bodies",
       named("faces_dropped", "Body ", 3, true),
       {"Faces could not be tessellated: 3 bodies (Body 1, Body 2, Body 3)"}},
      {"shell names shortened, five shown",
       named("shell_skipped", "Shell ", 7, true),
       {"Skipped, nothing could be displayed: 7 bodies (Shell 1, 2, 3, 4, 5, ... and 2 more)"}},
      {"a notice without a name: messages joined",
       {notice("mesh_only_body", "first", "A", true), notice("mesh_only_body", "second", std::nullopt, true)},
       {"first; second"}},
      {"different warning flags: two groups",
       {notice("surface_body", "a", "A", false), notice("surface_body", "b", "B", true)},
       {"a", "b"}},
      {"unknown code is its own heading",
       {notice("x_y", "a", "A", false), notice("x_y", "b", "B", false)},
       {"x_y: 2 bodies (A, B)"}},
      {"groups in order of first notice",
       {notice("no_triangles", "n1", "P", true), notice("hidden_bodies", "h", std::nullopt, false),
        notice("no_triangles", "n2", "Q", true)},
       {"Produced no triangles: 2 bodies (P, Q)", "h"}},
      {"mixed names are not shortened",
       {notice("lost_entities", "a", "Shell 1", true), notice("lost_entities", "b", "Body 2", true)},
       {"STEP entities could not be converted: 2 bodies (Shell 1, Body 2)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto summaries = lv::api::import_notice_text(c.notices);
    std::vector<std::string> texts;
    for (const auto& s : summaries) texts.push_back(s.summary);
    // Comparing whole vectors checks the number and order of groups along with their texts.
    EXPECT_EQ(texts, c.summaries);
  }
}

TEST(ImportNotices, SummaryRecordAndWarnings) {
  std::vector<ImportNotice> notices = named("shell_skipped", "Shell ", 7, true);
  notices.push_back(notice("surface_body", "kept as surface", "Body 9", false));
  const auto summaries = lv::api::import_notice_text(notices);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].code, "shell_skipped");
  EXPECT_EQ(summaries[0].count, 7u);
  EXPECT_TRUE(summaries[0].warning);
  // The record keeps all seven names; only the text stops at five.
  EXPECT_EQ(summaries[0].body_names.size(), 7u);
  EXPECT_EQ(summaries[0].body_names[6], "Shell 7");
  EXPECT_FALSE(summaries[1].warning);

  // The surface_body group has no warning flag and must be missing from this list.
  EXPECT_EQ(lv::api::import_warning_texts(notices),
            std::vector<std::string>{"Skipped, nothing could be displayed: 7 bodies (Shell 1, 2, 3, 4, 5, ... and 2 more)"});
  EXPECT_TRUE(lv::api::import_warning_texts({}).empty());
}

TEST(ImportNotices, AddingToAReportAndTheHiddenBodiesQuery) {
  lv::api::ImportReport report;
  lv::api::add_import_notice(report, notice("surface_body", "info", std::nullopt, false));
  lv::api::add_import_notice(report, notice("mesh_only_body", "lost", "Shell #2", true));
  // Both notices are kept, but only the flagged one adds its message to the warnings.
  ASSERT_EQ(report.notices.size(), 2u);
  EXPECT_EQ(report.notices[1].subject, "Shell #2");
  EXPECT_EQ(report.warnings, std::vector<std::string>{"lost"});

  // Asked before and after the notice is added, so neither a constant answer nor a match on
  // another code would pass.
  EXPECT_FALSE(lv::api::has_hidden_bodies_notice(report.notices));
  lv::api::add_import_notice(report, notice("hidden_bodies", "2 hidden", std::nullopt, false));
  EXPECT_TRUE(lv::api::has_hidden_bodies_notice(report.notices));
  EXPECT_EQ(lv::api::import_notice_heading("tessellation"), "Tessellation crashed");
}

}  // namespace
