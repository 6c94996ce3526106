#pragma once
// Writing a small JSON file of the program (control.json, preferences.json)
// whole: the bytes go to the target's name with its extension replaced by
// "json.tmp" (an old one deleted first, made exclusively with mode 0600),
// which is then renamed over the target; a reader sees the old file or the
// complete new one. A failure leaves no temporary file behind.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lv::shell {

struct JsonFileWriteFailure {
  enum class Stage { Write, Rename } stage = Stage::Write;
  std::filesystem::path temporary;
  std::string reason;  // the system's text
};

std::expected<void, JsonFileWriteFailure> write_json_file_through_temporary(const std::filesystem::path& target,
                                                                            std::string_view bytes);

}  // namespace lv::shell
