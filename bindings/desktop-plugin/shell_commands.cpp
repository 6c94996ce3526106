/*
 * Answers the page's shell commands, each ending in a reply of ready-made JSON text or a
 * rejection. A command reads its arguments, looks up the state it needs, does the work and
 * replies. The helpers that read arguments or find state have already rejected the request when
 * they come back empty, so the caller must then return without replying again. Reopening a
 * snapshot is the one command that replies later, from the completion of a background task.
 */
#include "bindings/desktop-plugin/shell_commands.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/services/bug_report/bug_report_writer.hpp"
#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "bindings/desktop-plugin/shell/close_guard.hpp"
#include "bindings/desktop-plugin/shell/control_clients.hpp"
#include "bindings/desktop-plugin/shell/control_files.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "bindings/desktop-plugin/shell/open_files.hpp"
#include "bindings/desktop-plugin/shell/preferences.hpp"
#include "bindings/desktop-plugin/shell/recovery_store.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "bindings/desktop-plugin/shell/ui_bridge.hpp"
#include "bindings/desktop-plugin/shell/ui_log.hpp"
#include "bindings/desktop-plugin/shell_events.hpp"
#include "bindings/desktop-plugin/shell_state.hpp"
#include "core/document/values/recovery.hpp"
#include "core/part/part_file.hpp"
#include "kernel/core/errno_text.hpp"
#include "kernel/interface/kernel_interface.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using document::ErrorKind;

constexpr std::string_view kShellInvalidArgFormat = "invalid args `{}` for command `{}`: {}";
constexpr std::string_view kDebugBuildsOnly = "debug_write_png is only available in debug builds";
constexpr std::string_view kUnknownUiError = "UI reported an unknown error";

// Gives a borrowed pointer that the App keeps owning. Null means the request has already been
// rejected, so callers return at once.
shell::ShellHost* require_host(const std::shared_ptr<App>& app, const CommandRequest& request) {
  if (!app->host) reject_missing_state(request, "ShellHost");
  return app->host.get();
}

// Words the rejection for an argument that is present but of the wrong type or shape, naming the
// argument, the command and the JSON error.
std::string invalid_arg(const CommandRequest& request, std::string_view key, const json::JsonError& error) {
  return fmt::format(fmt::runtime(kShellInvalidArgFormat), key, request.name, json::to_string(error));
}

void resolve_null(const CommandRequest& request) { request.reply.resolve("null"); }

std::string entry_text(const document::RecoveryEntry& entry) { return document::recovery_entry_text(entry); }

// A recovery command's work under the recovery lock with the location
// present; the unavailable folder is its `unsupported` error.
template <class F>
void with_recovery(const std::shared_ptr<App>& app, CommandRequest& request, F&& work) {
  const auto recovery = require_shell_state<document::RecoveryState>(*app, request, "RecoveryState");
  if (!recovery) return;
  // The work's success text is sent to the page unchanged, so it must already be JSON, such as
  // "null" or an array. The work runs before this call returns, which is why callers may capture
  // their locals by reference.
  auto done = document::with_recovery_location(*recovery, std::forward<F>(work));
  if (!done) return request.reply.reject(std::move(done.error()));
  request.reply.resolve(std::move(*done));
}

std::expected<std::filesystem::path, std::string> preferences_file(shell::ShellHost& host) {
  auto folder = host.app_data_folder();
  // The failure is plain text rather than a CommandError, so the preference commands pass it on
  // with reject_text.
  if (!folder) return std::unexpected("no app data dir: " + folder.error());
  return *folder / shell::kPreferencesFileName;
}

