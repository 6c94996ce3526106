// Operation records come from the page and AI clients: any JSON must read
// as an operation or an error, and applying what reads to a small document
// must change it or refuse, never crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/part/document.hpp"
#include "core/part/ops/apply_part_op.hpp"
#include "core/part/ops/part_op.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

constexpr std::string_view kDocument = R"({
  "schema": "lumovessa.part/1", "name": "P", "units": "mm",
  "parameters": [{"name": "w", "value": 10}, {"name": "h", "value": "w * 2"}],
  "features": [
    {"id": "s1", "type": "sketch", "plane": {"base": "XY"}, "entities": [], "constraints": [], "dimensions": []},
    {"id": "f1", "type": "box", "size": ["w", 5, 5]}
  ],
  "rollback": "s1"
})";

const lv::part::PartDocument& base_document() {
  static const lv::part::PartDocument document = [] {
    auto value = lv::json::read_raw_json_value(kDocument);
    if (!value) __builtin_trap();
    auto doc = lv::part::read_part_document(*value);
    if (!doc) __builtin_trap();
    return std::move(*doc);
  }();
  return document;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto op = lv::part::decode_part_op(std::move(*value));
  if (!op) return 0;
  lv::part::PartDocument document = base_document();
  (void)lv::part::apply_part_op(document, std::move(*op));
  return 0;
}
