#pragma once
// The MCP server's one client of the desktop program's control socket,
// shared by the server handler and every tool call. It starts without a
// connection; it keeps where the control file is, whether it may start the
// desktop program, the AI client's identity that the handshake sends, and
// the current connection (control_call.hpp connects and sends).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "ai/mcp-server/src/control/async_mutex.hpp"

namespace lv::mcp::control {

class ControlClock;
class DesktopLauncher;
struct ControlConnection;

// The AI client that started lumovessa-mcp, under the name the desktop
// program shows for it.
struct AiClientInfo {
  std::string name;
  std::string version;
  bool operator==(const AiClientInfo&) const = default;
};

// One run of the desktop program: its process id (when the control file
// names it) and a digest of the token it wrote at start.
struct DesktopRun {
  std::optional<std::uint32_t> pid;
  std::size_t token_digest = 0;
  bool operator==(const DesktopRun&) const = default;
};

// The desktop program was found restarted: another run than the one this
// client reached before.
struct DesktopRestart {
  std::optional<std::uint32_t> previous_pid;
  std::optional<std::uint32_t> pid;
};

// What the client waits with and launches with; the system's by default.
struct ControlServices {
  std::shared_ptr<ControlClock> clock;
  std::shared_ptr<DesktopLauncher> launcher;
};

class ControlClient {
 public:
  ControlClient(std::optional<std::filesystem::path> control_file, bool autolaunch, ControlServices services = {});
  ~ControlClient();

  const std::optional<std::filesystem::path>& control_file() const noexcept { return control_file_; }
  bool autolaunch() const noexcept { return autolaunch_; }
  ControlClock& clock() const noexcept { return *services_.clock; }
  DesktopLauncher& launcher() const noexcept { return *services_.launcher; }

  // Replaces the identity (every `initialize` does); never cleared.
  void set_ai_client(AiClientInfo info) {
    std::lock_guard lock(mutex_);
    ai_client_ = std::move(info);
  }
  // A copy taken under the same lock, so a handshake sees one whole identity.
  std::optional<AiClientInfo> ai_client() const {
    std::lock_guard lock(mutex_);
    return ai_client_;
  }

  // A new connection reached `run`: when it is not the run reached before, a
  // restart is kept for the next taken_restart().
  void reached(const DesktopRun& run) {
    std::lock_guard lock(mutex_);
    if (reached_ && *reached_ != run) restart_ = DesktopRestart{reached_->pid, run.pid};
    reached_ = run;
  }
  // The restart seen since the last call, once.
  std::optional<DesktopRestart> taken_restart() {
    std::lock_guard lock(mutex_);
    return std::exchange(restart_, std::nullopt);
  }

  // The connection slot. Held across a whole connect attempt (the launch
  // wait included), so that concurrent calls share one new connection.
  AsyncMutex& connection_lock() noexcept { return connection_lock_; }
  // Read and written only while connection_lock() is held.
  std::shared_ptr<ControlConnection>& connection_slot() noexcept { return connection_; }

 private:
  std::optional<std::filesystem::path> control_file_;
  bool autolaunch_;
  ControlServices services_;
  mutable std::mutex mutex_;
  std::optional<AiClientInfo> ai_client_;
  std::optional<DesktopRun> reached_;
  std::optional<DesktopRestart> restart_;
  AsyncMutex connection_lock_;
  std::shared_ptr<ControlConnection> connection_;
};

}  // namespace lv::mcp::control
