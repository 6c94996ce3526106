#pragma once
// The record a save reports about the file it wrote: where (an absolute
// path), which revision, how many bytes and their SHA-256 digest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::document {

struct SavedFile {
  std::string path;
  std::optional<std::uint64_t> revision;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> sha256;  // 64 lower-case hexadecimal digits
  friend bool operator==(const SavedFile&, const SavedFile&) = default;
};

// The record of `written` saved to `target` at `revision`: the target as it
// is when it begins with "/", else joined to the working folder (as given
// when that is unknown); the length and digest of exactly the written bytes.
SavedFile saved_file_record(const std::filesystem::path& target, std::uint64_t revision, std::string_view written);

// {"path", "revision", "bytes", "sha256"}, the last three when present:
// written directly in that order, or as a value (members in name order).
void write_saved_file(json::JsonWriter& w, const SavedFile& file);
json::JsonValue saved_file_value(const SavedFile& file);

}  // namespace lv::document
