#pragma once
// The display going away under the running program (the X server ended, an
// SSH forwarding closed). The X libraries end the process themselves: Qt's
// platform code calls exit(1) on the main thread, and Xlib's default handler
// of a broken connection calls exit(1) on whichever thread made the request
// (the web engine's GPU thread among them), often both at once. exit() runs
// the static destructors while the kernel's workers, the control server and
// the web engine still run, and two exits at once tear glibc's list of exit
// handlers apart: the process crashed at teardown.
//
// The loss is turned into one end instead: the first thread to meet it
// writes its line, removes the control files (as the SIGTERM watch does) and
// ends the process at once with the status the library asked for; a thread
// that meets it later waits for that end. The recovery snapshots of unsaved
// work stay, as after any end that was not a confirmed close, so that the
// next start offers them.
//
// Qt's exit(1) is met before any exit handler runs: an exit handler made
// before the loop did not come first. Handlers run last registered first,
// and a function-local static registers its destructor when it is first
// used: the kernel's memo tables, made by the first regeneration during the
// loop, were destroyed by that exit() while the kernel's workers still
// looked things up in them. exit() destroys the calling thread's
// thread_local objects before it runs any exit handler or static destructor,
// so one made on the main thread with the guard ends the process from its
// destructor when the display is gone.

#include <memory>
#include <string_view>

namespace lv::shell {
class ShellHost;
}

namespace lv::desktop {

// Xlib's handler of a broken connection ended with this status; so does ours.
inline constexpr int kDisplayLostStatus = 1;
inline constexpr std::string_view kDisplayLostLine =
    "[lumovessa] the display connection was lost: the program ends now; unsaved work stays in its recovery snapshots";
// exit() called by a library for another reason while the program runs:
// the same end, since the same threads still run.
inline constexpr std::string_view kLibraryExitFormat =
    "[lumovessa] exit({}) was called while the program ran: the program ends now";

// Made on the main thread right after the QApplication, kept until the
// program's own teardown is done. From its making, a broken display
// connection that Xlib reports on any thread ends the process as described
// above, for the rest of the process. While the guard lives, so does an
// exit() on the main thread that finds Qt's display connection broken (Qt's
// own, when that connection breaks), and from event_loop_starts() on, an
// exit() for another reason on any thread: the program itself never calls
// exit(), so one called then is a library's, with the program's threads still
// running. Once the guard is gone, the exit() at the end of main runs as
// usual. Once the host is given and while the guard lives, the end removes
// the host's control files.
class DisplayLossGuard {
 public:
  DisplayLossGuard();
  ~DisplayLossGuard();
  DisplayLossGuard(const DisplayLossGuard&) = delete;
  DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;

  void set_host(std::shared_ptr<shell::ShellHost> host);
  // Just before the loop: exit handlers run last made first, so the one for
  // an exit() on another thread is made as late as it can be, to run before
  // those of everything that existed by then.
  void event_loop_starts();

 private:
  std::shared_ptr<shell::ShellHost> host_;
};

}  // namespace lv::desktop
