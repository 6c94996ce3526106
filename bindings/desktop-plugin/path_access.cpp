/*
 * Decides whether a path named by the page may be touched, by comparing normalised keys rather
 * than the text itself. Grants live in a set that the access tests query, while a separate ordered
 * list holds the remembered spellings and is what gets saved. One mutex guards both, along with
 * the file path and the seeding flag. Loading comes first, since it sets where later saves go and
 * whether the recent list may seed the grants. The free functions at the end add the files of open
 * models to what the set allows.
 */
#include "bindings/desktop-plugin/path_access.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/document/summaries.hpp"
#include "core/part/part_file.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/core/utf8_case.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

// Seeding grants at most this many paths of the recent list.
constexpr std::size_t kSeededRecentPaths = 10;

}  // namespace

// Splits at each slash and rebuilds the path from the parts that count, so "/a//B/./c/" becomes
// "/a/b/c".
std::optional<std::string> normalize_user_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string joined;
  std::size_t start = 0;
  // The bound is inclusive: after a final slash, start equals the size and the last part is empty,
  // which is skipped.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    // ".." is never resolved against its parent: a link may make the parent
    // something else than the text says.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      joined += '/';
      joined += part;
    }
    start = end + 1;
  }
  // Paths such as "/" or "/./" leave no parts, yet still need a key.
  if (joined.empty()) joined = "/";
  return core::utf8_to_lower(joined);
}

bool PathAccess::is_path_granted(std::string_view path) const {
  const auto key = normalize_user_path(path);
  if (!key) return false;
  const std::lock_guard lock(mutex_);
  return granted_.contains(*key);
}

void PathAccess::grant_path(std::string_view path, bool remember) {
  auto key = normalize_user_path(path);
  if (!key) return;
  const std::lock_guard lock(mutex_);
  granted_.insert(*key);
  if (!remember) return;
  // Compares keys, not text, so granting "/a/X" replaces a remembered "/a/x" and the list shows
  // the latest spelling.
  std::erase_if(remembered_, [&](const std::string& entry) { return normalize_user_path(entry) == key; });
  remembered_.insert(remembered_.begin(), core::lossy_utf8(path));
  while (remembered_.size() > kRememberedPathsKept) {
    if (auto dropped = normalize_user_path(remembered_.back())) granted_.erase(*dropped);
    remembered_.pop_back();
  }
  write_json_file();
}

// Failures are silent: the grants in memory still hold for the session, and the earlier file stays
// as it was because only the rename replaces it.
void PathAccess::write_json_file() const {
  if (!remembered_file_) return;
  std::string text = "[";
  for (std::size_t i = 0; i < remembered_.size(); ++i) {
    if (i > 0) text += ',';
    json::append_json_string(text, remembered_[i]);
  }
  text += ']';
  std::filesystem::path tmp = *remembered_file_;
  tmp.replace_extension("json.tmp");
  {
    // The inner block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) return;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, *remembered_file_, ec);
  if (ec) std::filesystem::remove(tmp, ec);
}

void PathAccess::load(const std::filesystem::path& app_data_folder) {
  const std::lock_guard lock(mutex_);
  remembered_file_ = app_data_folder / kKnownPathsFileName;
  std::error_code ec;
  const auto status = std::filesystem::status(*remembered_file_, ec);
  if (ec || !std::filesystem::exists(status)) {
    seed_from_recent_ = true;
    return;
  }
  const auto size = std::filesystem::file_size(*remembered_file_, ec);
  if (ec || size > kKnownPathsMaxBytes) return;
  std::ifstream in(*remembered_file_, std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto value = json::read_raw_json_value(text);
  if (!value || !value->is_array()) return;
  // Every element is checked before the first grant, so ["/a", 1] grants nothing.
  for (const json::JsonValue& element : *value->as_array()) {
    if (!element.is_string()) return;
  }
  std::size_t taken = 0;
  for (const json::JsonValue& element : *value->as_array()) {
    // Counts elements read, not grants made: an entry without a key still uses one of the 200
    // places.
    if (taken++ == kRememberedPathsKept) break;
    const std::string& entry = *element.as_string();
    if (auto key = normalize_user_path(entry)) {
      granted_.insert(std::move(*key));
      remembered_.push_back(entry);
    }
  }
}

void PathAccess::seed_from_recent(const std::vector<std::string>& recent_paths) {
  {
    // The lock must end with this block, because grant_path takes the same non-recursive mutex.
    const std::lock_guard lock(mutex_);
    if (!seed_from_recent_) return;
    seed_from_recent_ = false;
  }
  const std::size_t count = std::min(recent_paths.size(), kSeededRecentPaths);
  // Runs backwards because each grant goes to the front: the first recent path is granted last and
  // ends up first.
  for (std::size_t i = count; i-- > 0;) grant_path(recent_paths[i], true);
  // Saves even when nothing was granted; the resulting "[]" file keeps the next load from turning
  // seeding on again.
  const std::lock_guard lock(mutex_);
  write_json_file();
}

std::vector<std::string> PathAccess::remembered() const {
  const std::lock_guard lock(mutex_);
  return remembered_;
}

bool PathAccess::seeding_pending() const {
  const std::lock_guard lock(mutex_);
  return seed_from_recent_;
}

std::expected<void, document::CommandError> check_path_access(const PathAccess& access,
                                                              const document::DocumentRegistry& registry,
                                                              std::string_view path) {
  if (access.is_path_granted(path)) return {};
  if (const auto key = normalize_user_path(path)) {
    // The grant lock is released here; the registry takes its own.
    for (const part::ModelSummary& summary : document::list_model_summaries(registry)) {
      // A match here adds no grant, so it counts only while the model is listed.
      if (!summary.source_path.empty() && normalize_user_path(summary.source_path) == key) {
        return {};
      }
    }
  }
  return std::unexpected(document::bad_request(std::string(kPathNotGrantedMessage)));
}

std::expected<void, document::CommandError> check_write_access(const PathAccess& access,
                                                               const document::DocumentRegistry& registry,
                                                               std::string_view path, std::string_view ext) {
  return check_path_access(access, registry, part::with_default_extension(path, ext).string());
}

}  // namespace lv::desktop_plugin
