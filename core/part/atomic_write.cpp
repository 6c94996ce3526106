#include "core/part/atomic_write.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/part/file_descriptor.hpp"
#include "kernel/core/errno_text.hpp"

namespace lv::part {

namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows in one path lookup.
constexpr int kMaxLinkHops = 40;
constexpr std::string_view kTemporarySuffix = ".tmp";
// Where a folder stands at "<name>.tmp" (not ours to remove), the save goes
// through "<name>.1.tmp", "<name>.2.tmp" and so on, up to this many.
constexpr int kTemporaryNames = 16;
// Polling the folder lock starts fine and backs off, so that a waiting save
// notices a short save's end quickly without spinning during a long one.
constexpr std::chrono::microseconds kFirstLockPoll{200};
constexpr std::chrono::microseconds kLongestLockPoll{10000};

// The file that a write to `path` replaces: `path` itself, or the file a
// symbolic link there names (followed link by link), so that the link stays.
// Only the final component is resolved; the folders are taken as given.
std::expected<fs::path, int> resolve_final_links(fs::path path) {
  for (int hop = 0;; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      // A missing file is created; a missing folder fails later with its
      // own error when it is opened.
      if (errno == ENOENT) return path;
      return std::unexpected(errno);
    }
    if (!S_ISLNK(status.st_mode)) return path;
    if (hop == kMaxLinkHops) return std::unexpected(ELOOP);
    std::array<char, PATH_MAX> buffer{};
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) == buffer.size()) return std::unexpected(ENAMETOOLONG);
    const fs::path target(std::string(buffer.data(), static_cast<std::size_t>(n)));
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
}

// Takes the exclusive advisory lock of an open folder, waiting at most
// kSaveLockWait. flock locks belong to the open file description, so two
// threads of one process that each open the folder exclude each other as two
// processes do; the lock goes with the descriptor, also when a process dies.
std::optional<std::string> lock_folder(int folder) {
  const auto deadline = std::chrono::steady_clock::now() + kSaveLockWait;
  auto poll = kFirstLockPoll;
  for (;;) {
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return core::errno_text(error);
    if (std::chrono::steady_clock::now() >= deadline) {
      return fmt::format("another save into its folder did not finish within {} s", kSaveLockWait.count());
    }
    std::this_thread::sleep_for(poll);
    poll = std::min(poll * 2, kLongestLockPoll);
  }
}

std::optional<int> write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// The k-th name of the temporary beside `name`: "<name>.tmp", then
// "<name>.<k>.tmp".
std::string temporary_name(const fs::path& name, int k) {
  std::string out = name.native();
  if (k > 0) out += "." + std::to_string(k);
  out += kTemporarySuffix;
  return out;
}

// Under the folder lock no save of ours is writing a temporary: one that is
// there was left by an interrupted save, or planted, and is removed (a link
// itself, never what it names). A folder is not removed: the next name is
// tried. Returns the name that is now free, or the error.
std::expected<std::string, std::string> free_temporary(int folder, const fs::path& name) {
  for (int k = 0; k < kTemporaryNames; ++k) {
    std::string temporary = temporary_name(name, k);
    if (::unlinkat(folder, temporary.c_str(), 0) == 0 || errno == ENOENT) return temporary;
    if (errno != EISDIR && errno != EPERM) return std::unexpected(core::errno_text(errno));
  }
  return std::unexpected(fmt::format("{} and the {} names after it are folders: move them out of the way",
                                     temporary_name(name, 0), kTemporaryNames - 1));
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view text) {
  auto fail_with = [&](std::string_view reason) -> std::expected<void, std::string> {
    return std::unexpected(fmt::format("cannot write {}: {}", path.string(), reason));
  };
  auto fail = [&](int error) { return fail_with(core::errno_text(error)); };

  // The system's calls end a name at a NUL byte: such a path would write
  // another file than the one asked for.
  if (path.native().find('\0') != std::string::npos) return fail_with("file name contained an unexpected NUL byte");

  const auto target = resolve_final_links(path);
  if (!target) return fail(target.error());
  const fs::path name = target->filename();
  if (name.empty() || name == "." || name == "..") return fail(EISDIR);
  const fs::path folder_path = target->has_parent_path() ? target->parent_path() : fs::path(".");

  FileDescriptor folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return fail(errno);
  if (auto problem = lock_folder(folder.get())) return fail_with(*problem);
  auto free = free_temporary(folder.get(), name);
  if (!free) return fail_with(free.error());
  const std::string temporary = std::move(*free);

  struct stat existing {};
  const bool replaces_file = ::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                             S_ISREG(existing.st_mode);
  // A file replacing a private one is created private, then given the old
  // file's bits, so the new text is never readable wider than the old.
  FileDescriptor file(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               replaces_file ? 0600 : 0666));
  // EEXIST here means something was planted after the removal: it is not
  // ours to remove.
  if (file.get() < 0) return fail(errno);
  auto fail_removing = [&](int error) {
    file.close();
    ::unlinkat(folder.get(), temporary.c_str(), 0);
    return fail(error);
  };
  if (replaces_file && ::fchmod(file.get(), existing.st_mode & 0777) != 0) return fail_removing(errno);
  if (auto error = write_all(file.get(), text)) return fail_removing(*error);
  // The data must be on disk before the rename makes it the file: otherwise
  // a crash could leave an empty file under the target's name.
  if (::fsync(file.get()) != 0) return fail_removing(errno);
  if (const int error = file.close(); error != 0) return fail_removing(error);
  if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) return fail_removing(errno);
  // The rename itself lives in the folder: flushing the folder keeps a power
  // cut right after the save from undoing it. File systems that cannot flush
  // a folder say EINVAL; the rename then stands as it is.
  if (::fsync(folder.get()) != 0 && errno != EINVAL) return fail(errno);
  return {};
}

}  // namespace lv::part
