#pragma once
// Members of desktop replies that the tools read for their own sentences,
// with the lenient rules those sentences use: a member of another kind
// reads as missing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/json/value.hpp"

namespace lv::mcp::format {

// The member when it is a whole number >= 0 (2.0 and -1 are not).
std::optional<std::uint64_t> unsigned_member(const json::JsonValue& reply, std::string_view name);

// Whether the member is the JSON value true (the text "true" is not).
bool true_member(const json::JsonValue& reply, std::string_view name);

// The member when it is a text; null for anything else.
const std::string* text_member(const json::JsonValue& reply, std::string_view name);

// A copy of the member; JSON null when the reply is no object or lacks it.
json::JsonValue member_or_null(const json::JsonValue& reply, std::string_view name);

}  // namespace lv::mcp::format
