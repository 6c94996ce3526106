// Any bytes as control.json: the reader gives a file or an error, never a
// crash; a file it accepts makes a hello line that reads back as JSON with
// the same token.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/control/discovery.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = lv::mcp::control::parse_control_file(text);
  if (!file) return 0;
  const std::string line = lv::mcp::control::hello_line(file->token, lv::mcp::control::AiClientInfo{"fuzz", "1"});
  if (line.empty() || line.back() != '\n') std::abort();
  auto v = lv::json::read_raw_json_value(std::string_view(line).substr(0, line.size() - 1));
  if (!v) std::abort();
  const lv::json::JsonValue* hello = v->find("hello");
  const lv::json::JsonValue* token = hello ? hello->find("token") : nullptr;
  if (token == nullptr || !token->is_string() || *token->as_string() != file->token) std::abort();
  return 0;
}
