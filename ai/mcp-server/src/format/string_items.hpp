#pragma once
// The text items of a JSON array, as the replies name ids and warnings in
// lists ("can move: l1, l2").

#include <string>
#include <vector>

#include "kernel/json/value.hpp"

namespace lv::mcp::format {

// The items that are JSON strings, in their order; items of any other kind
// are skipped. Never fails.
std::vector<std::string> string_items(const json::JsonArray& items);

}  // namespace lv::mcp::format
