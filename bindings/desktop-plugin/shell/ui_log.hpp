#pragma once
// Log lines of the page: every one goes to the program's log as
// "[ui:{level}] {message}"; the messages logged with level error are also
// kept, the latest 50 with their white space collapsed, for bug reports.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lv::shell {

inline constexpr std::size_t kRecentUiErrorsKept = 50;

// Records one page log line: keeps an error's message (level "error" in
// any ASCII case, white space collapsed, none kept when that leaves
// nothing) and gives the line for the program's log.
std::string record_ui_message(std::string_view level, std::string_view message);

// The kept error messages, oldest first (a copy, taken under the list's
// lock). Process-wide.
std::vector<std::string> recent_ui_errors();

}  // namespace lv::shell
