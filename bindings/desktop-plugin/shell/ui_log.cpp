/*
 * Formats the page's log lines and remembers recent error messages in one process-wide list behind
 * its own mutex. The line returned for the log carries the original level and message; the
 * collapsed text goes to the list alone.
 */
#include "bindings/desktop-plugin/shell/ui_log.hpp"

#include <fmt/format.h>

#include <deque>
#include <mutex>

#include "core/document/values/bug_report.hpp"
#include "core/part/values/text_util.hpp"

namespace lv::shell {
namespace {

struct RecentErrors {
  std::mutex mutex;
  std::deque<std::string> messages;
};

RecentErrors& recent() {
  static RecentErrors errors;
  return errors;
}

bool is_error_level(std::string_view level) { return part::ascii_lower(level) == "error"; }

}  // namespace

std::string record_ui_message(std::string_view level, std::string_view message) {
  if (is_error_level(level)) {
    std::string kept = document::collapse_whitespace(message);
    if (!kept.empty()) {
      RecentErrors& errors = recent();
      const std::lock_guard lock(errors.mutex);
      // Makes room before adding: with 50 messages kept, the 51st pushes out the oldest, so the
      // list never exceeds the limit.
      if (errors.messages.size() == kRecentUiErrorsKept) errors.messages.pop_front();
      errors.messages.push_back(std::move(kept));
    }
  }
  return fmt::format("[ui:{}] {}", level, message);
}

std::vector<std::string> recent_ui_errors() {
  RecentErrors& errors = recent();
  const std::lock_guard lock(errors.mutex);
  return {errors.messages.begin(), errors.messages.end()};
}

}  // namespace lv::shell
