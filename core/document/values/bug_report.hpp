#pragma once
// Bug-report drafts: what the user or an AI client wrote about a problem,
// the environment, the recent error lines and, on request, a short
// description of the open model, cleaned and bounded into a title, a
// Markdown report, a JSON record and a short mail text. Home-folder paths
// are replaced by "~" in every piece. Composition reads no files, touches no
// shared state and cannot fail; the writer stores and sends the draft.
//
// Lengths count characters (Unicode scalar values); bytes that are not
// UTF-8 are taken as U+FFFD, so every text of a draft is valid UTF-8.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/json/value.hpp"

namespace lv::document {

struct BugReportInput {
  std::string title;
  std::string what_happened;
  std::string expected;
  std::vector<std::string> steps_to_reproduce;
  std::optional<std::string> tool_calls;  // the AI client's failing tool call
  bool include_model_info = false;
  // Used by the writer only.
  std::optional<std::string> model_id;
  bool open_mail_app = true;
};

struct BugReportEnvironment {
  std::string app_version;
  std::string os;
  std::string arch;
  std::string kernel;
};

struct BugReportModelInfo {
  std::string name;
  std::string kind;
  std::vector<std::string> features;  // one text per feature of the model
};

struct BugReportDraft {
  std::string title;        // cleaned; empty when none was given
  std::string report_text;  // report.md
  std::string mail_text;
  json::JsonValue record;  // report.json, members in name order
};

// The text itself when it has at most `limit` characters, else its first
// limit - 1 characters and "…" (`limit` >= 1).
std::string cut_text(std::string_view text, std::size_t limit);

// Runs of Unicode white space become one space; none at the ends.
std::string collapse_whitespace(std::string_view text);

// Home-folder paths replaced by "~": the given home folder (and its twin
// with the other separator), then "/Users/{name}", "/home/{name}" and
// "{drive}:\Users\{name}" (either separator, "users" in any case).
std::string redact_home_paths(std::string_view text, const std::optional<std::string>& home);

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; a time before 1970 reads as its start.
std::string format_utc_timestamp(std::chrono::system_clock::time_point time);

// A fenced block: a fence one backtick longer than the longest run of
// backticks in the text (at least three) followed by "text", the text
// without its trailing white space, the fence again; each line ends with a
// line feed.
std::string fence_text(std::string_view text);

// For a mail link: ASCII letters, digits and "-._~" stay; a carriage return
// (with a line feed right after it) and a lone line feed become "%0D%0A";
// every other byte "%XX" in upper-case hexadecimal.
std::string percent_encode_mail_text(std::string_view text);
// The prefix, then the text and the suffix encoded together.
std::string mail_link_piece(std::string_view prefix, std::string_view text, std::string_view suffix);

BugReportDraft compose_bug_report(const BugReportInput& input, const BugReportEnvironment& environment,
                                  const std::vector<std::string>& recent_errors,
                                  const std::optional<BugReportModelInfo>& model_info,
                                  const std::optional<std::string>& home,
                                  std::chrono::system_clock::time_point created);

}  // namespace lv::document
