/*
 * Brings up the local control endpoint: start_control_server clears what a dead process left,
 * makes a token, binds a Unix socket, writes the discovery file and passes socket and token to the
 * listener. The stale check must come before the new discovery file replaces the old one, and that
 * file is written only once the socket listens, so a client reading it has something to connect
 * to. Failures come up as error texts and end in one log line and a null result. A detached thread
 * removes the files on SIGTERM or SIGINT.
 */
#include "bindings/desktop-plugin/shell/control_startup.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "bindings/desktop-plugin/shell/json_file.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "kernel/core/errno_text.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::shell {
namespace fs = std::filesystem;

namespace {

// control.json is a few hundred bytes; anything much larger is not ours.
constexpr std::uintmax_t kMaxControlFileBytes = 65536;
// The shell's convention for an end by signal: 128 + 15 = 143 here, and 128 + 2 = 130 for SIGINT.
constexpr int kSigtermStatus = 128 + SIGTERM;
constexpr int kSigintStatus = 128 + SIGINT;

// Whether `inner`'s components continue `folder`'s; neither may hold "."
// or ".." (text prefixes are not enough: "<folder>/../x" is outside).
bool lies_inside(const fs::path& inner, const fs::path& folder) {
  if (!inner.is_absolute() || !folder.is_absolute()) return false;
  std::vector<fs::path> inner_parts;
  for (const auto& part : inner) {
    if (part == "." || part == "..") return false;
    // A trailing slash yields an empty last component, which must not count as one.
    if (!part.empty()) inner_parts.push_back(part);
  }
  std::size_t i = 0;
  for (const auto& part : folder) {
    if (part.empty()) continue;
    if (part == "." || part == "..") return false;
    if (i >= inner_parts.size() || inner_parts[i] != part) return false;
    ++i;
  }
  // The folder itself is not inside: `/a/b` against `/a` matches 2 of 3 components and passes,
  // `/a` against `/a` matches 2 of 2 and fails.
  return i < inner_parts.size();
}

bool process_alive(std::uint64_t pid) {
  // Pid 0 would address the caller's own process group, and a number too large for pid_t would
  // change in the cast.
  if (pid == 0 || pid >= kFirstImpossiblePid) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // Signal 0 delivers nothing and only tests for the process; EPERM means it exists but may not be
  // signalled by us.
  return errno == EPERM;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test, assigning an object to itself would close the descriptor it goes on
  // holding.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, std::string> generate_control_token() {
  unsigned char bytes[kControlTokenBytes];
  if (::getentropy(bytes, sizeof bytes) != 0) {
    // Saved first, because building the text may itself change errno.
    const int error = errno;
    return std::unexpected("no randomness: " + core::errno_text(error));
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * kControlTokenBytes);
  for (const unsigned char b : bytes) {
    // High half first: the byte 0x3a becomes `3a`, so the token has two characters per byte.
    token += kDigits[b >> 4];
    token += kDigits[b & 0xF];
  }
  return token;
}

std::expected<std::string, std::string> control_socket_path(const fs::path& folder) {
  const fs::path ipc = folder / kIpcFolderName;
  const fs::path socket = ipc / kControlSocketName;
  // Too long for the inner folder: the socket goes directly into `folder`, and no folder is made.
  // That shorter path is not measured here; bind_control_socket refuses it if it does not fit
  // either.
  if (socket.native().size() > kMaxIpcSocketPathBytes) return (folder / kControlSocketName).native();
  // Each folder made here is private from the start.
  std::vector<fs::path> missing;
  // Collects the missing folders from the deepest up; the loop below walks them backwards, so each
  // parent exists before its child.
  for (fs::path p = ipc; !p.empty() && !fs::exists(p); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is no failure, as another process may have made the folder since the check.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      const int error = errno;
      return std::unexpected(fmt::format("create {}: {}", ipc.native(), core::errno_text(error)));
    }
  }
  // An `ipc` folder that was already there keeps its old mode until this call.
  if (::chmod(ipc.c_str(), 0700) != 0) {
    const int error = errno;
    return std::unexpected(fmt::format("chmod {}: {}", ipc.native(), core::errno_text(error)));
  }
  return socket.native();
}

std::expected<UniqueFd, std::string> bind_control_socket(const std::string& path) {
  ::unlink(path.c_str());
  auto failed = [&](int error) { return std::unexpected(fmt::format("bind {}: {}", path, core::errno_text(error))); };
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return failed(errno);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An equal size is refused too, which leaves one byte of the zeroed address to end the path.
  if (path.size() >= sizeof address.sun_path) return failed(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return failed(errno);
  // -1 reads as the largest backlog, which the system cuts to its maximum.
  if (::listen(fd.get(), -1) != 0) return failed(errno);
  // F_SETFL replaces the status flags, so the present ones are read and kept.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    const int error = errno;
    return std::unexpected("socket: " + core::errno_text(error));
  }
  if (::chmod(path.c_str(), 0600) != 0) {
    const int error = errno;
    return std::unexpected("chmod socket: " + core::errno_text(error));
  }
  return fd;
}

std::expected<void, std::string> write_json_atomically(const fs::path& target, std::string_view bytes) {
  auto written = write_json_file_through_temporary(target, bytes);
  if (written) return {};
  const JsonFileWriteFailure& failure = written.error();
  // A failed write concerns the temporary file alone; a failed rename names both paths.
  if (failure.stage == JsonFileWriteFailure::Stage::Write) {
    return std::unexpected(fmt::format("write {}: {}", failure.temporary.native(), failure.reason));
  }
  return std::unexpected(
      fmt::format("rename {} to {}: {}", failure.temporary.native(), target.native(), failure.reason));
}

