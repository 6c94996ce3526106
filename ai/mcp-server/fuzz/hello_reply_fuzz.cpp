// Any line as the desktop's hello reply: accepted only when `hello.ok` is
// true and `protocol` is 1; every refusal is one of the kinds a handshake
// can end with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/mcp-server/src/control/discovery.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using lv::mcp::control::ControlErrorKind;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto judged = lv::mcp::control::parse_hello_reply(line);
  if (judged) {
    auto v = lv::json::read_raw_json_value(line);
    const lv::json::JsonValue* ok = v ? v->find("hello") : nullptr;
    const lv::json::JsonValue* flag = ok ? ok->find("ok") : nullptr;
    const lv::json::JsonValue* protocol = ok ? ok->find("protocol") : nullptr;
    if (flag == nullptr || !flag->as_bool() || !*flag->as_bool()) std::abort();
    if (protocol == nullptr || *protocol != lv::json::JsonValue(1)) std::abort();
    return 0;
  }
  switch (judged.error().kind) {
    case ControlErrorKind::ProtocolError:
    case ControlErrorKind::IncompatibleVersion:
    case ControlErrorKind::Unauthorized:
    case ControlErrorKind::Remote: break;
    default: std::abort();
  }
  (void)judged.error().message();
  return 0;
}
