#pragma once
// The part file (.lvcad): the document's value plus the "embedded" object
// that carries the STEP files stored in the part and the geometry-cache
// entry. Loading reads outside input and stays bounded; saving writes the
// target's ".tmp" sibling first and then moves it over the target, so that
// a failed or interrupted save leaves the previous file intact.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/atomic_write.hpp"
#include "core/part/document.hpp"

namespace lv::part {

// Read-only bytes shared by the embedded-file table, importers and caches.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct EmbeddedFile {
  std::string name{};  // file name shown for the import
  SharedBytes bytes{};
};

// Embedded id (the entry key in the file) to its file.
using EmbeddedFiles = std::map<std::string, EmbeddedFile>;

// The stored geometry cache: its key and its payload, kept unread here.
struct GeometryCacheEntry {
  std::string key{};
  std::vector<std::uint8_t> payload{};
  friend bool operator==(const GeometryCacheEntry&, const GeometryCacheEntry&) = default;
};

struct LoadedPartFile {
  PartDocument document{};
  EmbeddedFiles embedded{};
  std::optional<GeometryCacheEntry> geometry_cache{};
};

inline constexpr std::string_view kGeometryCacheFormat = "lvcad-geometry-cache";
inline constexpr std::string_view kEmbeddedStepFormat = "step";
inline constexpr std::string_view kDefaultEmbeddedName = "model.step";

// Files larger than this are refused before and while reading.
inline constexpr std::uint64_t kMaxReadFileBytes = 536870912;

// The whole file, or the system's error text ("the file is larger than 512
// MB" past the limit).
std::expected<SharedBytes, std::string> read_file_limited(const std::filesystem::path& path);

// The file's text to a document, its embedded files and its cache entry, or
// the user text of the first error. Does not validate the document.
std::expected<LoadedPartFile, std::string> load_part_file(std::string_view text);

// Reads, loads and validates a part file from disk.
std::expected<LoadedPartFile, std::string> open_part_file(const std::filesystem::path& path);

// The file's text: the document's value with "embedded" added (one entry per
// distinct embedded source of the import features, and the cache entry),
// rendered pretty with sorted keys, and a final line feed. Refuses a
// document holding a number that is not finite, naming the member, since no
// reader would take it back.
std::expected<std::string, std::string> serialize_part_file(const PartDocument& doc, const EmbeddedFiles& embedded,
                                                            const std::optional<GeometryCacheEntry>& cache);

// The path a save or export writes to: `path` unchanged when its last name
// already carries the extension `ext` (given without its dot, compared
// without regard to ASCII case; for "step" also "stp"), else `path` with "."
// and `ext` appended. Another extension stays in the name: "sheet.pdf" with
// "dxf" gives "sheet.pdf.dxf". A name whose only dot is its first character
// (".lvcad") has no extension.
std::filesystem::path with_default_extension(const std::filesystem::path& path, std::string_view ext);

// serialize_part_file, then write_file_atomic.
std::expected<void, std::string> save_part_file(const std::filesystem::path& path, const PartDocument& doc,
                                                const EmbeddedFiles& embedded,
                                                const std::optional<GeometryCacheEntry>& cache);

// Standard base64 with "=" padding (the inverse of json::decode_base64).
std::string encode_base64(const std::vector<std::uint8_t>& bytes);
// The same appended to `out`.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF), as the JSON reader requires of its strings: core's
// valid_utf8 under the name the part module's callers use.
bool is_valid_utf8(std::string_view bytes);

}  // namespace lv::part
