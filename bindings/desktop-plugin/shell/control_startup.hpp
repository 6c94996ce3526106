#pragma once
// Start-up of the control server for AI clients: the discovery file
// control.json in the application-data folder names this process, the
// version, the control socket and a token made afresh at every start; a
// client reads it, connects and presents the token. Files a run left behind
// when it did not exit cleanly are cleared first; SIGINT and SIGTERM remove
// the files before the process ends. The token is kept in memory and in
// control.json (0600) only, and never logged.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/shell/control_files.hpp"

namespace lv::shell {

class ShellHost;

inline constexpr std::size_t kMaxIpcSocketPathBytes = 100;
inline constexpr std::size_t kControlTokenBytes = 32;
inline constexpr unsigned kControlProtocolVersion = 1;
inline constexpr std::string_view kControlFileName = "control.json";
inline constexpr std::string_view kControlSocketName = "control.sock";
inline constexpr std::string_view kIpcFolderName = "ipc";
inline constexpr std::string_view kStaleFilesRemovedLine =
    "[control] removed control files left by a previous run that did not exit cleanly";
inline constexpr std::string_view kNoSignalHandlersLine = "[control] cannot install signal handlers";
// A pid at or above this cannot name a process here; 0 names none.
inline constexpr std::uint64_t kFirstImpossiblePid = 2147483648ULL;

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const noexcept { return fd_; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// 32 bytes of the system's entropy source as 64 lowercase hexadecimal
// digits; "no randomness: {}" when it fails.
std::expected<std::string, std::string> generate_control_token();

// "control.sock" in the folder's "ipc" folder (made 0700, also when it was
// there) when that path takes at most 100 bytes, else directly in the
// folder with nothing made. "create {}: {}" or "chmod {}: {}".
std::expected<std::string, std::string> control_socket_path(const std::filesystem::path& folder);

// The listening Unix-domain socket at the path (any file there deleted
// first): close-on-exec, the system's maximum backlog, non-blocking, the
// file 0600. "bind {}: {}", "socket: {}" or "chmod socket: {}".
std::expected<UniqueFd, std::string> bind_control_socket(const std::string& path);

// Writes the bytes through "<target without extension>.json.tmp" (an old
// one deleted first, made exclusively with mode 0600) and a rename. "write
// {}: {}" or "rename {} to {}: {}"; the temporary file never stays.
std::expected<void, std::string> write_json_atomically(const std::filesystem::path& target, std::string_view bytes);

// True when control.json in the folder names a process that is gone (its
// pid is 0, at least 2^31, or answers the null signal with an error other
// than EPERM): the socket file it names is deleted when that path lies
// inside the folder (no "." or ".." components), then control.json.
// Anything unreadable or unusable is left alone and gives false.
bool check_stale_control_file(const std::filesystem::path& folder);

// The same check on the file's text, with the process probe given: the
// paths to delete when the file is stale (the endpoint, when inside the
// folder, then control.json), nothing otherwise.
struct StaleControlFiles {
  std::optional<std::filesystem::path> endpoint;
};
std::optional<StaleControlFiles> stale_control_file(std::string_view text, const std::filesystem::path& folder,
                                                    const std::function<bool(std::uint64_t pid)>& process_alive);

// The discovery file's text: two-space indentation, the members appVersion,
// endpoint, pid, token and version in that order, no final line break.
std::string control_discovery_text(std::string_view endpoint, std::uint64_t pid, std::string_view token);

// Takes the listening socket and the token once the server is up; the
// accept loop of the control connections.
using ControlListener = std::function<void(UniqueFd socket, std::string token)>;

// The whole start-up, on the thread of the shell's setup: folder, stale
// files, token, socket, control.json, then the listener, the signal watch,
// "[control] listening on {}" and ControlFiles registered with the host
// (a record registered earlier stays). Any failure up to the write is
// logged as "[control] disabled: {}" and leaves the server off (a socket
// that was bound is closed). Gives the registered record, or null.
std::shared_ptr<ControlFiles> start_control_server(ShellHost& host, ControlListener listener);

// Starts the watch for SIGTERM and SIGINT on a thread of its own: on either
// the control files are removed and the process ends at once with 143 or
// 130. Logs kNoSignalHandlersLine when the handlers cannot be installed.
void spawn_control_signal_watch(ShellHost& host, std::shared_ptr<const ControlFiles> files);

}  // namespace lv::shell
