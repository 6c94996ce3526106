#pragma once
// The shell's handlers of what reaches the program from outside its page:
// files opened from the operating system, by a later launch or dropped on
// the window; close and exit requests, held back by the close guard while
// the page can answer; and the clean-up when the event loop ends. Each takes
// the shell and finds the shared state objects it needs in its registry.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/shell/kmesh.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"

namespace lv::desktop_plugin {

inline constexpr std::string_view kCannotEmitFormat = "[lumovessa] cannot emit {}: {}";
inline constexpr std::string_view kSecondLaunchFormat = "[open-files] second launch forwarded {} file(s)";

// Grants every path (remembered) when PathAccess is registered; then, with
// a non-empty list, queues the paths until the page takes the queue, or
// sends them at once as `lumovessa://open-files` {"paths"} after that.
void push_open_files(shell::ShellHost& host, const std::vector<std::string>& paths);

// A later launch: its arguments (the program path first) and working
// directory. Forwards the openable documents among the arguments, logs the
// count and brings the window forward, with or without documents.
void on_second_launch(shell::ShellHost& host, const std::vector<std::string>& args,
                      const std::filesystem::path& working_directory);

// Asks the page about a close or quit request: true when the request is
// held back (the page has been sent `lumovessa://close-requested`), false
// when it may go through.
bool emit_close_requested(shell::ShellHost& host);

// The event loop's run events: opening file URLs, exit requests (held back
// through host.cancel_exit() when the close guard asks the page) and the
// clean-up at the end (control files; the recovery session folder unless a
// question about closing was left unanswered).
void on_run_event(shell::ShellHost& host, const shell::RunEvent& event);

// Window events: grants dropped documents; for a close request of the
// window "main", true when the shell must cancel the close.
bool on_window_event(shell::ShellHost& host, const shell::WindowEvent& event);

// The `kmesh` scheme's handler: decodes the URI's path and answers through
// `respond` from one job on the blocking pool of the registered Runtime,
// with the LumovessaState registered; returns at once. Every request is
// answered exactly once (404 when either object is missing).
void serve_kmesh(shell::ShellHost& host, std::string_view uri, std::function<void(shell::KmeshResponse)> respond);

}  // namespace lv::desktop_plugin
