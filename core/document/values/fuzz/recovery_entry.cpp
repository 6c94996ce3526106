// Entry files of earlier runs' recovery folders are outside input: any bytes
// must read as an entry or give a message, and an entry read must write and
// read back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/document/values/recovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entry = lv::document::read_recovery_entry(text);
  if (!entry) return 0;
  (void)lv::document::is_valid_recovery_id(entry->id);
  (void)lv::document::recovery_document_extension(entry->kind);
  auto again = lv::document::read_recovery_entry(lv::document::recovery_entry_text(*entry));
  if (!again || *again != *entry) std::abort();
  return 0;
}
