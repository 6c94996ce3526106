#pragma once
// Where the STEP bytes of an import feature come from: a file stored inside
// the part, or a linked file on disk whose path is resolved against the
// part's folder and checked. The key of a loaded source changes whenever its
// content may have changed, so that callers can cache work by it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "core/part/features/import_feature.hpp"
#include "core/part/part_file.hpp"

namespace lv::part {

struct ImportContext {
  // Folder of the part's file; absent while the part was never saved.
  std::optional<std::filesystem::path> folder{};
  // The part's embedded files; null when it has none.
  const EmbeddedFiles* embedded = nullptr;
};

struct LoadedImportSource {
  std::string key{};
  std::string name{};
  SharedBytes bytes{};
};

struct FileStamp {
  std::uint64_t size = 0;
  // Nanoseconds since 1970-01-01 UTC; 0 when unknown or earlier.
  unsigned __int128 modified = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::expected<LoadedImportSource, std::string> load_import_source(const ImportContext& context,
                                                                  const ImportSource& source);

// The path to read for a linked source's `path` text, or why it is refused.
std::expected<std::filesystem::path, std::string> resolve_source_path(const ImportContext& context,
                                                                      std::string_view path);

// Size and modification time, following symbolic links; else the system's
// error text.
std::expected<FileStamp, std::string> file_stamp(const std::filesystem::path& path);
// The same with the system's error itself, for callers that tell a missing
// file from an unreadable one.
std::expected<FileStamp, std::error_code> query_file_stamp(const std::filesystem::path& path);

// The content id of STEP bytes: "step-" and two 64-bit FNV-1a digests in
// 16 lowercase hex digits each: the standard walk, and the walk started from
// the standard start value with its 32-bit halves swapped, XORed with the
// byte count rotated left by 17. Stored files are named by it, and the
// geometry cache key records linked files by it.
std::string step_content_id(std::span<const std::uint8_t> bytes);

// The path's last name when it is a normal, valid UTF-8 name; else
// "model.step".
std::string step_source_file_name(std::string_view path);

}  // namespace lv::part
