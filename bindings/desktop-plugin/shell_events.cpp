/*
 * Reacts to what happens outside the page: files opened or dropped, a second launch, closing, exit
 * and kmesh requests. Opened paths are filtered, granted access and then either queued for the
 * page to fetch or sent as an event. Close and exit requests both go through one question to the
 * page, and the run event that remains triggers the clean-up. State objects are looked up on the
 * host at each use, and a missing one shortens the reaction instead of failing.
 */
#include "bindings/desktop-plugin/shell_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/shell/close_guard.hpp"
#include "bindings/desktop-plugin/shell/control_files.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "bindings/desktop-plugin/shell/open_files.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "core/document/values/recovery.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

// Compares the exact text and keeps the order of first appearance, so two spellings of one file
// both stay.
void append_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

void emit_or_log(shell::ShellHost& host, std::string_view event, std::string payload) {
  if (auto sent = host.emit(event, std::move(payload)); !sent) {
    host.log(fmt::format(fmt::runtime(kCannotEmitFormat), event, sent.error()));
  }
}

void clean_up_at_exit(shell::ShellHost& host) {
  // Done before the recovery checks, whose early returns would otherwise leave the control files
  // behind.
  if (const auto files = host.state().try_get<shell::ControlFiles>()) shell::remove_control_files(*files);
  const auto recovery = host.state().try_get<document::RecoveryState>();
  if (!recovery) return;
  // The session's snapshots are the only copy of unsaved work when the
  // close went through because a question about it expired unanswered:
  // the folder goes only after a confirmed close or with no question open.
  if (const auto guard = host.state().try_get<shell::CloseGuard>()) {
    if (!guard->confirmed() && guard->question_pending()) return;
  }
  // Held through the removal, so that work under the same recovery lock cannot run in a
  // half-deleted folder.
  const std::lock_guard lock(recovery->mutex);
  if (!recovery->location) return;
  std::error_code ignored;
  // The error_code overload keeps a failed deletion from throwing during the exit.
  std::filesystem::remove_all(recovery->location->session_folder(), ignored);
}

}  // namespace

void push_open_files(shell::ShellHost& host, const std::vector<std::string>& paths) {
  if (const auto access = host.state().try_get<PathAccess>()) {
    // Granted before the paths are queued or sent, so the page never learns of a path it may not
    // yet open.
    for (const std::string& path : paths) access->grant_path(path, true);
  }
  if (paths.empty()) return;
  const auto queue = host.state().try_get<shell::OpenFilesQueue>();
  // True means the queue kept the paths for take_pending_open_files_command; sending the event as
  // well would deliver them twice.
  if (!queue || queue->queue_if_not_delivered(paths)) return;
  std::string payload;
  json::JsonWriter w(payload);
  w.begin_object().key("paths").begin_array();
  for (const std::string& path : paths) w.string(path);
  w.end_array().end_object();
  emit_or_log(host, shell::kOpenFilesEvent, std::move(payload));
}

void on_second_launch(shell::ShellHost& host, const std::vector<std::string>& args,
                      const std::filesystem::path& working_directory) {
  std::vector<std::string> paths;
  // Starts at 1 because the first argument is the program itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg.front() == '-' || arg.find("://") != std::string::npos) continue;
    if (!shell::is_openable_document_path(arg)) continue;
    // A relative path is resolved against the second launch's folder, not this process's: "a/b"
    // started from "/work" becomes "/work/a/b".
    const std::filesystem::path path = arg.front() == '/' ? std::filesystem::path(arg) : working_directory / arg;
    append_unique(paths, shell::path_text(path));
  }
  host.log(fmt::format(fmt::runtime(kSecondLaunchFormat), paths.size()));
  push_open_files(host, paths);
  // Also reached when no argument was a document, so launching the program again at least brings
  // its window forward.
  host.focus_main_window();
}

// Returns true only when the question has reached the page and the close must be held back. Each
// false lets the close proceed, so a missing, unready or unreachable page cannot keep the program
// from quitting.
bool emit_close_requested(shell::ShellHost& host) {
  const auto guard = host.state().try_get<shell::CloseGuard>();
  const auto bridge = host.state().try_get<shell::UiBridge>();
  if (!guard || !bridge || !bridge->ready() || guard->confirmed()) return false;
  if (!guard->begin_or_continue_question()) return false;
  if (auto sent = host.emit(shell::kCloseRequestedEvent, "{}"); !sent) {
    host.log(fmt::format(fmt::runtime(kCannotEmitFormat), shell::kCloseRequestedEvent, sent.error()));
    return false;
  }
  return true;
}

void on_run_event(shell::ShellHost& host, const shell::RunEvent& event) {
  if (const auto* open = std::get_if<shell::run_event::OpenUrls>(&event)) {
    std::vector<std::string> paths;
    for (const std::string& url : open->urls) {
      const auto path = shell::file_url_to_path(url);
      if (!path || !shell::is_openable_document_path(*path)) continue;
      append_unique(paths, core::lossy_utf8(*path));
    }
    if (paths.empty()) return;
    push_open_files(host, paths);
    host.focus_main_window();
  } else if (const auto* request = std::get_if<shell::run_event::ExitRequested>(&event)) {
    // An exit that carries a code goes ahead without a question; one without a code is cancelled
    // while the page is being asked.
    if (!request->code && emit_close_requested(host)) host.cancel_exit();
  } else {
    // Takes every remaining alternative of the variant, so a new kind of run event needs its own
    // branch above or it will delete the session's files.
    clean_up_at_exit(host);
  }
}

bool on_window_event(shell::ShellHost& host, const shell::WindowEvent& event) {
  if (const auto* close = std::get_if<shell::window_event::CloseRequested>(&event)) {
    return close->window == shell::kMainWindow && emit_close_requested(host);
  }
  // std::get throws if the event is neither a close nor a drop, so a further alternative must be
  // handled before this line.
  const auto& dropped = std::get<shell::window_event::FilesDropped>(event);
  if (const auto access = host.state().try_get<PathAccess>()) {
    for (const auto& path : dropped.paths) {
      const std::string text = shell::path_text(path);
      // A drop only grants access to openable documents; no open event is sent for them.
      if (shell::is_openable_document_path(text)) access->grant_path(text, true);
    }
  }
  return false;
}

void serve_kmesh(shell::ShellHost& host, std::string_view uri, std::function<void(shell::KmeshResponse)> respond) {
  // Decoded into an owned string because the task below may run after the caller's uri has gone.
  std::string path = shell::decode_kmesh_path(uri);
  auto state = host.state().try_get<document::LumovessaState>();
  auto runtime = host.state().try_get<Runtime>();
  if (!state || !runtime) {
    respond(shell::kmesh_not_found());
    return;
  }
  runtime->run_blocking<shell::KmeshResponse>(
      [state, path = std::move(path)]() -> std::expected<shell::KmeshResponse, document::CommandError> {
        return shell::serve_kmesh_blocking(*state, path);
      },
      [respond = std::move(respond)](std::expected<shell::KmeshResponse, document::CommandError> result) {
        // Any failure is answered as not found, so the requester gets a response in each case but
        // not the reason.
        respond(result ? std::move(*result) : shell::kmesh_not_found());
      },
      false);
}

}  // namespace lv::desktop_plugin
