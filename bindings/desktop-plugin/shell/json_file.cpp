/*
 * Replaces a small file whole by writing a temporary sibling and renaming it over the target, so
 * the target's name changes contents in one step.
 */
#include "bindings/desktop-plugin/shell/json_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/core/errno_text.hpp"

namespace lv::shell {

std::expected<void, JsonFileWriteFailure> write_json_file_through_temporary(const std::filesystem::path& target,
                                                                            std::string_view bytes) {
  std::filesystem::path temporary = target;
  // Only the last extension is replaced: "control.json" becomes "control.json.tmp" in the same
  // folder, which keeps the rename within one directory.
  temporary.replace_extension("json.tmp");
  ::unlink(temporary.c_str());
  // The error number arrives by value, so the unlink here cannot change the reason reported.
  auto fail = [&](JsonFileWriteFailure::Stage stage, int error, bool made) {
    if (made) ::unlink(temporary.c_str());
    return std::unexpected(JsonFileWriteFailure{stage, temporary, core::errno_text(error)});
  };
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(JsonFileWriteFailure::Stage::Write, errno, false);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Taken before close, which may overwrite errno; a write of zero bytes sets no errno and
      // counts as EIO.
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(JsonFileWriteFailure::Stage::Write, error, true);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return fail(JsonFileWriteFailure::Stage::Write, errno, true);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(JsonFileWriteFailure::Stage::Rename, errno, true);
  return {};
}

}  // namespace lv::shell
