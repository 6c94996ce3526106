// The drag of a solve request is outside input: any JSON must read as a drag
// or no drag, or give a message; a drag read keeps finite or non-finite
// numbers as given and never crashes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document/sketch_session.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto drag = lv::document::read_drag_spec(*value);
  if (!drag) {
    if (drag.error().empty()) __builtin_trap();
    return 0;
  }
  // Only null reads as no drag.
  if (!drag->has_value() && !value->is_null()) __builtin_trap();
  return 0;
}
