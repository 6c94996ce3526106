/*
 * Saves a composed bug report as two files in a folder claimed for it alone, then optionally shows
 * it and opens a mail draft. The order matters: the report is composed before the disk is touched,
 * the folder is claimed before the files are written, and the shell is asked to show something
 * only once both files exist. A failure up to that point ends the call with an `io` error, while a
 * later one is only noted in the result. One time value serves both the composed text and the
 * folder name.
 */
#include "bindings/desktop-plugin/services/bug_report/bug_report_writer.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "bindings/desktop-plugin/shell/ui_log.hpp"
#include "core/app_paths/app_paths.hpp"
#include "core/part/atomic_write.hpp"
#include "kernel/core/errno_text.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin::bug_report {
namespace {

namespace fs = std::filesystem;
using document::CommandError;
using document::ErrorKind;

#if defined(__APPLE__)
// The system and processor names are fixed when compiling, so they tell what the build targets,
// not what the machine reports at run time.
constexpr std::string_view kTargetOs = "macos";
#elif defined(_WIN32)
constexpr std::string_view kTargetOs = "windows";
#else
constexpr std::string_view kTargetOs = "linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::string_view kTargetArch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr std::string_view kTargetArch = "aarch64";
#else
constexpr std::string_view kTargetArch = "unknown";
#endif

CommandError save_failed(std::string_view reason) {
  return document::command_error(ErrorKind::Io, fmt::format("cannot save the report: {}", reason));
}

// Makes the draft's own folder: the id, else the id with "-2", "-3", …
// Creating without parents is the test and the claim in one step, so two
// drafts of one second never share a folder.
std::expected<fs::path, CommandError> make_draft_folder(const fs::path& reports, const std::string& id) {
  for (std::size_t counter = 1;; ++counter) {
    fs::path folder = reports / (counter == 1 ? id : fmt::format("{}-{}", id, counter));
    // The process's umask narrows these permissions.
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    // errno is copied at once, because the formatting below may make calls that change it.
    const int error = errno;
    // Only a taken name is worth another number. Any other error, such as a missing right, would
    // come back for each name and the loop would never end.
    if (error != EEXIST) {
      return std::unexpected(save_failed(fmt::format("{}: {}", shell::path_text(folder), core::errno_text(error))));
    }
  }
}

}  // namespace

document::BugReportEnvironment bug_report_environment(std::string_view kernel_name) {
  return {.app_version = std::string(shell::app_version()),
          .os = std::string(kTargetOs),
          .arch = std::string(kTargetArch),
          .kernel = std::string(kernel_name)};
}

// "2025-03-07T14:05:09Z" loses its dashes, colons and Z, and its T becomes the one dash:
// "20250307-140509". Such names sort by time.
std::string bug_report_id(std::chrono::system_clock::time_point time) {
  std::string id;
  for (const char c : document::format_utc_timestamp(time)) {
    if (c == '-' || c == ':' || c == 'Z') continue;
    id.push_back(c == 'T' ? '-' : c);
  }
  return id;
}

std::string bug_report_subject(std::string_view title) {
  const std::string words = document::collapse_whitespace(title);
  if (words.empty()) return std::string(kSubjectPrefix);
  return fmt::format("{}: {}", kSubjectPrefix, words);
}

