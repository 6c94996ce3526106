#pragma once
// The control server for AI clients: the accept loop on the listening
// socket, one connection per client (its peer must be this user; its first
// line a hello with the run's token), one task per request line, and the
// dispatcher that routes each method: direct answers, view requests through
// the UI bridge, operation_status, the model executor behind the operation
// registry, and open_file. Replies leave in the order requests finish.
//
// The server runs on an Asio runtime of its own (a few threads, for the life
// of the server); model work runs as jobs on the command runtime's blocking
// pool and is awaited without blocking a thread.

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/control/control_wire.hpp"
#include "bindings/desktop-plugin/shell/control_startup.hpp"

namespace lv::desktop_plugin::control {

// How long a request waits for its work; tests set them short.
struct ControlLimits {
  std::chrono::milliseconds long_operation{150'000};
  std::chrono::milliseconds open_file{50'000};
  std::chrono::milliseconds adopt_model{60'000};
  std::chrono::milliseconds view_request{15'000};
  // Images and the curvature map wait in the window for a model it is
  // still taking in, for the meshes of the latest change and for the map
  // itself (up to 10, 10 and 9 s) before they are drawn: this limit holds
  // all of that on a busy machine.
  std::chrono::milliseconds drawn_request{60'000};
  // The page's answer to which model is active, for a bug report.
  std::chrono::milliseconds active_model{5'000};
};

inline constexpr std::size_t kControlThreads = 2;
inline constexpr std::chrono::milliseconds kAcceptRetry{200};
inline constexpr std::string_view kUiRequestEvent = "lumovessa://ui-request";
inline constexpr std::string_view kOpenEvent = "lumovessa://open-event";

class ControlServer {
 public:
  // The application must hold its state and runtime; the UI bridge is
  // taken from the host's state when there is a host.
  explicit ControlServer(std::shared_ptr<App> app, ControlLimits limits = {}, std::size_t threads = kControlThreads);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // The accept loop on a listening socket: every connection is served with
  // the token. Logs "[control] cannot start listener: {}" when the socket
  // cannot be taken.
  void listen(shell::UniqueFd socket, std::string token);
  // Serves one connected stream as if it had been accepted.
  void serve_connection(shell::UniqueFd stream, std::string token);
  // One dispatch, as a request line with this method and params would run
  // it for a client of that name.
  std::future<Outcome> dispatch(std::string method, json::JsonValue params,
                                std::optional<std::string> client_name = std::nullopt);
  // What the destructor does, for an owner that ends the server before the
  // registry holding it goes: no more connections, the open ones closed,
  // the server's threads joined. Nothing else is called after it; a second
  // call does nothing. Never from one of the server's own threads.
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The listener start_control_server takes: a server for the life of the
// host (kept in its state registry) serving the socket.
shell::ControlListener control_listener(std::shared_ptr<App> app, ControlLimits limits = {});

// Whether a method name is served in this build (the table of methods, the
// ones whose work exists here).
bool is_served_control_method(std::string_view method) noexcept;

}  // namespace lv::desktop_plugin::control
