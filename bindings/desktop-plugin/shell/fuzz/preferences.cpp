// preferences.json is outside input: any bytes read as an object (perhaps
// {}); merging it into itself writes a text that reads back as the same
// object, within the bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/shell/preferences.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const lv::json::JsonObject stored = lv::shell::preferences_from_text(text);
  auto merged = lv::shell::merge_preferences(stored, lv::json::JsonValue(stored));
  if (!merged) return 0;  // a long key or a text past the bound
  if (merged->text.size() > lv::shell::kMaxPreferencesBytes) std::abort();
  if (lv::shell::preferences_from_text(merged->text) != merged->object) std::abort();
  return 0;
}
