#pragma once
// The error value of the core's commands: one of nine kinds, a message for
// people and AI clients, and an optional hint saying what to do instead. The
// command and control layers turn it into their error object, the kind
// becoming the code ("bad_request", "not_found", ...).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// "unsupported", "geometry", "panic", "cancelled", "internal".
std::string_view error_code(ErrorKind kind);

struct CommandError {
  ErrorKind kind = ErrorKind::Internal;
  std::string message{};
  std::optional<std::string> hint{};
  friend bool operator==(const CommandError&, const CommandError&) = default;
};

inline CommandError bad_request(std::string message) { return {ErrorKind::BadRequest, std::move(message), {}}; }

}  // namespace lv::document
