// Prints the generated schemas of the test argument records as one JSON
// object (record name -> schema), for the end-to-end check that every
// schema compiles as draft 2020-12.
#include <cstdio>
#include <string>

#include "kernel/json/writer.hpp"
#include "tests/test_records.hpp"

int main() {
  lv::json::JsonObject all;
  lv::mcp::test_records::for_each_schema(
      [&](std::string_view name, const lv::json::JsonValue& schema) { all.insert(std::string(name), schema); });
  const std::string text = lv::json::to_compact_text(lv::json::JsonValue(std::move(all)));
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
