#pragma once
// The page's settings on disk: preferences.json in the application-data
// folder holds one JSON object whose keys and values are the page's. The
// native side bounds it: keys of at most 64 bytes, at most 65536 bytes of
// text, written with two-space indentation and keys in byte order. A file
// that is missing, damaged, too large or not an object reads as {}.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kernel/json/value.hpp"

namespace lv::shell {

inline constexpr std::size_t kMaxPreferencesBytes = 65536;
inline constexpr std::size_t kMaxPreferenceKeyBytes = 64;
inline constexpr std::size_t kPreferenceKeyShownChars = 20;
inline constexpr std::string_view kPreferencesFileName = "preferences.json";

// The stored object; {} for anything but a readable object of at most
// 65536 bytes.
json::JsonObject read_preferences(const std::filesystem::path& file);
// The same for the file's text.
json::JsonObject preferences_from_text(std::string_view text);

struct MergedPreferences {
  json::JsonObject object;
  std::string text;  // as written: two-space indentation, keys in byte order
};
// The stored object with `prefs` merged in (null deletes a key); the
// refusals of store_preferences but the file ones.
std::expected<MergedPreferences, std::string> merge_preferences(json::JsonObject stored, const json::JsonValue& prefs);

// Merges `prefs` into the stored object (null deletes a key) and writes the
// result; gives the merged object, or the rejection text: "preferences must
// be a JSON object", "preference key too long: {}…", "preferences are too
// large ({} bytes, max 65536)", "create {}: {}", "write {}: {}". A failure
// leaves the file as it was.
std::expected<json::JsonObject, std::string> store_preferences(const std::filesystem::path& file,
                                                               const json::JsonValue& prefs);

}  // namespace lv::shell
