/*
 * Makes one connection attempt, from the control file to a running reply dispatcher. The order
 * matters: the recorded process and the socket's peer are looked at before the hello line carries
 * the token, and the dispatcher takes over the reader only after the hello reply has been read
 * from it. The kind of error returned steers ensure_connected, which retries on Unauthorized and
 * may launch the program on AppNotRunning.
 */
#include "ai/mcp-server/src/control/connection.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <functional>
#include <string>
#include <system_error>

#include "ai/mcp-server/src/control/clock.hpp"
#include "ai/mcp-server/src/control/discovery.hpp"
#include "ai/mcp-server/src/log/log.hpp"
#include "kernel/core/errno_text.hpp"

namespace lv::mcp::control {

namespace {

using asio::experimental::awaitable_operators::operator||;
using Connected = std::expected<std::shared_ptr<ControlConnection>, ControlCallError>;

ControlCallError failure(ControlErrorKind kind, std::string detail) {
  return ControlCallError::with(kind, std::move(detail));
}

// The process id of the socket's peer, when the system tells it.
std::optional<std::uint32_t> peer_pid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  // Linux gives 0 for a peer that is not visible in the caller's pid namespace; that counts as
  // unknown.
  if (credentials.pid <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(credentials.pid);
}

}  // namespace

asio::awaitable<Connected> connect_app(const ControlClient& client) {
  const auto& location = client.control_file();
  if (!location) co_return std::unexpected(ControlCallError::app_not_running());
  auto file = read_control_file(*location);
  if (!file) co_return std::unexpected(std::move(file.error()));

  // A control file can outlive the program that wrote it. Reporting this as not running, rather
  // than as an I/O error, lets the caller launch the program.
  if (file->pid && !process_alive(*file->pid)) {
    log::info(log::Target::Control,
              fmt::format("control.json names process {}, which is gone; app not running", *file->pid));
    co_return std::unexpected(ControlCallError::app_not_running());
  }

  const std::string& endpoint = file->endpoint;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  Socket socket(executor);
  {
    asio::local::stream_protocol::endpoint address;
    try {
      // A path with an embedded NUL is refused by hand and lands in the same catch as a path too
      // long for a socket address, which Asio's constructor throws for.
      if (endpoint.find('\0') != std::string::npos) throw asio::system_error(asio::error::invalid_argument);
      address = asio::local::stream_protocol::endpoint(endpoint);
    } catch (const asio::system_error& e) {
      co_return std::unexpected(failure(ControlErrorKind::Io, fmt::format("{}: {}", endpoint, e.code().message())));
    }
    auto [error] = co_await socket.async_connect(address, asio::experimental::as_tuple(asio::use_awaitable));
    if (error) {
      // ENOENT means there is no socket file, ECONNREFUSED that the file exists but nobody
      // listens. Both mean the program is not running; other errors stay I/O errors, which are
      // neither retried nor answered with a launch.
      if (error.value() == ENOENT || error.value() == ECONNREFUSED) {
        log::info(log::Target::Control,
                  fmt::format("control endpoint {} not reachable ({}); app not running", endpoint, error.message()));
        co_return std::unexpected(ControlCallError::app_not_running());
      }
      co_return std::unexpected(failure(ControlErrorKind::Io, fmt::format("{}: {}", endpoint, error.message())));
    }
  }

  if (file->pid) {
    // The comparison needs both process ids; it is made only when the file names one and the
    // system tells the peer's.
    if (const auto peer = peer_pid(socket.native_handle()); peer && *peer != *file->pid) {
      co_return std::unexpected(failure(
          ControlErrorKind::Io,
          fmt::format("control.json belongs to process {} but the endpoint is served by process {}; not sending the "
                      "token (restart Lumovessa)",
                      *file->pid, *peer)));
    }
  }

  // The write half is a second descriptor of the same socket, so that the
  // dispatcher's reads and the requests' writes use objects of their own.
  const int write_fd = ::fcntl(socket.native_handle(), F_DUPFD_CLOEXEC, 0);
  if (write_fd < 0) {
    const int error = errno;
    co_return std::unexpected(failure(ControlErrorKind::Io, fmt::format("{}: {}", endpoint, core::errno_text(error))));
  }
  // write_half owns the new descriptor from here on. Both descriptors refer to one connection,
  // which stays open until the last of them is closed.
  Socket write_half(executor, asio::local::stream_protocol(), write_fd);
  auto reader = std::make_unique<LineReader>(std::move(socket));

  ControlClock& clock = client.clock();
  DesktopRun run;
  const auto hello_limit = std::chrono::duration_cast<ControlClock::Duration>(kHelloTimeout);
  {
    const std::string hello = hello_line(file->token, client.ai_client());
    // The digest has to be taken before the next line clears the token.
    run = DesktopRun{file->pid, std::hash<std::string>{}(file->token)};
    file->token.clear();
    // The first to finish cancels the other, and index 1 means the timer won. as_tuple matters
    // here: a write that threw would count as a failed branch, and the operator would go on
    // waiting for the sleep and report a time-out instead of the write error.
    auto written = co_await (asio::async_write(write_half, asio::buffer(hello), asio::experimental::as_tuple(asio::use_awaitable)) ||
                             clock.sleep(hello_limit));
    if (written.index() == 1) co_return std::unexpected(failure(ControlErrorKind::ProtocolError, "timed out sending hello"));
    if (const auto& [error, n] = std::get<0>(written); error) {
      co_return std::unexpected(failure(ControlErrorKind::ConnectionLost, fmt::format("sending hello: {}", error.message())));
    }
  }

  std::string reply;
  {
    // The limit starts anew for the reply, so a handshake can take up to about 10 s: 5 for the
    // write and 5 for this read.
    auto read = co_await (reader->read_line(reply, kMaxMessageBytes) || clock.sleep(hello_limit));
    if (read.index() == 1) {
      co_return std::unexpected(
          failure(ControlErrorKind::ProtocolError, fmt::format("no hello reply within {} s", kHelloTimeout.count())));
    }
    const auto& outcome = std::get<0>(read);
    // A reset before the reply is the listening socket closing with this
    // connection still in its queue: the program is quitting (or has
    // crashed) right now. It counts as a close during hello, which is tried
    // again once the program has had a moment to go or to come back.
    if (!outcome && !reader->reset_by_peer()) {
      co_return std::unexpected(
          failure(ControlErrorKind::ConnectionLost, fmt::format("reading hello reply: {}", outcome.error())));
    }
    // A reset that passed the test above and a stream that ended without a line are both reported
    // as Unauthorized, the kind that ensure_connected tries once more and launch_and_wait keeps
    // polling on.
    if (!outcome || !*outcome) {
      co_return std::unexpected(failure(ControlErrorKind::Unauthorized, "the app closed the connection during hello"));
    }
  }
  auto accepted = parse_hello_reply(reply);
  if (!accepted) co_return std::unexpected(std::move(accepted.error()));
  log::info(log::Target::Control, "connected to Lumovessa",
            {log::Field::text("app_version", accepted->app_version.value_or("?")),
             log::Field::text("kernel", accepted->kernel.value_or("?"))});

  auto connection = std::make_shared<ControlConnection>();
  connection->run = run;
  connection->app_version = std::move(accepted->app_version);
  connection->kernel = std::move(accepted->kernel);
  connection->writer = std::make_shared<LineWriter>(std::move(write_half));
  connection->pending = std::make_shared<PendingRequests>();
  // The flag is true before the dispatcher starts, so that a stream ending at once is not
  // overwritten as alive.
  connection->alive = std::make_shared<std::atomic<bool>>(true);
  // The dispatcher is detached and shares pending and alive but not the connection itself, so it
  // does not keep the connection object in existence.
  asio::co_spawn(executor, reply_dispatcher(std::move(reader), connection->pending, connection->alive),
                 asio::detached);
  co_return connection;
}

}  // namespace lv::mcp::control
