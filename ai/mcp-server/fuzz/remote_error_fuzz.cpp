// Any JSON as a reply's error object: read into a remote error whose hint
// and feature id are never blank, and turned into the tool's error text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/error/remote_error.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto remote = lv::mcp::error::read_remote_error(*value);
  if (!remote) return 0;
  if (remote->hint && (remote->hint->empty() || lv::core::trim_unicode_white_space(*remote->hint) != *remote->hint)) {
    std::abort();
  }
  if (remote->feature_id && remote->feature_id->empty()) std::abort();
  for (bool modeling : {false, true}) {
    const auto result = lv::mcp::tool_error(lv::mcp::control::ControlCallError::from_remote(*remote), modeling);
    const auto& t = std::get<lv::mcp::protocol::TextContent>(result.content.at(0)).text;
    if (!result.is_error || !t.starts_with("Lumovessa error [")) std::abort();
  }
  return 0;
}