// ControlError as the page sends it in `ui_response`.
std::expected<shell::ControlError, json::JsonError> read_control_error(const json::JsonValue& value) {
  // Built once and shared by later calls. Members outside this list are skipped, so a page that
  // sends additional ones is still understood.
  static const json::RecordSpec spec{.name = "ControlError",
                                     .members = {{"code"}, {"message"}, {"hint"}, {"featureId"}, {"opIndex"}},
                                     .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(value, spec);
  shell::ControlError error{.code = r.field<std::string>("code"),
                            .message = r.field<std::string>("message"),
                            .hint = r.optional<std::string>("hint"),
                            .feature_id = r.optional<std::string>("featureId"),
                            .op_index = r.optional_with<std::uint64_t>("opIndex", json::read_u64)};
  // The fields are not checked one by one; finish gives either the filled error or the JsonError
  // that describes what was wrong.
  return r.finish(std::move(error));
}

}  // namespace

void backend_info_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  if (!app->state) return reject_missing_state(request, "LumovessaState");
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("kernel", app->state->kernel->kernel_name()).member("appVersion", shell::app_version());
  w.end_object();
  request.reply.resolve(std::move(out));
}

void startup_args_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  if (!app->paths) return reject_missing_state(request, "PathAccess");
  std::vector<std::string> paths;
  // getenv needs a terminated string, which a string_view does not promise, hence the temporary
  // std::string. It lives until the call is over.
  const char* value = std::getenv(std::string(kStartupOpenVariable).c_str());
  // Text that is not valid UTF-8 cannot go into the JSON reply, so the whole variable is then
  // ignored and "open" is an empty array, just as when the variable is unset.
  if (value != nullptr && part::is_valid_utf8(value)) {
    const std::string_view text(value);
    std::size_t start = 0;
    // Splits at colons and drops empty pieces. For "a::b:" the pieces end at 1, 2, 4 and 5, and
    // only "a" and "b" are kept. With no colon left, find gives npos and min turns it into the
    // text's size, so start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
      const auto end = std::min(text.find(':', start), text.size());
      if (end > start) paths.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  // Access is granted before the reply names the paths, so the page can ask for the files as soon
  // as it has the list.
  for (const std::string& path : paths) app->paths->grant_path(path, true);
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().key("open").begin_array();
  for (const std::string& path : paths) w.string(path);
  w.end_array().key("capture").null().end_object();
  request.reply.resolve(std::move(out));
}

// The pulling side of push_open_files: that function offers paths to this same queue first and
// sends an event only when the queue declines them. The reply is a bare array, empty when nothing
// is waiting.
void take_pending_open_files_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto queue = require_shell_state<shell::OpenFilesQueue>(*app, request, "OpenFilesQueue");
  if (!queue) return;
  std::string out;
  json::JsonWriter w(out);
  w.begin_array();
  for (const std::string& path : queue->take_pending_paths()) w.string(path);
  w.end_array();
  request.reply.resolve(std::move(out));
}

void debug_write_png_command(const std::shared_ptr<App>&, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  const Args args(request.name, *object);
  // The arguments are checked although nothing is written, so a malformed call gets its argument
  // error and a well-formed one gets the Unsupported error below.
  if (!read_or_reject(request, args.text("path")) || !read_or_reject(request, args.text("dataUrl"))) return;
  request.reply.reject(document::command_error(ErrorKind::Unsupported, std::string(kDebugBuildsOnly)));
}

void log_message_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  const Args args(request.name, *object);
  auto level = read_or_reject(request, args.text("level"));
  if (!level) return;
  auto message = read_or_reject(request, args.text("message"));
  if (!message) return;
  // One call does both jobs: it keeps the message if the level is an error and returns the
  // formatted line that goes to the program's log.
  log_line(*app, shell::record_ui_message(*level, *message));
  resolve_null(request);
}

void ui_ready_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto bridge = require_shell_state<shell::UiBridge>(*app, request, "UiBridge");
  if (!bridge) return;
  // Until this flag is set, emit_close_requested returns false and a close goes ahead without
  // asking the page.
  bridge->set_ready();
  resolve_null(request);
}

