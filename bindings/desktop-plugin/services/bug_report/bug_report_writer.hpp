#pragma once
// Bug-report drafts on the local disk: the composed report goes to a new
// folder under "bug-reports" in the application-data folder as report.md and
// report.json, and, when asked, the report is shown in the file browser and
// a mail to support is drafted in the user's mail application. Nothing is
// sent anywhere: the user attaches the file and presses Send.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/values/bug_report.hpp"
#include "core/document/values/command_error.hpp"

namespace lv::shell {
class ShellHost;
}

namespace lv::desktop_plugin::bug_report {

inline constexpr std::string_view kReportsFolderName = "bug-reports";
inline constexpr std::string_view kReportFileName = "report.md";
inline constexpr std::string_view kRecordFileName = "report.json";
inline constexpr std::string_view kSubjectPrefix = "Lumovessa bug";
inline constexpr std::string_view kAttachInstruction =
    "Please attach the report file (report.md) from the folder that just opened, then press Send.";
inline constexpr std::string_view kShortenedMarker = "… [shortened]";
// Longer mail links are cut: mail applications and the system's opener
// refuse or truncate longer ones.
inline constexpr std::size_t kMaxMailLinkBytes = 1800;

// What was saved and opened. The draft holds the composed title, texts and
// record.
struct SavedBugReport {
  document::BugReportDraft draft;
  std::string folder;
  std::string report_path;
  std::string json_path;
  std::string mail_link;
  std::optional<std::string> mail_error;
  bool folder_shown = false;
  bool mail_app_opened = false;
};

// The environment of this build: the application's version, the target's
// system and processor names, the kernel's name.
document::BugReportEnvironment bug_report_environment(std::string_view kernel_name);

// The draft's folder name for a time: "YYYYMMDD-HHMMSS" in UTC.
std::string bug_report_id(std::chrono::system_clock::time_point time);

// "Lumovessa bug", or "Lumovessa bug: {}" with the title's words joined by
// single spaces.
std::string bug_report_subject(std::string_view title);

// The mailto link to `address` with the subject and the mail text followed
// by the attach instruction; a link over kMaxMailLinkBytes keeps the longest
// prefix of the mail text (whole characters) that, with the shortened
// marker, fits.
std::string bug_report_mail_link(std::string_view address, std::string_view subject, std::string_view mail_text);

// Composes the report, saves it in a folder of its own and, with
// `open_mail_app`, reveals report.md (else opens the folder) and drafts the
// mail. Failures are `io`: "no app data folder: {}" (nothing written) and
// "cannot save the report: {}" (what was written stays); the reveal and the
// mail only set the flags and `mail_error`.
std::expected<SavedBugReport, document::CommandError> write_bug_report(
    shell::ShellHost& host, std::string_view kernel_name, const document::BugReportInput& input,
    const std::optional<document::BugReportModelInfo>& model, bool open_mail_app,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace lv::desktop_plugin::bug_report
