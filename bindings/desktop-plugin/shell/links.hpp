#pragma once
// Small decisions about names and links that reach the user or the system:
// which files the program opens when handed them from outside, the file
// name a save dialog gives for an extension, which download links may be
// opened, and the local path of a file URL.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::shell {

// The file name's extension (after its last ".", a leading dot not
// counting) is step, stp, lvcad, lvasm or lvdrw in any ASCII case. A path
// whose last component is the root, "." or ".." has no file name.
bool is_openable_document_path(std::string_view path);

// The path unchanged when its file name's extension equals `extension`
// (leading dots dropped) in any ASCII case; else the path with "." and the
// extension appended (part.txt and step give part.txt.step).
std::string ensure_extension(std::string path, std::string_view extension);

// The path of a file URL whose host is empty or "localhost", its segments
// percent-decoded; nothing for another scheme or host, or a path that
// cannot be a local path.
std::optional<std::string> file_url_to_path(std::string_view url);

// "%" and two hex digits (either case) become the byte they denote; every
// other byte, a lone "%" and "+" included, stays.
std::string percent_decode(std::string_view text);
// The bytes read as UTF-8, each invalid byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text: its bytes read as UTF-8, U+FFFD for invalid sequences.
std::string path_text(const std::filesystem::path& path);

}  // namespace lv::shell
