// Drawing operations come from the page and AI clients: any JSON must read
// as an operation or an error with a message, never crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/drawing/drawing_op.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = lv::json::read_raw_json_value(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  auto op = lv::drawing::decode_drawing_op(std::move(*value));
  if (!op && op.error().message.empty()) __builtin_trap();
  return 0;
}
