/*
 * Pins down the exact wording of bug reports: the text helpers one by one, then whole drafts made
 * by compose_bug_report. Each draft yields a title, a report text, a JSON record and a shorter
 * mail text, and the tests compare these with literal strings. The environment and the time are
 * fixed, so nothing in the output depends on the machine or the moment of the run.
 */
#include "core/document/values/bug_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/json/writer.hpp"

namespace lv::document {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

const BugReportEnvironment kEnv{.app_version = "0.5.2", .os = "linux", .arch = "x86_64", .kernel = "lumovessa-kernel"};

// Defaults let a test name only the parts it is about. With no home folder given, path redaction
// falls back to its general patterns.
BugReportDraft compose(const BugReportInput& input, std::vector<std::string> errors = {},
                       std::optional<BugReportModelInfo> model = std::nullopt,
                       std::optional<std::string> home = std::nullopt) {
  return compose_bug_report(input, kEnv, errors, model, home, system_clock::time_point(seconds(1741356309)));
}

// Counts from 1: numbered(3, "step ") gives "step 1", "step 2", "step 3".
std::vector<std::string> numbered(int n, std::string_view prefix) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back(std::string(prefix) + std::to_string(i));
  return out;
}

TEST(BugReport, TextHelpers) {
  const std::string two_hundred(200, 'x');
  struct Case {
    const char* what;
    std::string got;
    std::string expected;
  };
  // The ellipsis counts towards the limit, so cutting to 3 keeps 2 characters. A fence is one
  // backtick longer than the longest run inside it, 5 for a run of 4, and 3 when there is none. A
  // given home matches with either separator but leaves the drive in front; without one, the drive
  // is replaced too. Every kind of line break is encoded as %0D%0A, and a carriage return and line
  // feed split over two pieces still count as one break.
  const Case cases[] = {
      {"short text kept", cut_text("abc", 3), "abc"},
      {"cut to the limit with an ellipsis", cut_text("abcd", 3), "ab\u2026"},
      {"characters, not bytes", cut_text("\u00e9\u00e9\u00e9\u00e9", 3), "\u00e9\u00e9\u2026"},
      {"collapse", collapse_whitespace(" a  \t b\u3000\nc "), "a b c"},
      {"home given", redact_home_paths("open /Users/ann/Desktop/a.step", "/Users/ann/"), "open ~/Desktop/a.step"},
      {"home with backslashes", redact_home_paths(R"(C:\Users\ann\a.step)", "/Users/ann"), R"(C:~\a.step)"},
      {"no home: /home", redact_home_paths("/home/bob/x", std::nullopt), "~/x"},
      {"no home: drive", redact_home_paths(R"(C:\Users\Bob\x)", std::nullopt), R"(~\x)"},
      {"drive, any case, mixed separators", redact_home_paths("see d:/USERS\\eve;", std::nullopt), "see ~;"},
      {"no user name", redact_home_paths("/home/ x", std::nullopt), "/home/ x"},
      {"name ends at a quote", redact_home_paths("\"/Users/ann\"", std::nullopt), "\"~\""},
      {"a short home is not replaced", redact_home_paths("/a/b", "/a"), "/a/b"},
      {"epoch", format_utc_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00Z"},
      {"before 1970", format_utc_timestamp(system_clock::time_point(seconds(-100))), "1970-01-01T00:00:00Z"},
      {"a date", format_utc_timestamp(system_clock::time_point(seconds(1741356309))), "2025-03-07T14:05:09Z"},
      {"fence", fence_text("a\nb  \n"), "```text\na\nb\n```\n"},
      {"fence past four backticks", fence_text("x ```` y"), "`````text\nx ```` y\n`````\n"},
      {"mail encoding", percent_encode_mail_text("a b\r\nc\nd"), "a%20b%0D%0Ac%0D%0Ad"},
      {"lone carriage return and bytes", percent_encode_mail_text("x\r~\xC3\xA9"), "x%0D%0A~%C3%A9"},
      {"piece", mail_link_piece("body=", "a\r", "\nb"), "body=a%0D%0Ab"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the trace names the row that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.expected);
  }
  // Titles are limited to 120 characters: 119 of the 200 are kept, plus the ellipsis.
  EXPECT_EQ(compose({.title = two_hundred}).title, std::string(119, 'x') + "\u2026");
}

TEST(BugReport, AFullDraft) {
  // The title has surplus white space and a path in the home folder, the second step is blank, and
  // the tool call holds four backticks; each of these must be altered or dropped in the draft.
  BugReportInput input{.title = "  Fillet   fails\t on /Users/ann/p.lvcad ",
                       .what_happened = "It crashed.",
                       .expected = "A fillet.",
                       .steps_to_reproduce = {"open", "  ", "fillet edge 3"},
                       .tool_calls = "apply_operations ````x",
                       .include_model_info = true};
  const BugReportDraft d = compose(input, {"", "old", "new"},
                                   BugReportModelInfo{.name = "Bracket", .kind = "part", .features = {"sketch", "extrude"}},
                                   "/Users/ann");
  EXPECT_EQ(d.title, "Fillet fails on ~/p.lvcad");
  // The blank step is dropped before numbering, so "fillet edge 3" becomes number 2. The empty
  // error line is gone as well, and the tool call sits in a fence of five backticks.
  EXPECT_EQ(d.report_text,
            "# Lumovessa bug: Fillet fails on ~/p.lvcad\n\n"
            "## What happened\n\nIt crashed.\n\n"
            "## Expected\n\nA fillet.\n\n"
            "## Steps to reproduce\n\n1. open\n2. fillet edge 3\n\n"
            "## Failing tool call\n\n`````text\napply_operations ````x\n`````\n\n"
            "## Environment\n\n- Lumovessa 0.5.2\n- OS: linux x86_64\n- Kernel: lumovessa-kernel\n"
            "- Created: 2025-03-07T14:05:09Z\n\n"
            "## Recent errors\n\n```text\nold\nnew\n```\n\n"
            "## Model (shared on request)\n\n- Name: Bracket\n- Kind: part\n- Features: 2\n  - sketch\n  - extrude\n\n"
            "---\nDrafted on this computer. Nothing is sent until you press Send in your mail app.\n");
  // Members come out in name order, not in the order of the report. The record holds the tool call
  // without its fence and the features as a list rather than a count.
  EXPECT_EQ(json::to_compact_text(d.record),
            R"({"createdAt":"2025-03-07T14:05:09Z","environment":{"appVersion":"0.5.2","arch":"x86_64",)"
            R"("kernel":"lumovessa-kernel","os":"linux"},"expected":"A fillet.","model":{"features":["sketch",)"
            R"("extrude"],"kind":"part","name":"Bracket"},"recentErrors":["old","new"],)"
            R"("schema":"lumovessa.bugReport/1","stepsToReproduce":["open","fillet edge 3"],)"
            R"("title":"Fillet fails on ~/p.lvcad","toolCalls":"apply_operations ````x","whatHappened":"It crashed."})");
  // The mail leaves out the tool call, the recent errors, the creation time and the model, even
  // though the model was shared in the report.
  EXPECT_EQ(d.mail_text,
            "It crashed.\n\nExpected: A fillet.\n\nSteps:\n1. open\n2. fillet edge 3\n\nLumovessa 0.5.2 on linux x86_64");
}

TEST(BugReport, EmptyPiecesFallBackAndLongListsAreBounded) {
  const BugReportDraft blank = compose_bug_report({.title = " \t "}, {}, {}, std::nullopt, std::nullopt,
                                                  system_clock::time_point{});
  EXPECT_EQ(blank.title, "");
  // The report replaces empty values with words, while the record checked below keeps them as
  // empty strings. The architecture has no such replacement, so the space before it remains at the
  // end of the OS line.
  EXPECT_EQ(blank.report_text,
            "# Lumovessa bug report\n\n## What happened\n\n(not provided)\n\n## Expected\n\n(not provided)\n\n"
            "## Steps to reproduce\n\n(not provided)\n\n"
            "## Environment\n\n- Lumovessa unknown\n- OS: unknown \n- Kernel: unknown\n"
            "- Created: 1970-01-01T00:00:00Z\n\n## Recent errors\n\n(none recorded)\n\n"
            "---\nDrafted on this computer. Nothing is sent until you press Send in your mail app.\n");
  // A missing tool call is written as null, but a missing model leaves its member out altogether.
  EXPECT_EQ(json::to_compact_text(blank.record),
            R"({"createdAt":"1970-01-01T00:00:00Z","environment":{"appVersion":"","arch":"","kernel":"","os":""},)"
            R"("expected":"","recentErrors":[],"schema":"lumovessa.bugReport/1","stepsToReproduce":[],"title":"",)"
            R"("toolCalls":null,"whatHappened":""})");
  EXPECT_EQ(blank.mail_text, "Lumovessa unknown on unknown ");

  // 35 steps: the report lists 30, the mail 5 and the rest as a count.
  BugReportInput many{.steps_to_reproduce = numbered(35, "step ")};
  // The blank entry at index 2 takes no number and is not counted, so the list still has 35 steps.
  many.steps_to_reproduce.insert(many.steps_to_reproduce.begin() + 2, "   ");
  const BugReportDraft d = compose(many, numbered(25, "error "),
                                   BugReportModelInfo{.name = "  ", .kind = "", .features = {}});
  // The blank line right after step 30 shows that the list ends there.
  EXPECT_NE(d.report_text.find("30. step 30\n\n"), std::string::npos);
  EXPECT_EQ(d.report_text.find("31. "), std::string::npos);
  // The count is taken from the 30 steps the report shows, not from all 35: 30 - 5 = 25.
  EXPECT_NE(d.mail_text.find("5. step 5\n(+25 more in the report)\n\n"), std::string::npos) << d.mail_text;
  // The last 20 error lines, oldest first; no model section without consent.
  EXPECT_NE(d.report_text.find("```text\nerror 6\n"), std::string::npos);
  EXPECT_NE(d.report_text.find("error 25\n```\n"), std::string::npos);
  EXPECT_EQ(d.report_text.find("## Model"), std::string::npos);
  EXPECT_EQ(d.record.find("model"), nullptr);

  many.include_model_info = true;
  // A name or kind of white space alone is treated like an empty one, and an empty feature list
  // reads "none" instead of a count of 0.
  const BugReportDraft with_model = compose(many, {}, BugReportModelInfo{.name = " ", .kind = " ", .features = {}});
  EXPECT_NE(with_model.report_text.find("- Name: (unnamed)\n- Kind: unknown\n- Features: none\n\n---"),
            std::string::npos);
}

TEST(BugReport, TextThatIsNoUtf8BecomesReplacementCharacters) {
  // The literal is split because "\xffb" would be read as one longer hexadecimal escape.
  const BugReportDraft d = compose({.title = "a\xff" "b", .what_happened = std::string(5000, '\x80')});
  EXPECT_EQ(d.title, "a\uFFFDb");
  // Each of the 5000 stray bytes becomes one replacement character, and the text is then cut to
  // 4000 characters. Both U+FFFD and the ellipsis take 3 bytes in UTF-8, which makes 12000 bytes.
  EXPECT_EQ(d.record.find("whatHappened")->as_string()->size(), 3999u * 3 + 3);  // 3999 U+FFFD and "…"
}

}  // namespace
}  // namespace lv::document
