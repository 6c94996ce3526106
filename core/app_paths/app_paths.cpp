/*
 * Builds the per-user data path by appending fixed folder names and the identifier to the home
 * folder, which comes from HOME first and the user database second. A missing home passes through
 * as nullopt.
 */
#include "core/app_paths/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace lv::app_paths {

namespace {

// The home directory of the current user id in the user database.
std::optional<std::filesystem::path> database_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit: the buffer doubles, 16384 to 32768 and so on, until it
    // has reached 1 MiB, after which the error ends in nullopt.
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
      return std::nullopt;
    }
    // pw_dir points into the local buffer, so the text is copied into a path before the buffer
    // goes.
    return std::filesystem::path(found->pw_dir);
  }
}

}  // namespace

std::string_view app_identifier() { return LV_APP_IDENTIFIER; }

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home);
  }
  return database_home();
}

std::optional<std::filesystem::path> app_data_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support" / std::string(app_identifier());
}

}  // namespace lv::app_paths
