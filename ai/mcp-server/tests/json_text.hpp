#pragma once
// JSON texts in tests: a literal read as a value (a broken literal fails the
// test), and a value written back compactly.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::test {

inline json::JsonValue parse(std::string_view text) {
  auto v = json::read_raw_json_value(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::JsonValue();
}

inline std::string compact(const json::JsonValue& v) { return json::to_compact_text(v); }

}  // namespace lv::mcp::test
