// config.json from any bytes: read, resolved against build defaults, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bindings/desktop-plugin/setup/app_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const lv::setup::BuildDefaults defaults{"https://a.example.com", "key", "", ""};
  if (auto source = lv::setup::read_config_source(text)) {
    (void)lv::setup::resolve_service_config(*source, defaults, [](std::string_view) {});
  }
  (void)lv::setup::parse_absolute_url(text);
  return 0;
}
