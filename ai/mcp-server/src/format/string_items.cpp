/*
 * Copies the string items in order; duplicates stay, and an empty array gives an empty vector.
 */
#include "ai/mcp-server/src/format/string_items.hpp"

namespace lv::mcp::format {

std::vector<std::string> string_items(const json::JsonArray& items) {
  std::vector<std::string> texts;
  for (const json::JsonValue& item : items) {
    if (const std::string* text = item.as_string()) texts.push_back(*text);
  }
  return texts;
}

}  // namespace lv::mcp::format