// Sizes are measured on the finished link, since encoding makes a character longer by an amount
// that depends on the character: "a" stays one byte, "é" becomes six.
std::string bug_report_mail_link(std::string_view address, std::string_view subject, std::string_view mail_text) {
  const std::string prefix =
      fmt::format("mailto:{}?subject={}&body=", address, document::percent_encode_mail_text(subject));
  const std::string suffix = fmt::format("\n\n{}", kAttachInstruction);
  std::string link = document::mail_link_piece(prefix, mail_text, suffix);
  if (link.size() <= kMaxMailLinkBytes) return link;
  // Byte offsets of the character boundaries: ends[k] is where the first k
  // characters end.
  std::vector<std::size_t> ends{0};
  // The decoder moves `i` past one character each time. For "aé" the offsets are 0, 1, 3.
  for (std::size_t i = 0; i < mail_text.size();) {
    (void)core::next_utf8_code_point(mail_text, i);
    ends.push_back(i);
  }
  const auto cut = [&](std::size_t k) {
    std::string text(mail_text.substr(0, ends[k]));
    text += kShortenedMarker;
    return document::mail_link_piece(prefix, text, suffix);
  };
  // Binary search for the most characters that fit. It relies on the link growing with each
  // character kept. `low` is 0 or a count known to fit, and each count above `high` is known to be
  // too long.
  std::size_t low = 0;
  std::size_t high = ends.size() - 1;
  while (low < high) {
    // Rounded up, so that `middle` is above `low`: with low 3 and high 4 it tries 4. Rounded down
    // it would try 3 again and never finish.
    const std::size_t middle = low + (high - low + 1) / 2;
    if (cut(middle).size() <= kMaxMailLinkBytes) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  // With `low` at 0 this was perhaps never measured: a very long subject can leave a link over the
  // limit that holds just the marker and the instruction.
  return cut(low);
}

std::expected<SavedBugReport, CommandError> write_bug_report(shell::ShellHost& host, std::string_view kernel_name,
                                                             const document::BugReportInput& input,
                                                             const std::optional<document::BugReportModelInfo>& model,
                                                             bool open_mail_app, std::chrono::system_clock::time_point now) {
  SavedBugReport saved;
  std::optional<std::string> home;
  // An unknown home folder is no failure; the report is then composed without one.
  if (auto folder = app_paths::home_folder()) home = shell::path_text(*folder);
  {
    const std::vector<std::string> recent = shell::recent_ui_errors();
    saved.draft = document::compose_bug_report(input, bug_report_environment(kernel_name), recent, model, home, now);
  }

  auto app_data = host.app_data_folder();
  if (!app_data) {
    return std::unexpected(document::command_error(ErrorKind::Io, fmt::format("no app data folder: {}", app_data.error())));
  }
  const fs::path reports = *app_data / kReportsFolderName;
  std::error_code ec;
  // An existing reports folder is not an error here, unlike in make_draft_folder, where it means
  // the name is taken.
  fs::create_directories(reports, ec);
  if (ec) return std::unexpected(save_failed(fmt::format("{}: {}", shell::path_text(reports), ec.message())));
  auto folder = make_draft_folder(reports, bug_report_id(now));
  if (!folder) return std::unexpected(std::move(folder.error()));
  const fs::path report_file = *folder / kReportFileName;
  const fs::path record_file = *folder / kRecordFileName;
  saved.folder = shell::path_text(*folder);
  saved.report_path = shell::path_text(report_file);
  saved.json_path = shell::path_text(record_file);

  // The readable report goes first, so a failure on the record still leaves the user something to
  // attach.
  if (auto written = part::write_file_atomic(report_file, saved.draft.report_text); !written) {
    return std::unexpected(save_failed(written.error()));
  }
  if (auto written = part::write_file_atomic(record_file, json::to_pretty_text(saved.draft.record)); !written) {
    return std::unexpected(save_failed(written.error()));
  }

  // The link is built even when no mail is to be opened, so the caller can still offer it.
  saved.mail_link = bug_report_mail_link(shell::support_address(), bug_report_subject(saved.draft.title),
                                         saved.draft.mail_text);
  if (!open_mail_app) return saved;

  // Either way of showing the report will do; why neither worked is of no
  // use to the caller.
  const fs::path canonical = fs::canonical(report_file, ec);
  // When the path cannot be resolved, the file browser is not asked and the folder is opened
  // instead.
  saved.folder_shown = !ec && host.reveal_in_file_browser(canonical).has_value();
  if (!saved.folder_shown) saved.folder_shown = host.open_path(*folder).has_value();
  // The files are already saved, so a mail application that will not open leaves the call a
  // success with `mail_error` set.
  if (auto opened = shell::open_mail_draft(host, saved.mail_link); opened) {
    saved.mail_app_opened = true;
  } else {
    saved.mail_error = std::move(opened.error());
  }
  return saved;
}

}  // namespace lv::desktop_plugin::bug_report
