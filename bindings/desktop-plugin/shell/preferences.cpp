/*
 * Reads the settings object, merges changes into it and writes the result back as text. Reading
 * does not report why it failed: any problem gives an empty object, and a store then builds on
 * that. Merging works purely in memory and makes all its refusals before store_preferences touches
 * the disk.
 */
#include "bindings/desktop-plugin/shell/preferences.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "bindings/desktop-plugin/shell/json_file.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::shell {
namespace fs = std::filesystem;

namespace {

// The first `count` characters of a key (whole UTF-8 sequences).
std::string first_characters(std::string_view text, std::size_t count) {
  // next_utf8_code_point moves end past one whole sequence, so the shortened key in the message is
  // never cut inside a character.
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) (void)core::next_utf8_code_point(text, end);
  return std::string(text.substr(0, end));
}

}  // namespace

json::JsonObject read_preferences(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return {};
  const auto size = fs::file_size(file, error);
  if (error || size > kMaxPreferencesBytes) return {};
  std::ifstream in(file, std::ios::binary);
  std::string text;
  // Read one byte past the bound, in case the file grew since its size.
  text.resize(kMaxPreferencesBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A shorter file ends the read early, which is the normal case; gcount tells how much arrived.
  // If the extra byte was filled too, preferences_from_text refuses the text.
  text.resize(static_cast<std::size_t>(in.gcount()));
  return preferences_from_text(text);
}

json::JsonObject preferences_from_text(std::string_view text) {
  if (text.size() > kMaxPreferencesBytes) return {};
  auto value = json::read_raw_json_value(text);
  if (!value || !value->is_object()) return {};
  return std::move(*value->as_object());
}

// Changes its own copy of the object, so a refusal halfway through discards the members already
// merged.
std::expected<MergedPreferences, std::string> merge_preferences(json::JsonObject merged, const json::JsonValue& prefs) {
  const json::JsonObject* changes = prefs.as_object();
  if (changes == nullptr) return std::unexpected(std::string("preferences must be a JSON object"));
  // Members come in ascending byte order of their keys.
  for (const json::JsonMember& member : *changes) {
    if (member.key.size() > kMaxPreferenceKeyBytes) {
      return std::unexpected(
          fmt::format("preference key too long: {}…", first_characters(member.key, kPreferenceKeyShownChars)));
    }
    if (member.value.is_null()) {
      merged.erase(member.key);
    } else {
      merged.insert(member.key, member.value);
    }
  }
  const std::string text = json::write_json(json::JsonValue(merged), json::Layout::Pretty);
  // The limit applies to the indented text that goes to disk, because the same limit applies on
  // reading: a larger file would read back as an empty object.
  if (text.size() > kMaxPreferencesBytes) {
    return std::unexpected(fmt::format("preferences are too large ({} bytes, max {})", text.size(), kMaxPreferencesBytes));
  }
  return MergedPreferences{std::move(merged), text};
}

std::expected<json::JsonObject, std::string> store_preferences(const fs::path& file, const json::JsonValue& prefs) {
  auto merged = merge_preferences(read_preferences(file), prefs);
  if (!merged) return std::unexpected(std::move(merged.error()));
  const std::string& text = merged->text;
  if (const fs::path folder = file.parent_path(); !folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return std::unexpected(fmt::format("create {}: {}", folder.native(), error.message()));
  }
  auto written = write_json_file_through_temporary(file, text);
  if (!written) {
    const JsonFileWriteFailure& failure = written.error();
    // Names the temporary file when writing it failed, and the target for failures at other
    // stages.
    const fs::path& named = failure.stage == JsonFileWriteFailure::Stage::Write ? failure.temporary : file;
    return std::unexpected(fmt::format("write {}: {}", named.native(), failure.reason));
  }
  return std::move(merged->object);
}

}  // namespace lv::shell
