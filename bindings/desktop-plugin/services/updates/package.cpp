/*
 * Unpacks a gzip-compressed tar archive into a newly made folder and swaps that folder with the
 * installed one. Each entry passes from the libarchive reader through the name and link checks,
 * has its path rewritten to an absolute one under the new folder, and only then reaches the disk
 * writer. The checks work on the text of the paths alone and never look at the disk. Unpacking and
 * switching share no state; the caller runs them in that order and removes whatever folder is left
 * over, after a failure as well as after a switch.
 */
#include "bindings/desktop-plugin/services/updates/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/core/errno_text.hpp"

namespace lv::updates {
namespace {

// Entries are written under the target by absolute paths made here from
// checked names, so the library's absolute-path refusal cannot be used; its
// link and ".." refusals stay as a second guard.
constexpr int kDiskFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                           ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE;
// Paths of more segments than this are refused rather than walked.
constexpr std::size_t kMaxSegments = 256;

// The segments of a relative path, "" and "." dropped; nothing when one is
// "..", the path is absolute or too deep.
std::optional<std::vector<std::string_view>> inner_segments(std::string_view path) {
  // An empty path gives nothing rather than an empty list, so that is_package_root does not take a
  // nameless entry for the package's own folder.
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view segment = path.substr(0, end);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") segments.push_back(segment);
    // Tested inside the loop so that a very long path is given up at its 257th real segment
    // instead of being collected to the end.
    if (segments.size() > kMaxSegments) return std::nullopt;
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return segments;
}

// Stricter than inner_segments: "a/./b" is refused here, while only one leading "./" is taken off.
// Thus "./bin/tool" passes, "././bin" does not, and "./" alone fails because nothing remains.
// Doubled and trailing slashes are let through, so "bin/" is a valid folder name.
bool plain_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  std::string_view rest = path;
  if (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest.empty() || rest.front() == '/') return false;
  while (!rest.empty()) {
    const std::size_t end = rest.find('/');
    const std::string_view segment = rest.substr(0, end);
    if (segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

// The package's own folder: "." or "./" (as `tar -C folder .` writes it
// first). It names the folder being unpacked into, which already exists.
bool is_package_root(std::string_view path) {
  const auto segments = inner_segments(path);
  return segments && segments->empty();
}

// Whether a link target, read from the link's own folder, stays inside.
bool target_stays_inside(std::string_view link_path, std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return false;
  const auto from = inner_segments(link_path);
  // A link whose own path has no segments would stand in the place of the target folder itself,
  // and the subtraction below would wrap around on zero.
  if (!from || from->empty()) return false;
  // Depth counts folders below the target folder and may never drop under zero. For the link
  // "bin/tool" it starts at 1: the target "../lib/x" goes 0, 1, 2 and is accepted, while "../../x"
  // reaches 0 and is refused at the second "..". The test is made at each step, so a target that
  // leaves and comes back, such as "../../pkg/x", is refused too.
  std::size_t depth = from->size() - 1;  // the link's folder
  while (!target.empty()) {
    const std::size_t end = target.find('/');
    const std::string_view segment = target.substr(0, end);
    if (segment == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
    if (end == std::string_view::npos) break;
    target.remove_prefix(end + 1);
  }
  return true;
}

// Frees the reader on every return path of unpack_package. archive_read_new can give null, which
// the caller must test before use.
struct ReadArchive {
  archive* a = archive_read_new();
  ~ReadArchive() {
    if (a) archive_read_free(a);
  }
};
struct WriteDisk {
  archive* a = archive_write_disk_new();
  ~WriteDisk() {
    if (a) archive_write_free(a);
  }
};

EntryKind kind_of(archive_entry* entry) {
  // Asked first because libarchive reports a hard link through its own field; going by the file
  // type alone, such an entry could pass as an ordinary file and its target would go unchecked.
  if (archive_entry_hardlink(entry) != nullptr) return EntryKind::Hardlink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return EntryKind::File;
    case AE_IFDIR: return EntryKind::Folder;
    case AE_IFLNK: return EntryKind::Symlink;
    default: return EntryKind::Other;
  }
}

// libarchive may have no message set, and building a std::string from null is undefined, hence the
// fallback text.
std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown archive error";
}

}  // namespace

std::expected<void, std::string> check_archive_entry(std::string_view path, EntryKind kind,
                                                     std::string_view link_target) {
  // Only a folder may name the root. A file or link called "." goes on to plain_path and is
  // refused there.
  if (kind == EntryKind::Folder && is_package_root(path)) return {};
  if (!plain_path(path)) return std::unexpected(fmt::format("the package holds an entry that leaves its folder: {}", path));
  switch (kind) {
    case EntryKind::File:
    case EntryKind::Folder: return {};
    case EntryKind::Symlink:
      if (!target_stays_inside(path, link_target))
        return std::unexpected(fmt::format("the package holds a link that leaves its folder: {}", path));
      return {};
    case EntryKind::Hardlink:
      // A hard link's target is named from the top of the archive, like an entry, and not from the
      // link's folder, so it gets the entry check instead of target_stays_inside.
      if (!plain_path(link_target))
        return std::unexpected(fmt::format("the package holds a link that leaves its folder: {}", path));
      return {};
    case EntryKind::Other: break;
  }
  return std::unexpected(fmt::format("the package holds an entry of an unsupported kind: {}", path));
}

std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& folder) {
  // mkdir fails when the folder already exists, so new contents are never mixed with the remains
  // of an earlier attempt.
  if (::mkdir(folder.c_str(), 0755) != 0) {
    const int error = errno;
    return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), core::errno_text(error)));
  }
  ReadArchive in;
  WriteDisk out;
  if (!in.a || !out.a) return std::unexpected(std::string("cannot start the archive reader"));
  // Only the gzip filter and the tar format are enabled, so a package in another format, such as
  // zip, ends in a read error.
  archive_read_support_filter_gzip(in.a);
  archive_read_support_format_tar(in.a);
  archive_write_disk_set_options(out.a, kDiskFlags);
  if (archive_read_open_filename(in.a, package.c_str(), 1 << 16) != ARCHIVE_OK)
    return std::unexpected(fmt::format("cannot read the package: {}", archive_text(in.a)));
  // Made absolute once, with a closing slash, so that names can simply be appended: for "/opt/new"
  // the entry "bin/tool" becomes "/opt/new/bin/tool".
  const std::string root = std::filesystem::absolute(folder).lexically_normal().string() + "/";
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) break;
    // Anything but ARCHIVE_OK stops the unpacking, libarchive's warnings included, so a doubtful
    // archive is never half accepted.
    if (r != ARCHIVE_OK) return std::unexpected(fmt::format("cannot read the package: {}", archive_text(in.a)));
    const char* raw_name = archive_entry_pathname(entry);
    if (raw_name == nullptr) return std::unexpected(std::string("the package holds an entry without a name"));
    // Copied because the entry's own path is replaced below, while the plain name is still needed
    // for the error messages.
    const std::string name = raw_name;
    const EntryKind kind = kind_of(entry);
    const char* raw_link = kind == EntryKind::Hardlink  ? archive_entry_hardlink(entry)
                           : kind == EntryKind::Symlink ? archive_entry_symlink(entry)
                                                        : "";
    const std::string link = raw_link ? raw_link : "";
    if (auto checked = check_archive_entry(name, kind, link); !checked) return checked;
    // The folder itself was made above with its own mode; the entry changes nothing.
    if (kind == EntryKind::Folder && is_package_root(name)) continue;
    archive_entry_set_pathname(entry, (root + name).c_str());
    // The hard link target needs the same prefix as the name, or it would be looked up from the
    // process's working directory. A symbolic link's target stays as it is, since it is read from
    // the link's own folder.
    if (kind == EntryKind::Hardlink) archive_entry_set_hardlink(entry, (root + link).c_str());
    // Drops the setuid, setgid and sticky bits: 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(out.a, entry) != ARCHIVE_OK)
      return std::unexpected(fmt::format("cannot unpack {}: {}", name, archive_text(out.a)));
    if (kind == EntryKind::File && archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int b = archive_read_data_block(in.a, &block, &size, &offset);
        if (b == ARCHIVE_EOF) break;
        if (b != ARCHIVE_OK) return std::unexpected(fmt::format("cannot read the package: {}", archive_text(in.a)));
        // The offset is passed on because a sparse file's blocks need not follow each other
        // directly.
        if (archive_write_data_block(out.a, block, size, offset) != ARCHIVE_OK)
          return std::unexpected(fmt::format("cannot unpack {}: {}", name, archive_text(out.a)));
      }
    }
    if (archive_write_finish_entry(out.a) != ARCHIVE_OK)
      return std::unexpected(fmt::format("cannot unpack {}: {}", name, archive_text(out.a)));
  }
  // Closing applies what libarchive puts off to the end, such as folder times and permissions. It
  // is done here because a failure inside the destructor would go unnoticed.
  if (archive_write_close(out.a) != ARCHIVE_OK)
    return std::unexpected(fmt::format("cannot unpack the package: {}", archive_text(out.a)));
  return {};
}

std::expected<void, std::string> switch_folders(const std::filesystem::path& fresh,
                                                const std::filesystem::path& installed) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) return {};
  // These two codes mean that the file system or the kernel does not offer the exchange. Others,
  // such as a missing folder or no permission, would hit the plain renames as well and are
  // reported at once.
  if (errno != EINVAL && errno != ENOSYS)
    return std::unexpected(fmt::format("cannot switch to the new version: {}", core::errno_text(errno)));
  // No exchange on this file system: move the old folder aside, then the new
  // one in; the old one goes back when that fails.
  const std::filesystem::path aside = fresh.string() + ".old";
  if (::rename(installed.c_str(), aside.c_str()) != 0)
    return std::unexpected(fmt::format("cannot switch to the new version: {}", core::errno_text(errno)));
  if (::rename(fresh.c_str(), installed.c_str()) != 0) {
    // Saved first, because the rename that puts the old folder back can overwrite errno.
    const int error = errno;
    ::rename(aside.c_str(), installed.c_str());
    return std::unexpected(fmt::format("cannot switch to the new version: {}", core::errno_text(error)));
  }
  // The old contents end where the caller removes them.
  ::rename(aside.c_str(), fresh.c_str());
  return {};
}

}  // namespace lv::updates
