#pragma once
// Update packages on disk: a gzip-compressed tar archive of the installed
// folder's new contents. It is unpacked beside the installed folder (never
// into it), every entry checked first, and then put in place of the
// installed folder by renaming, so that the folder is at every moment
// either the old one or the new one, whole.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace lv::updates {

enum class EntryKind { File, Folder, Symlink, Hardlink, Other };

// Whether an entry may be unpacked under the target folder: a relative path
// without "." or ".." segments (a leading "./" is allowed; "." and "./" as a
// folder are the target folder itself), a file, folder
// or link; a symbolic link whose target, taken from the link's folder, stays
// inside; a hard link to another such path. The reason otherwise.
std::expected<void, std::string> check_archive_entry(std::string_view path, EntryKind kind,
                                                     std::string_view link_target);

// Unpacks the archive into `folder`, which must not exist yet and is made
// (0755). Permission bits beyond rwx are dropped; owners are not restored.
// The first refused entry or read or write failure ends it with the reason;
// the half-made folder is left for the caller to remove.
std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& folder);

// Puts `fresh` in the place of `installed`, both in one parent folder: an
// atomic exchange where the file system offers one, else two renames with
// the old folder put back when the second fails. Afterwards the old
// contents are at `fresh`.
std::expected<void, std::string> switch_folders(const std::filesystem::path& fresh,
                                                const std::filesystem::path& installed);

}  // namespace lv::updates
