// Part files are outside input: any text must give a document or an error,
// never a crash; a document that loads and passes the checks must save and
// load back to the same document.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/part/document_json.hpp"
#include "core/part/part_file.hpp"
#include "kernel/json/text_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = lv::part::load_part_file(text);
  if (!file) return 0;
  (void)lv::part::part_json(file->document);
  if (lv::part::validate_part_document(file->document)) return 0;
  auto saved = lv::part::serialize_part_file(file->document, file->embedded, file->geometry_cache);
  if (!saved) return 0;
  auto again = lv::part::load_part_file(*saved);
  if (!again || !(again->document == file->document)) __builtin_trap();
  // The compact text reads back to the same document too.
  auto value = lv::json::read_raw_json_value(lv::part::part_json(file->document));
  if (!value) __builtin_trap();
  auto compact = lv::part::read_part_document(*value);
  if (!compact || !(*compact == file->document)) __builtin_trap();
  return 0;
}
