/*
 * Replaces the text of a configuration file after copying the old file to a stamped name beside
 * it. write_config_with_backup settles the real target, makes sure of its folder, has
 * copy_exclusive make the backup under a name from backup_stamp, and last calls the atomic writer.
 * That order matters: any failure before the last step returns with the target untouched. The
 * low-level helpers return an errno value, or nothing for success, and the public function turns
 * it into a message.
 */
#include "bindings/desktop-plugin/services/ai_clients/safe_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "bindings/desktop-plugin/shell/links.hpp"
#include "core/part/atomic_write.hpp"
#include "kernel/core/errno_text.hpp"

namespace lv::ai_clients {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBlock = 64 * 1024;

std::string shown(const fs::path& path) { return shell::path_text(path); }

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
struct CivilDate {
  long long year;
  unsigned month;
  unsigned day;
};
CivilDate civil_from_days(long long z) {
  // Counts days from 0000-03-01 instead, so that a leap day falls at the end of its year. Day 0
  // becomes 719468, which is era 4, day 135080 of that era.
  z += 719468;
  // An era is 400 years or 146097 days. The adjustment rounds negative counts down, where plain
  // division would round toward zero.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365, giving a year of 0 to 399. For day 135080:
  // (135080 - 92 + 3 - 0) / 365 = 369, hence year 1969 counted from March.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them in a row span 153 days. Day 306 of the year
  // gives mp 10 and d 1, so January; January and February belong to the next calendar year, hence
  // 1970-01-01.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {m <= 2 ? y + 1 : y, m, d};
}

std::optional<int> write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // write may accept only part of the data, so each round goes on from what is already done.
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// Copies `from` into a new file `to` created exclusively (never through a
// link planted there) with the source's permission bits. EEXIST tells the
// caller to take the next name.
std::optional<int> copy_exclusive(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat status {};
  // Asked of the open descriptor, so the permission bits belong to the very file being read.
  if (::fstat(in, &status) != 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  // The copy stays private to its owner until it is complete; the source's bits are set
  // afterwards.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  std::optional<int> failure;
  std::string block(kCopyBlock, '\0');
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n == 0) break;
    if ((failure = write_all(out, block.data(), static_cast<std::size_t>(n)))) break;
  }
  // fchmod is not subject to the umask, which would have trimmed a mode passed to open. The mask
  // leaves out set-user-ID, set-group-ID and sticky bits.
  if (!failure && ::fchmod(out, status.st_mode & 0777) != 0) failure = errno;
  // Flushed before success is reported, so the backup has been synced by the time the original is
  // replaced.
  if (!failure && ::fsync(out) != 0) failure = errno;
  ::close(in);
  // close can report a late write error; it counts only when nothing failed earlier.
  if (::close(out) != 0 && !failure) failure = errno;
  // Removes a partial copy. A clash with an existing name returned before this point, so the
  // unlink is not reached for a file this call did not create.
  if (failure) ::unlink(to.c_str());
  return failure;
}

}  // namespace

std::string backup_stamp(std::chrono::system_clock::time_point now) {
  long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < 0) seconds = 0;
  const long long days = seconds / 86400;
  // 90061 seconds split into day 1 and 3661 seconds, giving "19700102-010101".
  const long long rest = seconds % 86400;
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", date.year, date.month, date.day, rest / 3600, rest / 60 % 60,
                     rest % 60);
}

std::expected<WriteOutcome, std::string> write_config_with_backup(const fs::path& path, std::string_view text,
                                                                  std::chrono::system_clock::time_point now) {
  // 1. A link is resolved to the file it names, so the backup lies beside
  // that file and the link stays a link.
  fs::path target = path;
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(path, error))) {
    // canonical needs the whole chain to exist, so a link whose target is missing ends here with
    // an error.
    target = fs::canonical(path, error);
    if (error) return std::unexpected(fmt::format("{}: {}", shown(path), error.message()));
  }

  // 2. The folder: created when only its last level is missing.
  if (!target.has_parent_path()) return std::unexpected(fmt::format("{} has no parent folder", shown(target)));
  const fs::path folder = target.parent_path();
  if (!fs::is_directory(folder, error)) {
    // Stops at a folder with nothing above it: a relative single name, or a root, which is its own
    // parent.
    if (!folder.has_parent_path() || folder.parent_path() == folder) {
      return std::unexpected(fmt::format("{} has no parent folder", shown(folder)));
    }
    const fs::path grandparent = folder.parent_path();
    if (!fs::is_directory(grandparent, error)) return std::unexpected(fmt::format("{} does not exist", shown(grandparent)));
    // EEXIST is accepted because the folder may have been made by someone else since the check
    // above.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      const int error = errno;
      return std::unexpected(fmt::format("cannot create {}: {}", shown(folder), core::errno_text(error)));
    }
  }

  // 3. The backup, beside the file, under a name nobody holds: created
  // exclusively, a clash taking the next counter.
  WriteOutcome outcome;
  struct stat existing {};
  // Where no file is found there is nothing to keep, and backup stays empty.
  if (::stat(target.c_str(), &existing) == 0) {
    // The stamp only resolves seconds, so two writes within one second clash; the later copy takes
    // the suffix "-2", then "-3" and so on.
    const std::string base = target.native() + ".backup-" + backup_stamp(now);
    fs::path backup = base;
    for (int counter = 2;; ++counter) {
      const auto failure = copy_exclusive(target, backup);
      if (!failure) break;
      if (*failure != EEXIST) {
        return std::unexpected(fmt::format("cannot back up {} to {}: {}", shown(target), shown(backup),
                                           core::errno_text(*failure)));
      }
      backup = fmt::format("{}-{}", base, counter);
    }
    outcome.backup = std::move(backup);
  }

  // 4-7. The atomic replacement.
  if (auto written = part::write_file_atomic(target, text); !written) return std::unexpected(written.error());
  // Set after each successful replacement, without comparing old and new text.
  outcome.changed = true;
  return outcome;
}

}  // namespace lv::ai_clients