// Hands the page's answer to the receiver waiting in the UiBridge. All four arguments are
// validated before the bridge is touched, so a malformed answer is rejected and its request stays
// pending until a proper answer or an abandon.
void ui_response_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  const Args args(request.name, *object);
  auto id_value = read_or_reject(request, args.value("requestId"));
  if (!id_value) return;
  const auto request_id = json::read_u64(*id_value);
  if (!request_id) return request.reply.reject_text(invalid_arg(request, "requestId", request_id.error()));
  auto ok_value = read_or_reject(request, args.value("ok"));
  if (!ok_value) return;
  const auto ok = json::read_bool(*ok_value);
  if (!ok) return request.reply.reject_text(invalid_arg(request, "ok", ok.error()));
  auto result = read_or_reject(request, args.optional_value("result"));
  if (!result) return;
  auto error_value = read_or_reject(request, args.optional_value("error"));
  if (!error_value) return;
  std::optional<shell::ControlError> error;
  // Here error_value itself is known to hold a successful read; this tests whether the page sent
  // the optional argument at all. A malformed error is rejected even when "ok" is true.
  if (*error_value) {
    auto read = read_control_error(**error_value);
    if (!read) return request.reply.reject_text(invalid_arg(request, "error", read.error()));
    error = std::move(*read);
  }
  const auto bridge = require_shell_state<shell::UiBridge>(*app, request, "UiBridge");
  if (!bridge) return;
  // "ok" alone picks the side. When true, a missing result becomes a default JsonValue and any
  // error is ignored; when false, any result is ignored and a missing error becomes code
  // "internal" with the stock message.
  shell::UiOutcome outcome =
      *ok ? shell::UiOutcome(result->value_or(json::JsonValue()))
          : shell::UiOutcome(std::unexpected(error.value_or(shell::ControlError{"internal", std::string(kUnknownUiError)})));
  // Whether a request was still waiting is not reported: an answer that comes after its request
  // was abandoned is dropped and the page still gets null.
  bridge->resolve_ui_request(*request_id, std::move(outcome));
  resolve_null(request);
}

void control_info_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  // A missing host is an ordinary answer here, not a rejection: the page gets "available": false
  // together with the other two members.
  const bool available = app->host && app->host->state().has<shell::ControlFiles>();
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("available", available).key("connectedClients").unsigned_integer(
      shell::connected_control_clients());
  w.key("mcpCommand");
  if (const auto command = shell::resolve_mcp_command()) {
    w.string(*command);
  } else {
    w.null();
  }
  w.end_object();
  request.reply.resolve(std::move(out));
}

void third_party_notices_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  shell::ShellHost* host = require_host(app, request);
  if (host == nullptr) return;
  const auto folder = host->resource_folder();
  if (!folder) {
    return request.reply.reject(
        document::command_error(ErrorKind::Io, fmt::format("cannot locate the license notices: {}", folder.error())));
  }
  const std::filesystem::path file = *folder / kNoticesResource;
  std::ifstream in(file, std::ios::binary);
  // errno is saved directly after the open attempt, before later library calls can overwrite it.
  // Zero stands for an open stream, or for a failure that left no code.
  const int open_error = in.is_open() ? 0 : errno;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string reason;
  if (!in.is_open()) {
    // When the failed open left errno at zero, ENOENT stands in, so the message still names a
    // cause.
    reason = core::errno_text(open_error ? open_error : ENOENT);
  } else if (in.bad()) {
    reason = "read error";
  } else if (!part::is_valid_utf8(text)) {
    reason = "stream did not contain valid UTF-8";
  }
  if (!reason.empty()) {
    return request.reply.reject(document::command_error(
        ErrorKind::Io, fmt::format("cannot read {}: {}", file.string(), reason),
        fmt::format("The license notices are missing from this build; the full list is at {}", shell::notices_site())));
  }
  std::string out;
  // The reply is a single JSON string holding the whole file, which is why text that is not UTF-8
  // was turned away above.
  json::append_json_string(out, text);
  request.reply.resolve(std::move(out));
}

// Only finding the folder can reject here once the host is present; read_preferences yields a
// value directly, with no error to handle.
void get_preferences_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  shell::ShellHost* host = require_host(app, request);
  if (host == nullptr) return;
  const auto file = preferences_file(*host);
  if (!file) return request.reply.reject_text(file.error());
  request.reply.resolve(json::to_compact_text(json::JsonValue(shell::read_preferences(*file))));
}

