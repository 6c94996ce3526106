// A control.json left by an earlier run is outside input: any bytes must
// give a verdict, and an endpoint to delete only inside the folder: no "."
// or ".." among its components, and below the folder once repeated slashes
// (which name the same place) are folded.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/shell/control_startup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path folder = "/home/u/Library/Application Support/app";
  const auto stale = lv::shell::stale_control_file(text, folder, [](std::uint64_t pid) { return pid % 2 == 0; });
  if (stale && stale->endpoint) {
    for (const auto& part : *stale->endpoint) {
      if (part == "." || part == "..") std::abort();
    }
    if (!stale->endpoint->lexically_normal().native().starts_with(folder.native() + "/")) std::abort();
  }
  return 0;
}