std::optional<StaleControlFiles> stale_control_file(std::string_view text, const fs::path& folder,
                                                    const std::function<bool(std::uint64_t pid)>& alive) {
  const auto parsed = json::read_raw_json_value(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::JsonValue* pid = parsed->find("pid");
  const json::JsonNumber* number = pid != nullptr ? pid->as_number() : nullptr;
  // Written with a fraction or an exponent, or negative: not a pid.
  const std::uint64_t* unsigned_pid = number != nullptr ? std::get_if<std::uint64_t>(number) : nullptr;
  if (unsigned_pid == nullptr) return std::nullopt;
  const std::uint64_t id = *unsigned_pid;
  // Pid 0 and impossible pids count as dead without asking `alive`. A live process gives nullopt,
  // which leaves its files untouched.
  if (id != 0 && id < kFirstImpossiblePid && alive(id)) return std::nullopt;
  StaleControlFiles stale;
  if (const json::JsonValue* endpoint = parsed->find("endpoint"); endpoint != nullptr && endpoint->is_string()) {
    const fs::path path(*endpoint->as_string());
    // The endpoint is text read from a file, so a path outside `folder` is not passed on for
    // deletion; the discovery file still counts as stale.
    if (lies_inside(path, folder)) stale.endpoint = path;
  }
  return stale;
}

bool check_stale_control_file(const fs::path& folder) {
  const fs::path file = folder / kControlFileName;
  std::error_code error;
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > kMaxControlFileBytes || error) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto stale = stale_control_file(text, folder, process_alive);
  if (!stale) return false;
  // The endpoint goes first: if the process ends in between, the discovery file still names it for
  // the next start.
  if (stale->endpoint) fs::remove(*stale->endpoint, error);
  fs::remove(file, error);
  return true;
}

std::string control_discovery_text(std::string_view endpoint, std::uint64_t pid, std::string_view token) {
  std::string out;
  json::JsonWriter w(out, json::Layout::Pretty);
  // stale_control_file reads `pid` and `endpoint` back, so those names must match there, and the
  // pid must stay a plain unsigned integer or a leftover file is never recognised.
  w.begin_object()
      .member("appVersion", app_version())
      .member("endpoint", endpoint)
      .key("pid")
      .unsigned_integer(pid)
      .member("token", token)
      .key("version")
      .unsigned_integer(kControlProtocolVersion)
      .end_object();
  return out;
}

std::shared_ptr<ControlFiles> start_control_server(ShellHost& host, ControlListener listener) {
  auto disabled = [&](const std::string& reason) -> std::shared_ptr<ControlFiles> {
    host.log("[control] disabled: " + reason);
    return nullptr;
  };
  const auto folder = host.app_data_folder();
  if (!folder) return disabled("no app data dir: " + folder.error());
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) return disabled(fmt::format("create {}: {}", folder->native(), error.message()));
  if (check_stale_control_file(*folder)) host.log(kStaleFilesRemovedLine);
  auto token = generate_control_token();
  if (!token) return disabled(token.error());
  const auto socket_path = control_socket_path(*folder);
  if (!socket_path) return disabled(socket_path.error());
  auto socket = bind_control_socket(*socket_path);
  if (!socket) return disabled(socket.error());
  // Clears a socket file lying directly in the folder when this run uses the inner one. The
  // comparison keeps the socket just bound from being deleted when the short path was chosen.
  if (const fs::path direct = *folder / kControlSocketName; direct.native() != *socket_path) fs::remove(direct, error);
  const fs::path json_path = *folder / kControlFileName;
  if (auto written = write_json_atomically(json_path, control_discovery_text(*socket_path, ::getpid(), *token));
      !written) {
    *socket = UniqueFd();  // closed here; its file stays for the next start to replace
    return disabled(written.error());
  }
  auto files = std::make_shared<ControlFiles>(ControlFiles{json_path, *socket_path, *token});
  if (listener) listener(std::move(*socket), *token);
  spawn_control_signal_watch(host, files);
  host.log("[control] listening on " + *socket_path);
  host.state().manage(files);
  return host.state().try_get<ControlFiles>();
}

void spawn_control_signal_watch(ShellHost& host, std::shared_ptr<const ControlFiles> files) {
  auto context = std::make_shared<asio::io_context>();
  auto signals = std::make_shared<asio::signal_set>(*context);
  std::error_code error;
  signals->add(SIGTERM, error);
  // Both signals or none: after a failure the set is dropped on return, and with it a SIGTERM
  // already added.
  if (!error) signals->add(SIGINT, error);
  if (error) {
    host.log(kNoSignalHandlersLine);
    return;
  }
  // The wait is queued before the thread starts, because run() returns at once when it has no
  // work. The handler's own copy of `files` keeps them alive until then.
  signals->async_wait([files](const std::error_code& waited, int signal) {
    if (waited) return;
    // _exit runs no destructors or exit handlers, so the files have to be removed before it.
    remove_control_files(*files);
    ::_exit(signal == SIGINT ? kSigintStatus : kSigtermStatus);
  });
  // The watch lives for the rest of the process.
  std::thread([context, signals] { context->run(); }).detach();
}

}  // namespace lv::shell
