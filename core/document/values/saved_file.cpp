/*
 * Builds the record of a save from the target path and the bytes handed in, without reading the
 * file back, and renders it as JSON through a writer or as a value.
 */
#include "core/document/values/saved_file.hpp"

#include <system_error>

#include "kernel/core/sha256.hpp"

namespace lv::document {

SavedFile saved_file_record(const std::filesystem::path& target, std::uint64_t revision, std::string_view written) {
  std::filesystem::path absolute = target;
  // In working folder /w, "a/b.lvcad" becomes "/w/a/b.lvcad". The join is purely textual, so ".."
  // parts and links stay in the path.
  if (!target.native().starts_with('/')) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) absolute = cwd / target;
  }
  core::Sha256 hash;
  hash.write(written);
  const auto digest = hash.finish();
  return {.path = absolute.string(), .revision = revision, .bytes = written.size(), .sha256 = core::sha256_hex(digest)};
}

void write_saved_file(json::JsonWriter& w, const SavedFile& f) {
  w.begin_object();
  w.key("path").string(f.path);
  if (f.revision) w.key("revision").unsigned_integer(*f.revision);
  if (f.bytes) w.key("bytes").unsigned_integer(*f.bytes);
  if (f.sha256) w.key("sha256").string(*f.sha256);
  w.end_object();
}

json::JsonValue saved_file_value(const SavedFile& f) {
  json::JsonObject o;
  o.insert("path", f.path);
  if (f.revision) o.insert("revision", *f.revision);
  if (f.bytes) o.insert("bytes", *f.bytes);
  if (f.sha256) o.insert("sha256", *f.sha256);
  return o;
}

}  // namespace lv::document
