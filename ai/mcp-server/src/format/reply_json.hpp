#pragma once
// The JSON text tools answer with: indented by two spaces, object members in
// a fixed order (identity and status first, figures next, other names by
// name, long lists and documents last), a short list of plain values on one
// line, plain values in compact JSON with doubles in the reply number form.
// The text depends on the value only, not on the order members were added.

#include <string>
#include <string_view>

#include "kernel/json/value.hpp"

namespace lv::mcp::format {

// Order number of a member name: 0..53 for the leading names, 500 for names
// in no table, 1000..1008 for the trailing ones. Byte-exact, case-sensitive.
int reply_key_order(std::string_view name);

// Appends the text of `value` at `depth` (the number of containers that
// enclose it; 0 at the top).
void write_reply_json(const json::JsonValue& value, std::size_t depth, std::string& out);

// The text of a value at depth 0: no line break before or after it.
std::string reply_json_text(const json::JsonValue& value);

}  // namespace lv::mcp::format
