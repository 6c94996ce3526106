#include "apps/desktop/display_loss.hpp"

#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "bindings/desktop-plugin/shell/control_files.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"

// Last: Xlib's macros (None, Bool, Status, ...) must reach no other header.
// This file is compiled on its own for the same reason.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace lv::desktop {
namespace {

// Process-wide, as the handlers it serves: constant-initialised and without
// a destructor that matters, so that it outlives every exit handler.
struct DisplayLossState {
  std::atomic<shell::ShellHost*> host{nullptr};
  std::atomic<xcb_connection_t*> connection{nullptr};
  // While the guard lives: an exit() is a library's, not the program's.
  std::atomic<bool> armed{false};
  std::atomic<bool> exit_hook_registered{false};
  // Taken by the thread that ends the process and never given back; the
  // host is read and cleared under it.
  std::mutex ending;
};

constinit DisplayLossState display_loss_state;

[[noreturn]] void end_process_now(std::string_view line, int status) {
  display_loss_state.ending.lock();
  if (shell::ShellHost* host = display_loss_state.host.load()) {
    host->log(line);
    if (const auto files = host->state().try_get<shell::ControlFiles>()) shell::remove_control_files(*files);
  } else {
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
  }
  // Nothing else of the process runs: no exit handler, no static destructor.
  ::_exit(status);
}

int on_xlib_connection_broken(Display*) { end_process_now(kDisplayLostLine, kDisplayLostStatus); }

bool display_connection_broken() {
  xcb_connection_t* connection = display_loss_state.connection.load();
  return connection != nullptr && xcb_connection_has_error(connection) != 0;
}

void on_process_exit(int status, void*) {
  if (!display_loss_state.armed.load()) return;
  if (display_connection_broken()) end_process_now(kDisplayLostLine, status);
  end_process_now(fmt::format(fmt::runtime(kLibraryExitFormat), status), status);
}

// Destroyed by an exit() on the main thread before anything else that exit()
// destroys or calls. It is not told the status: Qt's exit() for its broken
// connection asks for Xlib's, and an exit() for another reason is left to
// the exit handler above, which is.
struct MainThreadExitWatch {
  MainThreadExitWatch() = default;
  MainThreadExitWatch(const MainThreadExitWatch&) = delete;
  MainThreadExitWatch& operator=(const MainThreadExitWatch&) = delete;
  ~MainThreadExitWatch() {
    if (display_loss_state.armed.load() && display_connection_broken()) {
      end_process_now(kDisplayLostLine, kDisplayLostStatus);
    }
  }
};

void watch_this_thread_exit() {
  // Made on the first call on each thread, destroyed when that thread ends
  // (by exit(), for the main thread); only the main thread calls this.
  thread_local MainThreadExitWatch watch;
}

}  // namespace

DisplayLossGuard::DisplayLossGuard() {
  if (auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
    display_loss_state.connection.store(x11->connection());
  }
  // Process-wide, for every display connection Xlib holds (the web engine's
  // too); never taken back, since the teardown after the loop still talks
  // to the display.
  XSetIOErrorHandler(on_xlib_connection_broken);
  watch_this_thread_exit();
  display_loss_state.armed.store(true);
}

void DisplayLossGuard::set_host(std::shared_ptr<shell::ShellHost> host) {
  host_ = std::move(host);
  display_loss_state.host.store(host_.get());
}

void DisplayLossGuard::event_loop_starts() {
  // It cannot be removed, so it is made once and asks whether the loop runs.
  if (!display_loss_state.exit_hook_registered.exchange(true)) ::on_exit(on_process_exit, nullptr);
}

DisplayLossGuard::~DisplayLossGuard() {
  display_loss_state.armed.store(false);
  // The host may go after the guard; the connection goes with the
  // QApplication. An end already under way keeps the lock: this waits for
  // the process to end.
  const std::lock_guard lock(display_loss_state.ending);
  display_loss_state.host.store(nullptr);
  display_loss_state.connection.store(nullptr);
}

}  // namespace lv::desktop
