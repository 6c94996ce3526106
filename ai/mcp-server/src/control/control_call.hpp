#pragma once
// The call every tool makes to the desktop program: connect on demand (one
// connection shared by all calls, replaced when it dies, one more handshake
// after a refused one, the optional launch), one request line, the reply
// matched by id within the method's time-out.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "ai/mcp-server/src/control/connection.hpp"
#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/control/control_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::control {

inline constexpr std::chrono::milliseconds kRetryHelloDelay{300};
inline constexpr std::chrono::milliseconds kLaunchPollInterval{250};
inline constexpr std::chrono::seconds kLaunchWait{10};

// The reply time-out of a control method in whole seconds (the name
// compared exactly; 25 for a method the table does not name).
std::uint64_t reply_timeout_seconds(std::string_view method) noexcept;

using ConnectionResult = std::expected<std::shared_ptr<ControlConnection>, ControlCallError>;

// The live connection, made when there is none or the current one died.
asio::awaitable<ConnectionResult> ensure_connected(ControlClient& client);

// Forgets `connection` when the client still holds that very connection.
asio::awaitable<void> invalidate_connection(ControlClient& client, const ControlConnection* connection);

// One request on one connection; never reconnects and never retries.
asio::awaitable<std::expected<json::JsonValue, ControlCallError>> send_request(ControlConnection& connection,
                                                                               ControlClock& clock,
                                                                               std::string method, json::JsonValue params,
                                                                               std::chrono::seconds timeout);

// The reply's `result`, or the failure; a request that could not be sent
// on a stale connection is sent once more on a new one, and a lost
// connection is told apart from a desktop program that has gone away.
asio::awaitable<std::expected<json::JsonValue, ControlCallError>> control_call(ControlClient& client, std::string method,
                                                                               json::JsonValue params);

}  // namespace lv::mcp::control
