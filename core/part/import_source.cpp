/*
 * Fetches the bytes of an import source together with a key and a display name. An embedded source
 * is looked up in the context by its id. A linked one is resolved to a path, stamped and read, in
 * that order, and each step can end the load with a text for the user. Resolving tests the
 * extension on the given path and again on the place its links lead to, and holds relative paths
 * to the part's folder.
 */
#include "core/part/import_source.hpp"

#include <bit>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/part/values/document_rules.hpp"
#include "core/part/values/text_util.hpp"

namespace lv::part {

namespace {

// The extension rule: the last name has an extension (after a "." that is
// not its first character) that reads "step" or "stp" in any ASCII case.
bool has_step_extension(std::string_view path) {
  const auto name = path_last_name(path);
  if (!name) return false;
  const auto dot = name->rfind('.');
  // A dot in first place marks a hidden name and not an extension, so ".step" is refused while
  // "a.b.STP" passes by its last dot.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name->substr(dot + 1);
  if (!is_valid_utf8(extension)) return false;
  const std::string lower = ascii_lower(extension);
  return lower == "step" || lower == "stp";
}

std::string not_step_message(std::string_view path) {
  return fmt::format("source path '{}' is not a STEP file (only .step and .stp files can be imported)", path);
}

std::string outside_folder_message(std::string_view path) {
  return fmt::format("relative source path '{}' points outside the part's folder; use an absolute path", path);
}

// Resolving needs the file to exist. Callers take nothing as "cannot compare" and go on, and a
// missing file is then reported when it is stamped.
std::optional<std::filesystem::path> canonical_or_nothing(const std::filesystem::path& p) {
  std::error_code ec;
  auto canonical = std::filesystem::canonical(p, ec);
  if (ec) return std::nullopt;
  return canonical;
}

// Component by component, so that "/parts2" does not count as inside "/parts".
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (q->empty()) continue;  // the trailing empty part of "/a/b/"
    // The end is tested before the component is read, so a path shorter than the prefix yields
    // false.
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// Written out by hand for the 128-bit time. The remainders arrive lowest digit first and are put
// in front: 120 grows as "0", "20", "120".
std::string decimal(unsigned __int128 n) {
  if (n == 0) return "0";
  std::string digits;
  while (n != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  }
  return digits;
}

}  // namespace

std::expected<std::filesystem::path, std::string> resolve_source_path(const ImportContext& context,
                                                                      std::string_view path) {
  // The trimmed text is checked and opened, while the messages quote the path as it was given.
  const std::string_view trimmed = trim_unicode(path);
  if (!has_step_extension(trimmed)) return std::unexpected(not_step_message(path));
  std::filesystem::path candidate;
  // An absolute path needs no folder and is not held to one; the extension rules still apply.
  if (trimmed.starts_with('/')) {
    candidate = std::filesystem::path(trimmed);
  } else {
    if (!context.folder) {
      return std::unexpected(fmt::format(
          "relative source path '{}' needs the part to be saved first (or give an absolute path)", path));
    }
    // Tests whole components: "a..b/x.step" passes, but "sub/../x.step" is refused although it
    // would end up inside the folder.
    std::size_t pos = 0;
    while (pos <= trimmed.size()) {
      const auto slash = trimmed.find('/', pos);
      const std::string_view part =
          trimmed.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
      if (part == "..") return std::unexpected(outside_folder_message(path));
      if (slash == std::string_view::npos) break;
      pos = slash + 1;
    }
    candidate = *context.folder / std::filesystem::path(trimmed);
    // Both sides are resolved, so a folder that is itself reached through a link still matches,
    // and a link inside it that leads elsewhere is noticed.
    const auto canonical_candidate = canonical_or_nothing(candidate);
    const auto canonical_folder = canonical_or_nothing(*context.folder);
    if (canonical_candidate && canonical_folder && !starts_with_components(*canonical_candidate, *canonical_folder)) {
      return std::unexpected(outside_folder_message(path));
    }
  }
  // A link named like a STEP file must lead to one.
  if (const auto canonical = canonical_or_nothing(candidate)) {
    if (!has_step_extension(canonical->native())) return std::unexpected(not_step_message(path));
  }
  // The resolved form serves the checks only. The caller gets the path as composed, which is what
  // messages and keys show.
  return candidate;
}

std::expected<FileStamp, std::string> file_stamp(const std::filesystem::path& path) {
  auto stamp = query_file_stamp(path);
  if (!stamp) return std::unexpected(stamp.error().message());
  return *stamp;
}

std::expected<FileStamp, std::error_code> query_file_stamp(const std::filesystem::path& path) {
  struct stat status {};
  // errno is picked up at once, before another call can overwrite it.
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  FileStamp stamp;
  stamp.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (status.st_mtim.tv_sec >= 0 && status.st_mtim.tv_nsec >= 0) {
    // Widened before multiplying, since seconds times 10^9 can exceed 64 bits. Times before 1970
    // skip this and leave 0.
    stamp.modified = static_cast<unsigned __int128>(status.st_mtim.tv_sec) * 1000000000U +
                     static_cast<unsigned __int128>(status.st_mtim.tv_nsec);
  }
  return stamp;
}

std::string step_content_id(std::span<const std::uint8_t> bytes) {
  constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ULL;
  constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
  std::uint64_t first = kFnvStart;
  std::uint64_t second = std::rotl(kFnvStart, 32);
  // The products wrap modulo 2^64, which is part of the digest. Empty input leaves both start
  // values untouched and gives "step-cbf29ce48422232584222325cbf29ce4". Stored files are named
  // this way, so any change here would orphan existing ids.
  for (const std::uint8_t b : bytes) {
    first = (first ^ b) * kFnvPrime;
    second = (second ^ b) * kFnvPrime;
  }
  second ^= std::rotl(static_cast<std::uint64_t>(bytes.size()), 17);
  return fmt::format("step-{:016x}{:016x}", first, second);
}

std::string step_source_file_name(std::string_view path) {
  const auto name = path_last_name(path);
  if (name && is_valid_utf8(*name)) return std::string(*name);
  return std::string(kDefaultEmbeddedName);
}

std::expected<LoadedImportSource, std::string> load_import_source(const ImportContext& context,
                                                                  const ImportSource& source) {
  if (source.embedded && source.path) {
    return std::unexpected(std::string("source: give either embedded or path, not both"));
  }
  if (source.embedded) {
    const std::string& id = *source.embedded;
    const EmbeddedFile* stored = nullptr;
    // A part without embedded files and a part that lacks this id end in the same message.
    if (context.embedded != nullptr) {
      if (const auto it = context.embedded->find(id); it != context.embedded->end()) stored = &it->second;
    }
    if (stored == nullptr) {
      return std::unexpected(
          fmt::format("the embedded file '{}' is missing from this part (re-import the STEP file)", id));
    }
    // The id serves as the key without a time stamp, as it is derived from the content. A name in
    // the source wins over the stored one.
    return LoadedImportSource{id, source.name.value_or(stored->name), stored->bytes};
  }
  if (!source.path) return std::unexpected(std::string("source needs embedded (a stored file id) or path"));
  auto resolved = resolve_source_path(context, *source.path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const std::string shown = resolved->string();
  // Stamped before reading. If the file changes in between, the new bytes carry the old time and
  // the next load gets another key; the other way round, old bytes could stay filed under the new
  // time.
  auto stamp = file_stamp(*resolved);
  if (!stamp) return std::unexpected(fmt::format("source file {}: {}", shown, stamp.error()));
  auto bytes = read_file_limited(*resolved);
  if (!bytes) return std::unexpected(fmt::format("source file {}: {}", shown, bytes.error()));
  LoadedImportSource loaded;
  // The size is that of the bytes actually read. A 1200-byte file gives, for example,
  // "path:/parts/a.step:1200:" followed by the nanoseconds, or by 0 when the time is unknown.
  loaded.key = fmt::format("path:{}:{}:{}", shown, (*bytes)->size(), decimal(stamp->modified));
  loaded.name = source.name ? *source.name : step_source_file_name(shown);
  loaded.bytes = std::move(*bytes);
  return loaded;
}

}  // namespace lv::part
