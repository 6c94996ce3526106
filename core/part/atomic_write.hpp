#pragma once
// The one way the document core writes a file on the user's behalf: the text
// goes to the target's ".tmp" sibling and is then renamed over the target, so
// that a reader of the target sees the old file or the complete new one.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lv::part {

// How long a save waits for another save into the same folder to finish
// before it gives up with an error instead of waiting without end.
inline constexpr std::chrono::seconds kSaveLockWait{30};

// Writes `text` to `path` + ".tmp" and renames it over `path`.
//
// Saves into one folder are serialised across threads and processes by an
// exclusive advisory lock on the folder, held from removing a stale
// temporary to after the rename. Under the lock a leftover "<target>.tmp" is
// removed (a link is removed, never what it points to) and the temporary is
// created exclusively without following links, so a file planted in its
// place fails the save instead of being written through. A folder named
// "<target>.tmp" is left alone: the temporary is then "<target>.1.tmp" (or
// the first of the next names that is not a folder either). The temporary takes
// the permission bits of an existing target, is flushed to disk before the
// rename, and the folder is flushed after it. A target that is a symbolic
// link stays a link: the file it names is replaced.
//
// On failure the target is untouched (unless only the final folder flush
// failed) and the temporary created by this call is removed; the error is
// "cannot write {path}: {reason}".
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view text);

}  // namespace lv::part
