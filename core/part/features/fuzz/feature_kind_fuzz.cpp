// Feature objects from arbitrary text: reading never crashes, and whatever
// reads is written and read back to an equal record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/part/features/feature_kind.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = lv::json::read_raw_json_value(text);
  if (!value) return 0;
  auto kind = lv::part::read_feature_kind(*value);
  if (!kind) return 0;
  const std::string written = lv::part::feature_kind_to_json(*kind);
  auto again = lv::json::read_raw_json_value(written);
  if (!again) std::abort();
  auto reread = lv::part::read_feature_kind(*again);
  if (!reread || !(*reread == *kind)) std::abort();
  return 0;
}
