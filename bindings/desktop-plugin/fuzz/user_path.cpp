// Paths come from the page and from known-paths.json: any bytes must give a
// key or nothing, and a key is absolute, clean, valid UTF-8 and its own key.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/path_access.hpp"
#include "kernel/core/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto key = lv::desktop_plugin::normalize_user_path(path);
  if (!key) return 0;
  if (key->empty() || key->front() != '/') std::abort();
  if (!lv::core::valid_utf8(*key)) std::abort();
  if (*key != "/" && key->back() == '/') std::abort();
  if (key->find("//") != std::string_view::npos) std::abort();
  if (key->find("/./") != std::string_view::npos || key->ends_with("/.")) std::abort();
  if (key->find("/../") != std::string_view::npos || key->ends_with("/..")) std::abort();
  const auto again = lv::desktop_plugin::normalize_user_path(*key);
  if (!again || *again != *key) std::abort();
  return 0;
}
