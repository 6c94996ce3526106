/*
 * Turns a failed control call into the code and the message that its callers show and log. Both
 * are chosen by the error's kind; a Remote error instead passes on the code and text that the
 * desktop program sent.
 */
#include "ai/mcp-server/src/control/control_error.hpp"

#include <fmt/format.h>

namespace lv::mcp::control {

std::string_view kind_code(ControlErrorKind kind) noexcept {
  switch (kind) {
    case ControlErrorKind::AppNotRunning: return "app_not_running";
    case ControlErrorKind::BadControlFile: return "bad_control_file";
    case ControlErrorKind::IncompatibleVersion: return "incompatible_version";
    case ControlErrorKind::Unauthorized: return "unauthorized";
    case ControlErrorKind::Remote: return "remote";
    case ControlErrorKind::Timeout: return "timeout";
    case ControlErrorKind::ConnectionLost:
    case ControlErrorKind::SendFailed: return "connection_lost";
    case ControlErrorKind::ProtocolError: return "protocol_error";
    case ControlErrorKind::Io: return "io";
    case ControlErrorKind::BadRequest: return "bad_request";
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so a
  // compiler can warn when a new kind lacks a case.
  return "io";
}

// For a Remote error the view points into this object's own string, so it must not outlive the
// error; the other codes are literals.
std::string_view ControlCallError::code() const noexcept {
  return kind == ControlErrorKind::Remote ? std::string_view(remote.code) : kind_code(kind);
}

std::string ControlCallError::message() const {
  switch (kind) {
    case ControlErrorKind::AppNotRunning: return std::string(kAppNotRunningText);
    case ControlErrorKind::BadControlFile: return fmt::format("the Lumovessa control file is invalid ({})", detail);
    case ControlErrorKind::IncompatibleVersion: return fmt::format("incompatible Lumovessa version: {}", detail);
    case ControlErrorKind::Unauthorized: return fmt::format("Lumovessa rejected the connection: {}", detail);
    case ControlErrorKind::Remote: return fmt::format("Lumovessa error [{}]: {}", remote.code, remote.message);
    // Here detail holds the method name: a detail of "list" with 25 seconds reads "Lumovessa did
    // not answer `list` within 25 s".
    case ControlErrorKind::Timeout: return fmt::format("Lumovessa did not answer `{}` within {} s", detail, seconds);
    case ControlErrorKind::ConnectionLost: return fmt::format("the connection to Lumovessa was lost ({})", detail);
    case ControlErrorKind::SendFailed: return fmt::format("could not send the request to Lumovessa ({})", detail);
    case ControlErrorKind::ProtocolError: return fmt::format("unexpected reply from Lumovessa: {}", detail);
    case ControlErrorKind::Io: return fmt::format("cannot connect to Lumovessa: {}", detail);
    case ControlErrorKind::BadRequest: return detail;
  }
  return detail;
}

}  // namespace lv::mcp::control
