#pragma once
// The error value of the core's commands: one of nine kinds, a message for
// people and AI clients, an optional hint saying what to do instead, and,
// when known, the feature and the position in a batch of operations that the
// failure concerns. The command and control layers turn it into their error
// object ({"code", "message", "hint", "featureId", "opIndex"}), the kind
// becoming the code ("bad_request", "not_found", ...).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/api/kernel_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

// In the core's code order; a kernel failure takes the kind at the position
// of its own kind.
enum class ErrorKind : std::uint8_t {
  BadRequest,
  NotFound,
  Io,
  Parse,
  Unsupported,
  Geometry,
  Panic,
  Cancelled,
  Internal,
};

// The code of a kind: "bad_request", "not_found", "io", "parse",
// "unsupported", "geometry", "panic", "cancelled", "internal"; a byte
// outside the nine kinds reads "bad_request".
std::string_view error_code(ErrorKind kind);

struct CommandError {
  ErrorKind kind = ErrorKind::Internal;
  std::string message{};
  std::optional<std::string> hint{};
  std::optional<std::string> feature_id{};
  std::optional<std::uint64_t> op_index{};
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

inline CommandError command_error(ErrorKind kind, std::string message, std::optional<std::string> hint = {}) {
  return {.kind = kind, .message = std::move(message), .hint = std::move(hint)};
}
inline CommandError bad_request(std::string message, std::optional<std::string> hint = {}) {
  return command_error(ErrorKind::BadRequest, std::move(message), std::move(hint));
}
inline CommandError not_found(std::string message) { return command_error(ErrorKind::NotFound, std::move(message)); }

// The text of the error in log lines: its message, without the hint.
const std::string& to_string(const CommandError& error) noexcept;

// The error object sent in place of a command's reply: "code" from the kind,
// "message", then "hint", "featureId" and "opIndex" only when present (an
// empty hint is present). Built as a value, so its members print in byte
// order of their names.
json::JsonValue command_error_value(CommandError error);

// The failure of a kernel operation as a command error: the kind at the
// position of the kernel kind's byte (a byte past the nine kinds is
// "bad_request"), message and hint kept.
CommandError command_error_from_kernel(api::KernelError error);

}  // namespace lv::document
