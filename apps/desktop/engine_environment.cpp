/*
 * Edits the process's own environment through getenv and setenv, and hands back log lines instead
 * of writing them itself.
 */
#include "apps/desktop/engine_environment.hpp"

#include <cstdlib>
#include <string_view>

namespace lv::desktop {

std::vector<std::string> prepare_engine_environment(bool is_root) {
  std::vector<std::string> lines;
  if (is_root) {
    const char* set = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    // A non-empty value already in place, even "0", is kept and gives no line.
    if (set == nullptr || std::string_view(set).empty()) {
      ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
      lines.emplace_back("[lumovessa] running as root: the web engine's sandbox cannot start there and is off");
    }
  }
  constexpr std::string_view kFlag = "--ignore-gpu-blocklist";
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  std::string value = flags != nullptr ? flags : "";
  // Flags already set survive: "--foo" becomes "--foo --ignore-gpu-blocklist", and a second call
  // adds nothing.
  if (value.find(kFlag) == std::string::npos) {
    if (!value.empty()) value += ' ';
    value += kFlag;
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", value.c_str(), 1);
  }
  return lines;
}

}  // namespace lv::desktop
