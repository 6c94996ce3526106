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
// exit() called from inside the event loop for another reason: the same
// end, since the same threads still run.
inline constexpr std::string_view kEndedInEventLoopFormat =
    "[lumovessa] exit({}) was called from inside the event loop: the program ends now";

// Made right after the QApplication, kept until the program's own teardown
// is done. From its making, a broken display connection that Xlib reports
// on any thread ends the process as described above, for the rest of the
// process. Between event_loop_starts() and event_loop_ended(), so does an
// exit() called from inside the loop (Qt's, when its own connection
// breaks); an exit() outside them is the program's own and runs as usual.
// Once the host is given and while the guard lives, the end removes the
// host's control files.
class DisplayLossGuard {
 public:
  DisplayLossGuard();
  ~DisplayLossGuard();
  DisplayLossGuard(const DisplayLossGuard&) = delete;
  DisplayLossGuard& operator=(const DisplayLossGuard&) = delete;

  void set_host(std::shared_ptr<shell::ShellHost> host);
  // Just before the loop: exit handlers run last made first, so this one
  // is made as late as it can be, to run before those of everything that
  // existed by then.
  void event_loop_starts();
  void event_loop_ended();

 private:
  std::shared_ptr<shell::ShellHost> host_;
};

}  // namespace lv::desktop