void set_preferences_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto prefs = read_or_reject(request, Args(request.name, *object).value("prefs"));
  if (!prefs) return;
  shell::ShellHost* host = require_host(app, request);
  if (host == nullptr) return;
  const auto file = preferences_file(*host);
  if (!file) return request.reply.reject_text(file.error());
  auto merged = shell::store_preferences(*file, *prefs);
  if (!merged) return request.reply.reject_text(merged.error());
  // Replies with what store_preferences returned, not with what the page sent, so the page can
  // take over the merged result.
  request.reply.resolve(json::to_compact_text(json::JsonValue(std::move(*merged))));
}

void recovery_list_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  with_recovery(app, request, [](const document::RecoveryLocation& location) -> std::expected<std::string, CommandError> {
    std::string out = "[";
    for (const document::RecoveryEntry& entry : document::list_earlier_snapshots(location)) {
      // The opening bracket makes the size 1, so the first entry gets no comma and later ones do.
      // Without entries the result is "[]".
      if (out.size() > 1) out += ',';
      out += entry_text(entry);
    }
    return out + "]";
  });
}

void recovery_snapshot_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto model_id = read_or_reject(request, Args(request.name, *object).text("modelId"));
  if (!model_id) return;
  if (!app->state) return reject_missing_state(request, "LumovessaState");
  const auto recovery = require_shell_state<document::RecoveryState>(*app, request, "RecoveryState");
  if (!recovery) return;
  auto stored = shell::recovery_store(*app->state, *recovery, *model_id);
  if (!stored) return request.reply.reject(std::move(stored.error()));
  // Two layers are opened here: the outer one was checked for failure above, and the inner one may
  // be empty, meaning that no entry came back, which is answered with null rather than an error.
  request.reply.resolve(*stored ? entry_text(**stored) : std::string("null"));
}

void recovery_remove_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto model_id = read_or_reject(request, Args(request.name, *object).text("modelId"));
  if (!model_id) return;
  // The model id is read before the recovery lock is taken, so a bad argument never waits for
  // other recovery work.
  with_recovery(app, request,
                [&](const document::RecoveryLocation& location) -> std::expected<std::string, CommandError> {
                  if (auto removed = document::remove_snapshot(location, *model_id); !removed) {
                    return std::unexpected(std::move(removed.error()));
                  }
                  return "null";
                });
}

void recovery_discard_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto id = read_or_reject(request, Args(request.name, *object).optional_text("id"));
  if (!id) return;
  with_recovery(app, request,
                [&](const document::RecoveryLocation& location) -> std::expected<std::string, CommandError> {
                  std::optional<std::string_view> wanted;
                  // The view borrows from id, which outlives the call. Without an id, wanted stays
                  // empty and discard_snapshots gets no particular snapshot to look for.
                  if (*id) wanted = **id;
                  if (auto discarded = document::discard_snapshots(location, wanted); !discarded) {
                    return std::unexpected(std::move(discarded.error()));
                  }
                  return "null";
                });
}

// Works in three steps: the snapshot is read here, the document is rebuilt in a blocking task of
// the runtime, and the completion finishes the recovery side and replies. A failure in either of
// the first two rejects the request and never reaches finish_reopening.
void recovery_open_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto id = read_or_reject(request, Args(request.name, *object).text("id"));
  if (!id) return;
  if (!app->state) return reject_missing_state(request, "LumovessaState");
  const auto recovery = require_shell_state<document::RecoveryState>(*app, request, "RecoveryState");
  if (!recovery) return;
  auto snapshot = shell::read_snapshot_to_reopen(*recovery, *id);
  if (!snapshot) return request.reply.reject(std::move(snapshot.error()));
  // Both callbacks need the snapshot after this function has returned, so they share one read-only
  // copy instead of each owning its own.
  auto shared = std::make_shared<const shell::SnapshotToReopen>(std::move(*snapshot));
  std::shared_ptr<document::LumovessaState> state = app->state;
  app->runtime->run_blocking<shell::ReopenedModel>(
      [state, shared] { return shell::reopen_snapshot_document(*state, *shared); },
      [app, request, recovery, shared](std::expected<shell::ReopenedModel, CommandError> reopened) {
        // The completion holds its own copies of app and request, because the references passed to
        // this command may be gone by the time it runs.
        if (!reopened) return request.reply.reject(std::move(reopened.error()));
        // Finished before the reply, so the page does not hear of the new model while the
        // snapshot's bookkeeping is still open.
        shell::finish_reopening(*recovery, *shared, reopened->model_id);
        request.reply.resolve(std::move(reopened->summary_json));
      });
}

