// known-paths.json is read back from the application-data folder at start:
// any content must load as at most 200 granted paths, or as nothing, and
// every remembered path must be granted.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bindings/desktop-plugin/path_access.hpp"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path made = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lv-known-paths-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dp = lv::desktop_plugin;
  {
    std::ofstream out(folder() / dp::kKnownPathsFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  dp::PathAccess access;
  access.load(folder());
  const auto remembered = access.remembered();
  if (remembered.size() > dp::kRememberedPathsKept) std::abort();
  if (access.seeding_pending()) std::abort();  // the file is there
  for (const std::string& path : remembered) {
    if (!dp::normalize_user_path(path) || !access.is_path_granted(path)) std::abort();
  }
  return 0;
}
