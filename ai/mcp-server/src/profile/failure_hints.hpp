#pragma once
// Corrective hints on failed tool results, above all when the AI client
// passed a part name or a stale id where a model id belongs, and the small
// text helpers the core profile's reshaping of results uses.

#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/protocol/types.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp {

// The texts of the text items, one line feed between neighbours; other
// items skipped.
std::string join_text_items(const std::vector<protocol::Content>& content);

// Appends at most one text item to a failed result: the model-id sentence
// pair when the text (ASCII case ignored) speaks of an unknown model, and a
// correct example call for the tools that have one. The error flag and the
// other items stay as they were.
protocol::ToolResult decorate_tool_error(std::string_view tool, protocol::ToolResult result);

// "name = value" for each element that is an object with a text `name` and
// a `value` (a text as it is, anything else as compact JSON).
std::vector<std::string> parameter_lines(const json::JsonArray& parameters);

}  // namespace lv::mcp
