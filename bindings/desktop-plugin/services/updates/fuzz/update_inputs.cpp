// What the update service reads from outside: update-state.json, the feed's
// manifest, the signature text it carries, and the names and link targets
// of a package's entries. Any bytes give a value or a reason, never a
// crash; an entry the check lets through stays inside its folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/services/updates/package.hpp"
#include "bindings/desktop-plugin/services/updates/signature.hpp"
#include "bindings/desktop-plugin/services/updates/updater.hpp"
#include "bindings/desktop-plugin/services/updates/updates.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::updates;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)read_update_state(text);
  if (const auto manifest = read_manifest(text, "linux-x86_64")) {
    if (!parse_version(manifest->version)) std::abort();
  }
  (void)read_package_signature(text);
  (void)read_public_key(text);
  // Entry: "kind byte, path, NUL, link target".
  if (size >= 1) {
    const auto kind = static_cast<EntryKind>(data[0] % 5);
    const std::string_view rest = text.substr(1);
    const std::size_t split = rest.find('\0');
    const std::string_view path = rest.substr(0, split);
    const std::string_view target = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
    if (check_archive_entry(path, kind, target)) {
      // Accepted: no ".." segment and not absolute.
      if (path.empty() || path.front() == '/') std::abort();
      if (path == ".." || path.starts_with("../") || path.find("/../") != std::string_view::npos ||
          path.ends_with("/.."))
        std::abort();
    }
  }
  return 0;
}
