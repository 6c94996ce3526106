#pragma once
// File-level pieces of component-source keys: the stamp of a file
// (modification time and size), the fingerprint of a source file (its
// content hash and the stamps of the files a part file links to) with a
// process-wide cache that spares reading unchanged files again, the test for
// STEP paths and the message for a file that cannot be read.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lv::assembly {

// "{modified}:{size}": nanoseconds since 1970-01-01 UTC (0 when unknown or
// earlier) and bytes, both decimal. A missing file gives "file not found:
// {path}", any other failure "cannot read {path}: {reason}".
std::expected<std::string, std::string> file_stamp(const std::filesystem::path& path);

// The content hash as 16 lowercase hexadecimal digits, then for each file a
// part file's import features link to (when `linked_imports`), "+" and its
// current stamp or "+missing". The content is read and hashed only when the
// file's stamp differs from the cached one.
std::expected<std::string, std::string> source_fingerprint(const std::filesystem::path& path, bool linked_imports);

// Empties the fingerprint cache, so that every source file is read again.
void clear_source_fingerprints();

// Whether the path's last name has the extension "step" or "stp" in any
// letter case.
bool is_step_path(const std::filesystem::path& path);

// "cannot read {path}: {reason}".
std::string cannot_read_message(const std::filesystem::path& path, std::string_view reason);

}  // namespace lv::assembly
