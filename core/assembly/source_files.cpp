/*
 * Builds fingerprint texts for component source files from a content hash and the stamps of linked
 * imports. source_fingerprint takes the file's stamp first and reads the content only when the
 * cache holds no entry with that stamp. The cache is a single map for the whole process, reached
 * under its mutex and emptied by clear_source_fingerprints.
 */
#include "core/assembly/source_files.hpp"

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/assembly/paths.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/sip_hash.hpp"
#include "core/assembly/sources.hpp"
#include "core/part/import_source.hpp"
#include "core/part/part_file.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::assembly {

namespace fs = std::filesystem;

namespace {

// The hash and links hold only for the file state named by the stamp; under any other stamp the
// entry is stale.
struct CachedFingerprint {
  std::string stamp;
  std::uint64_t hash = 0;
  std::vector<fs::path> linked;
};

// Path key (by the component rule of same_source_path) to what was found.
struct FingerprintCache {
  std::mutex mutex;
  std::map<std::string, CachedFingerprint> entries;
};

FingerprintCache& cache() {
  static FingerprintCache instance;
  return instance;
}

// Written by hand because std::to_string has no 128-bit overload. Digits come lowest first and go
// in at the front; zero is handled apart, since the loop would leave the text empty.
std::string decimal(unsigned __int128 n) {
  if (n == 0) return "0";
  std::string digits;
  while (n > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  }
  return digits;
}

// The files a part file's import features read, in feature order: every
// element of the top-level "features" whose "type" is "import" and whose
// "source" has a text "path", resolved against the part file's folder.
std::vector<fs::path> linked_imports_of(std::string_view content, const fs::path& file) {
  std::vector<fs::path> linked;
  auto value = json::read_raw_json_value(content);
  // Content that does not parse counts as having no links and is not an error.
  if (!value) return linked;
  const json::JsonValue* features = value->find("features");
  const json::JsonArray* list = features != nullptr ? features->as_array() : nullptr;
  if (list == nullptr) return linked;
  const fs::path folder = file.parent_path();
  for (const json::JsonValue& feature : *list) {
    const json::JsonValue* type = feature.find("type");
    if (type == nullptr || type->as_string() == nullptr || *type->as_string() != "import") continue;
    const json::JsonValue* source = feature.find("source");
    const json::JsonValue* path = source != nullptr ? source->find("path") : nullptr;
    if (path == nullptr || path->as_string() == nullptr) continue;
    auto resolved = resolve_component_path(*path->as_string(), folder);
    if (resolved) linked.push_back(std::move(*resolved));
  }
  return linked;
}

}  // namespace

std::expected<std::string, std::string> file_stamp(const fs::path& path) {
  auto stamp = part::query_file_stamp(path);
  if (!stamp) {
    if (stamp.error() == std::errc::no_such_file_or_directory) {
      return std::unexpected(fmt::format("file not found: {}", display_path(path)));
    }
    return std::unexpected(cannot_read_message(path, stamp.error().message()));
  }
  return fmt::format("{}:{}", decimal(stamp->modified), stamp->size);
}

std::expected<std::string, std::string> source_fingerprint(const fs::path& path, bool linked_imports) {
  auto stamp = file_stamp(path);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  const std::string key = source_path_key(path);
  std::optional<CachedFingerprint> found;
  {
    FingerprintCache& c = cache();
    std::lock_guard lock(c.mutex);
    // Copied out, so the entry can be used after the lock is released.
    if (auto it = c.entries.find(key); it != c.entries.end() && it->second.stamp == *stamp) found = it->second;
  }
  if (!found) {
    // Read, hash and parse outside the lock: two threads may do this for
    // one file at once, and both store the same values.
    auto bytes = part::read_file_limited(path);
    if (!bytes) return std::unexpected(cannot_read_message(path, bytes.error()));
    // The stamp was taken before the read. If the file is written in between, the entry keeps the
    // older stamp, and the next call sees a different one and reads again.
    CachedFingerprint entry{*stamp, core::content_hash(**bytes), {}};
    if (linked_imports) {
      const std::vector<std::uint8_t>& b = **bytes;
      entry.linked = linked_imports_of(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), path);
    }
    {
      FingerprintCache& c = cache();
      std::lock_guard lock(c.mutex);
      // Has to assign as well as insert, or a stale entry would stay under its key.
      c.entries.insert_or_assign(key, entry);
    }
    found = std::move(entry);
  }
  std::string fingerprint = core::hash_text(found->hash);
  // Linked files are stamped afresh on every call.
  for (const fs::path& linked : found->linked) {
    auto linked_stamp = file_stamp(linked);
    fingerprint += '+';
    // Any failure to stamp a link ends up as this word, so the fingerprint changes when the file
    // appears: hash+missing becomes hash+modified:size.
    fingerprint += linked_stamp ? *linked_stamp : std::string("missing");
  }
  return fingerprint;
}

void clear_source_fingerprints() {
  FingerprintCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries.clear();
}

// A name without an extension is not a match; the case of the letters does not matter.
bool is_step_path(const fs::path& path) {
  const auto ext = last_name_extension(path.native());
  return ext && (core::ascii_equal_ignoring_case(*ext, "step") || core::ascii_equal_ignoring_case(*ext, "stp"));
}

std::string cannot_read_message(const fs::path& path, std::string_view reason) {
  return fmt::format("cannot read {}: {}", display_path(path), reason);
}

}  // namespace lv::assembly
