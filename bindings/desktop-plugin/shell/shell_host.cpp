/*
 * Supplies what a host gets when it does not override these actions: revealing, opening and
 * relaunching fail with a fixed reason, and log lines go to standard error, flushed at once so
 * they survive an abrupt end.
 */
#include "bindings/desktop-plugin/shell/shell_host.hpp"

#include <cstdio>

namespace lv::shell {

std::expected<void, std::string> ShellHost::reveal_in_file_browser(const std::filesystem::path&) {
  return std::unexpected(std::string("no file browser"));
}

std::expected<void, std::string> ShellHost::open_path(const std::filesystem::path&) {
  return std::unexpected(std::string("no program opens files"));
}

void ShellHost::log(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::expected<void, std::string> ShellHost::relaunch() {
  return std::unexpected(std::string("this shell cannot start the program anew"));
}

}  // namespace lv::shell
