#pragma once
// Starting the desktop program when it is not running and the user allowed
// it (LUMOVESSA_MCP_AUTOLAUNCH). On macOS the system launcher `open -b`
// with the application identifier; elsewhere the desktop program's installed
// path, a build setting, started in a session of its own. Standard input,
// output and error go to the null device: our standard output carries the
// MCP session.

#include <memory>
#include <string>
#include <variant>

namespace lv::mcp::control {

struct LaunchNotStarted {
  std::string error;
};
struct LaunchExited {
  // The launcher's exit status (success: 0).
  int status = 0;
};
using LaunchOutcome = std::variant<LaunchNotStarted, LaunchExited>;

class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;
  // Runs the launcher and waits until it exits (blocking the calling thread).
  virtual LaunchOutcome launch() = 0;
  // The program named in "cannot run `{}`: {}".
  virtual std::string program() const = 0;
  // The command named in "`{}` failed: {}".
  virtual std::string command() const = 0;
};

// This system's launcher.
std::shared_ptr<DesktopLauncher> platform_launcher();

}  // namespace lv::mcp::control
