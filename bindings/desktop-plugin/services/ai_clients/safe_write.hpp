#pragma once
// Every change to an AI client's configuration file: the old file is copied
// to a time-stamped backup beside it, then the new text replaces the file
// atomically (the repository's one atomic writer), so that the file is at
// every moment either the whole old text or the whole new one, and the old
// text is kept.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::ai_clients {

struct WriteOutcome {
  std::optional<std::filesystem::path> backup;
  bool changed = false;
};

// "YYYYMMDD-HHMMSS" in UTC; a time before 1970 gives 19700101-000000.
std::string backup_stamp(std::chrono::system_clock::time_point now);

// Writes `text` to `path`. A symbolic link stays a link and the file it
// names is replaced; a missing folder is created one level deep. Errors are
// messages naming the path.
std::expected<WriteOutcome, std::string> write_config_with_backup(
    const std::filesystem::path& path, std::string_view text,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace lv::ai_clients
