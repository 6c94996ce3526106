#include "ai/mcp-server/src/control/launcher.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/app_paths/app_paths.hpp"
#include "kernel/core/errno_text.hpp"

#ifndef LV_DESKTOP_PROGRAM
#define LV_DESKTOP_PROGRAM "/usr/local/bin/lumovessa-desktop"
#endif

namespace lv::mcp::control {

namespace {

// Runs `path` with `argv` and stdio on /dev/null. With `detach` the program
// runs as the grandchild in a session of its own and the child that started
// it exits at once (0, or 127 when the program cannot be executed), so
// that "the launcher exited" means what `open -b` means. Only
// async-signal-safe calls happen after fork.
LaunchOutcome run(const char* path, char* const argv[], bool detach) {
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return LaunchNotStarted{core::errno_text(errno)};
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(null_fd);
    return LaunchNotStarted{core::errno_text(error)};
  }
  if (child == 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    if (detach) {
      if (::access(path, X_OK) != 0) ::_exit(127);
      ::setsid();
      const pid_t grandchild = ::fork();
      if (grandchild < 0) ::_exit(126);
      if (grandchild > 0) ::_exit(0);
    }
    ::execv(path, argv);
    ::_exit(127);
  }
  ::close(null_fd);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return LaunchNotStarted{core::errno_text(errno)};
  }
  if (WIFEXITED(status)) return LaunchExited{WEXITSTATUS(status)};
  return LaunchExited{128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
}

#ifdef __APPLE__
class OpenLauncher final : public DesktopLauncher {
 public:
  LaunchOutcome launch() override {
    std::string id(app_paths::app_identifier());
    char open[] = "/usr/bin/open";
    char b[] = "-b";
    char* argv[] = {open, b, id.data(), nullptr};
    return run(open, argv, false);
  }
  std::string program() const override { return "open"; }
  std::string command() const override { return "open -b " + std::string(app_paths::app_identifier()); }
};
#else
class ProgramLauncher final : public DesktopLauncher {
 public:
  LaunchOutcome launch() override {
    std::string path = LV_DESKTOP_PROGRAM;
    char* argv[] = {path.data(), nullptr};
    return run(path.c_str(), argv, true);
  }
  std::string program() const override { return LV_DESKTOP_PROGRAM; }
  std::string command() const override { return LV_DESKTOP_PROGRAM; }
};
#endif

}  // namespace

std::shared_ptr<DesktopLauncher> platform_launcher() {
#ifdef __APPLE__
  return std::make_shared<OpenLauncher>();
#else
  return std::make_shared<ProgramLauncher>();
#endif
}

}  // namespace lv::mcp::control
