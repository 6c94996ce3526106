/*
 * Looks a member up by name and hands it on only when it has the wanted kind, testing for a
 * missing member first.
 */
#include "ai/mcp-server/src/format/reply_members.hpp"

namespace lv::mcp::format {

std::optional<std::uint64_t> unsigned_member(const json::JsonValue& reply, std::string_view name) {
  const json::JsonValue* v = reply.find(name);
  const json::JsonNumber* n = v ? v->as_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  if (const auto* u = std::get_if<std::uint64_t>(n)) return *u;
  // A count may also be held as a signed integer, so a signed 7 reads as 7 while -1 gives nothing.
  if (const auto* i = std::get_if<std::int64_t>(n); i != nullptr && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

bool true_member(const json::JsonValue& reply, std::string_view name) {
  const json::JsonValue* v = reply.find(name);
  const bool* b = v ? v->as_bool() : nullptr;
  return b != nullptr && *b;
}

// The pointer leads into the reply and must not outlive it; member_or_null gives a copy instead.
const std::string* text_member(const json::JsonValue& reply, std::string_view name) {
  const json::JsonValue* v = reply.find(name);
  return v ? v->as_string() : nullptr;
}

json::JsonValue member_or_null(const json::JsonValue& reply, std::string_view name) {
  const json::JsonValue* v = reply.find(name);
  return v ? *v : json::JsonValue();
}

}  // namespace lv::mcp::format
