#pragma once
// One live connection to the desktop program's control socket, made by
// connect_app: find the socket through control.json, check that the process
// serving it is the one the file names before the token goes out, the
// `hello` handshake, and the reply dispatcher started on the read half.

#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/control/dispatcher.hpp"
#include "ai/mcp-server/src/control/framing.hpp"

namespace lv::mcp::control {

inline constexpr std::chrono::seconds kHelloTimeout{5};

struct ControlConnection {
  // Which run of the desktop program this is: its process and a digest of
  // the token it wrote (a new one every start).
  DesktopRun run;
  std::optional<std::string> app_version;
  std::optional<std::string> kernel;
  std::uint32_t protocol = 1;
  std::shared_ptr<LineWriter> writer;
  std::shared_ptr<PendingRequests> pending;
  // Cleared by the dispatcher when the stream ends and by a failed write;
  // never set again.
  std::shared_ptr<std::atomic<bool>> alive;
  std::atomic<std::uint64_t> next_id{1};

  bool is_alive() const noexcept { return alive->load(); }
};

// One attempt; never launches and never retries (ensure_connected decides).
asio::awaitable<std::expected<std::shared_ptr<ControlConnection>, ControlCallError>> connect_app(
    const ControlClient& client);

}  // namespace lv::mcp::control
