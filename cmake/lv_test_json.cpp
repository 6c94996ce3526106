/*
 * One pass over the text tracks the nesting depth and whether it stands inside a string, without
 * validating the JSON.
 */
#include "lv_test_json.hpp"

std::vector<std::string> lv_json_member_names(std::string_view text) {
  std::vector<std::string> names;
  int depth = 0;
  bool in_string = false;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        if (i + 1 < text.size()) current += text[++i];
      } else if (c == '"') {
        in_string = false;
        // A string is a name only at depth 1 with the colon directly after it: {"a":{"b":"c"}}
        // gives just a, and a space before the colon would hide the name.
        if (depth == 1 && i + 1 < text.size() && text[i + 1] == ':') names.push_back(current);
      } else {
        current += c;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      current.clear();
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return names;
}
