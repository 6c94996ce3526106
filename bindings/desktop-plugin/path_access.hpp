#pragma once
// Path grants: the page names files by path, and the program touches only
// paths the user handed it (a file dialog, a drop on the window, the
// operating system, Open Recent, start-up) or remembered from an earlier
// session. The most recent 200 remembered grants persist in
// known-paths.json. Grants are by key: the normalised, lower-cased path, so
// paths that differ only in letter case share a grant.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/registry.hpp"
#include "core/document/values/command_error.hpp"

namespace lv::desktop_plugin {

inline constexpr std::size_t kRememberedPathsKept = 200;
inline constexpr std::uintmax_t kKnownPathsMaxBytes = 1048576;
inline constexpr std::string_view kKnownPathsFileName = "known-paths.json";
inline constexpr std::string_view kPathNotGrantedMessage =
    "this path was not chosen in a file dialog, dropped on the window or opened from the OS in this session: "
    "choose the file again";

// The key of a path: absolute, "." and repeated or final separators dropped,
// UTF-8 with U+FFFD for invalid bytes, lower-cased by the full Unicode
// mapping (a word-final capital sigma becomes ς). Nothing for an empty or
// relative path, or one with a ".." component.
std::optional<std::string> normalize_user_path(std::string_view path);

class PathAccess {
 public:
  PathAccess() = default;
  PathAccess(const PathAccess&) = delete;
  PathAccess& operator=(const PathAccess&) = delete;

  bool is_path_granted(std::string_view path) const;
  // Grants the path's key; a remembered grant also goes to the front of the
  // remembered list (replacing an entry of the same key), which keeps the
  // newest 200: a path pushed out loses its grant. A keyless path is ignored.
  void grant_path(std::string_view path, bool remember);
  // Reads known-paths.json from the application-data folder and keeps that
  // file for later saves. A missing file turns on seeding from the recent
  // list; a file over 1 MiB, or one that is not a JSON array of strings,
  // loads nothing.
  void load(const std::filesystem::path& app_data_folder);
  // Once per session, while seeding is on: grants the first 10 paths of the
  // recent list (remembered, last first) and saves the list.
  void seed_from_recent(const std::vector<std::string>& recent_paths);

  std::vector<std::string> remembered() const;
  bool seeding_pending() const;

 private:
  void write_json_file() const;  // under mutex_

  mutable std::mutex mutex_;
  std::vector<std::string> remembered_;  // most recent first
  std::optional<std::filesystem::path> remembered_file_;
  std::set<std::string, std::less<>> granted_;
  bool seed_from_recent_ = false;
};

// The test the file commands make before touching a path: granted, or the
// file of an open model (same key); else `bad_request` kPathNotGrantedMessage.
std::expected<void, document::CommandError> check_path_access(const PathAccess& access,
                                                              const document::DocumentRegistry& registry,
                                                              std::string_view path);

// The test of a command that writes `path` with the extension `ext` added
// when its last name lacks it: the grant must cover the file written, so a
// grant for /a/x does not let the page replace /a/x.lvcad.
std::expected<void, document::CommandError> check_write_access(const PathAccess& access,
                                                               const document::DocumentRegistry& registry,
                                                               std::string_view path, std::string_view ext);

}  // namespace lv::desktop_plugin
