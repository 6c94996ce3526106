#pragma once
// The desktop program's error objects, as a refused control request (or a
// refused handshake) carries them under `error`. The reading is lenient
// about where the hint, the failing feature and the failing operation stand:
// their own members, a structured hint, the members of `details`, or marker
// words inside a plain hint text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::error {

struct RemoteError {
  // Exactly as sent (not trimmed).
  std::string code;
  // Empty when absent or null.
  std::string message;
  // Trimmed, never blank.
  std::optional<std::string> hint;
  // Never blank.
  std::optional<std::string> feature_id;
  // The failing operation's position in the request's batch.
  std::optional<std::uint64_t> op_index;
  bool operator==(const RemoteError&) const = default;
};

// Reads an `error` member: an object (keys `code`, `message`, `hint`,
// `featureId`/`feature_id`, `opIndex`/`op_index`, `details`; others
// ignored) or an array of one to six of them by position. Gives the JSON
// reader's description of why the value is no error object ("missing field
// `code`", "duplicate field `featureId`", ...).
std::expected<RemoteError, json::JsonError> read_remote_error(const json::JsonValue& value);

// The hint text, feature id and operation index an object names: for each,
// the first of its keys present decides (hint: `hint`, `message`, `text`,
// `suggestion`; feature: `featureId`, `feature_id`, `feature`; operation:
// `opIndex`, `op_index`, `operationIndex`).
struct ErrorFields {
  std::optional<std::string> hint;
  std::optional<std::string> feature_id;
  std::optional<std::uint64_t> op_index;
};
ErrorFields error_fields_from_object(const json::JsonObject& object);

// The token after the first occurrence of `first` that is followed by one
// (after white space, quotes, colons and equals signs: a run of letters,
// digits, "-", "." and "_" without trailing full stops), else the same for
// `second`, else nothing.
std::optional<std::string> token_after_marker(std::string_view text, std::string_view first, std::string_view second);

// A number as the JSON writer writes it, or a text trimmed and not empty.
std::optional<std::string> value_as_text(const json::JsonValue& value);

// A non-negative whole number of 64 bits, or a text of decimal digits with
// one optional leading "+" (trimmed first).
std::optional<std::uint64_t> value_as_index(const json::JsonValue& value);

}  // namespace lv::mcp::error
