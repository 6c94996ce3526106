#include "bindings/desktop-plugin/shell/shell_host.hpp"

#include <cstdio>

namespace lv::shell {

void ShellHost::log(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::expected<void, std::string> ShellHost::relaunch() {
  return std::unexpected(std::string("this shell cannot start the program anew"));
}

}  // namespace lv::shell