void request_close_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  shell::ShellHost* host = require_host(app, request);
  if (host == nullptr) return;
  // "true" means the page has been sent the close question and the program stays up until it is
  // answered. "false" means there is nothing to wait for, and the exit follows at once.
  if (emit_close_requested(*host)) return request.reply.resolve("true");
  request.reply.resolve("false");
  host->exit(0);
}

void confirm_close_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto guard = require_shell_state<shell::CloseGuard>(*app, request, "CloseGuard");
  if (!guard) return;
  // Must come before the exit: clean_up_at_exit reads this confirmation to decide whether the
  // session's recovery folder may go, and emit_close_requested stops asking once it is set.
  guard->confirm();
  resolve_null(request);
  // The host needs no check of its own, since the guard was found through it. The reply is sent
  // first so that the page gets its answer before the shutdown starts.
  app->host->exit(0);
}

// The page's refusal of a close. It only updates the guard and replies; nothing has to be
// restarted, because the close was held back while the question was open.
void cancel_close_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  const auto guard = require_shell_state<shell::CloseGuard>(*app, request, "CloseGuard");
  if (!guard) return;
  guard->cancel();
  resolve_null(request);
}

void app_info_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  // Only the kernel's name comes from this state, yet without it the whole command is rejected
  // rather than answered in part.
  if (!app->state) return reject_missing_state(request, "LumovessaState");
  std::string out;
  json::JsonWriter w(out);
  w.begin_object()
      .member("name", shell::product_name())
      .member("version", shell::app_version())
      .member("kernel", app->state->kernel->kernel_name())
      .member("commit", shell::build_commit())
      .member("buildDate", shell::build_date())
      .end_object();
  request.reply.resolve(std::move(out));
}

void contact_support_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  shell::ShellHost* host = require_host(app, request);
  if (host == nullptr) return;
  auto opened = shell::open_mail_draft(*host, fmt::format("mailto:{}", shell::support_address()));
  if (opened) return resolve_null(request);
  std::string out;
  json::JsonWriter w(out);
  w.begin_object().member("code", "mail").member("message", opened.error()).end_object();
  // The rejection is an object built by hand with code "mail", not a CommandError, so the page
  // receives the code and message as JSON text.
  request.reply.reject(std::move(out));
}

void report_bug_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  shell::ShellHost* host = require_host(app, request);
  if (host == nullptr) return;
  if (!app->state) return reject_missing_state(request, "LumovessaState");
  auto saved = bug_report::write_bug_report(*host, app->state->kernel->kernel_name(), document::BugReportInput{},
                                            std::nullopt, /*open_mail_app=*/true);
  // Rejects only when the report itself could not be written. Trouble with the mail program
  // travels in the successful reply as "mailError", so the page still learns where the report was
  // saved.
  if (!saved) return request.reply.reject(std::move(saved.error()));
  std::string out;
  json::JsonWriter w(out);
  w.begin_object()
      .member("folder", saved->folder)
      .member("reportPath", saved->report_path)
      .member("mailAppOpened", saved->mail_app_opened)
      .key("mailError");
  if (saved->mail_error) {
    w.string(*saved->mail_error);
  } else {
    w.null();
  }
  w.end_object();
  request.reply.resolve(std::move(out));
}

}  // namespace lv::desktop_plugin
