#pragma once
// The failure of a kernel operation: a message for people, an optional hint
// that says what to do instead, and a kind whose byte value travels with the
// error to the core.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lv::api {

// Kind codes; 2 is unassigned.
enum class KernelErrorKind : std::uint8_t {
  RejectedEditRequest = 0,  // face-edit input refused before any geometry work
  NotFound = 1,             // an element id beyond the body's elements
  UnreadableInput = 3,      // stored body text or STEP text that cannot be parsed
  MeshOnlyBody = 4,         // an exact solid was needed, the body is mesh-only
  InvalidArgument = 5,      // invalid argument or failed operation
  KernelCrashed = 6,        // an internal fault caught by the crash guard
  Cancelled = 7,            // the operation's cancel token was set
  WrongBodyKind = 8,        // another kernel's body, a face for a solid, ...
};

inline constexpr std::string_view kCancelledMessage = "the operation was cancelled";
inline constexpr std::string_view kUnknownPanicText = "unknown panic";

struct KernelError {
  std::string message;
  std::optional<std::string> hint;
  KernelErrorKind kind = KernelErrorKind::InvalidArgument;

  // Kind 5, the usual failure of an operation.
  static KernelError invalid(std::string message, std::optional<std::string> hint = std::nullopt);
  // Kind 7 with its fixed message.
  static KernelError cancelled();
  // Kind 6: "kernel crashed during {label}: {text}".
  static KernelError crashed(std::string_view label, std::string_view text);

  friend bool operator==(const KernelError&, const KernelError&) = default;
};

// The kind's byte value.
constexpr std::uint8_t kind_code(KernelErrorKind kind) noexcept {
  return static_cast<std::uint8_t>(kind);
}

// The user-facing text of the error: its message.
const std::string& to_string(const KernelError& error) noexcept;

}  // namespace lv::api
