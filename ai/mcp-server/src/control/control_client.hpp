#pragma once
// The MCP server's one client of the desktop program's control socket,
// shared by the server handler and every tool call. It starts without a
// connection; it keeps where the control file is, whether it may start the
// desktop program, and the AI client's identity that the handshake sends.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace lv::mcp::control {

// The AI client that started lumovessa-mcp, under the name the desktop
// program shows for it.
struct AiClientInfo {
  std::string name;
  std::string version;
  bool operator==(const AiClientInfo&) const = default;
};

class ControlClient {
 public:
  ControlClient(std::optional<std::filesystem::path> control_file, bool autolaunch)
      : control_file_(std::move(control_file)), autolaunch_(autolaunch) {}

  const std::optional<std::filesystem::path>& control_file() const noexcept { return control_file_; }
  bool autolaunch() const noexcept { return autolaunch_; }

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

 private:
  std::optional<std::filesystem::path> control_file_;
  bool autolaunch_;
  mutable std::mutex mutex_;
  std::optional<AiClientInfo> ai_client_;
};

}  // namespace lv::mcp::control
