#pragma once
// The error of every control call: eleven kinds, each with the code that
// tool errors show and log, and a message (the error's text form).

#include <cstdint>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/error/remote_error.hpp"

namespace lv::mcp::control {

// In this order. SendFailed shares ConnectionLost's code: the request line
// was not written, so it may be sent again; ConnectionLost means it was.
enum class ControlErrorKind {
  AppNotRunning,
  BadControlFile,
  IncompatibleVersion,
  Unauthorized,
  Remote,
  Timeout,
  ConnectionLost,
  SendFailed,
  ProtocolError,
  Io,
  BadRequest,
};

inline constexpr std::string_view kAppNotRunningText =
    "Lumovessa is not running. Ask the user to open the Lumovessa app, then try again.";

struct ControlCallError {
  ControlErrorKind kind = ControlErrorKind::Io;
  // The detail text; the method name of a Timeout.
  std::string detail;
  // Remote only.
  error::RemoteError remote;
  // Timeout only: the reply time-out in whole seconds.
  std::uint64_t seconds = 0;

  static ControlCallError app_not_running() { return {ControlErrorKind::AppNotRunning, {}, {}, 0}; }
  static ControlCallError with(ControlErrorKind kind, std::string detail) { return {kind, std::move(detail), {}, 0}; }
  static ControlCallError from_remote(error::RemoteError e) { return {ControlErrorKind::Remote, {}, std::move(e), 0}; }
  static ControlCallError timeout(std::string method, std::uint64_t seconds) {
    return {ControlErrorKind::Timeout, std::move(method), {}, seconds};
  }

  // The desktop program's code for a remote error, the kind's code otherwise.
  std::string_view code() const noexcept;
  // The text form used in logs and tool results.
  std::string message() const;
  bool operator==(const ControlCallError&) const = default;
};

// The code of a kind ("app_not_running", ..., "connection_lost" for both
// ConnectionLost and SendFailed); Remote gives "remote".
std::string_view kind_code(ControlErrorKind kind) noexcept;

}  // namespace lv::mcp::control
