// The options of a DXF import are outside input: any JSON must read as the
// importer's options or give a bad request with a message.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/document/dxf_import.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto options = lv::document::read_dxf_import_options(*value);
  if (!options && (options.error().message.empty() || options.error().kind != lv::document::ErrorKind::BadRequest)) {
    __builtin_trap();
  }
  return 0;
}
