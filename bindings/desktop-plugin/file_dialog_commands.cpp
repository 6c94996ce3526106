/*
 * Turns a request for a native file panel into a path the page may use. The arguments become a
 * panel request, run_dialog shows it and converts the answer to a path, and a callback from the
 * command then grants that path and encodes the reply. The two commands differ only in their panel
 * and their callback. Errors on the way, including exceptions from the dialog service, end as a
 * rejected reply.
 */
#include "bindings/desktop-plugin/file_dialog_commands.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/runtime.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using Answer = std::optional<std::string>;

std::expected<shell::DialogFilter, json::JsonError> read_filter(const json::JsonValue& value) {
  static const json::RecordSpec spec{.name = "DialogFilter",
                                     .members = {{"name"}, {"extensions"}},
                                     .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(value, spec);
  shell::DialogFilter filter{.name = r.field<std::string>("name"),
                             .extensions = r.field<std::vector<std::string>>("extensions")};
  // The fields above are read as plain values, so whether the record was acceptable is known only
  // from the result of finish.
  return r.finish(std::move(filter));
}

// Gives every failure around the panel itself the same kind and prefix, for example "dialog
// failed: no dialog service".
CommandError dialog_failed(std::string_view reason) {
  return document::command_error(document::ErrorKind::Internal, fmt::format("dialog failed: {}", reason));
}

// Shows the panel on a blocking-pool thread (the service waits there for
// the main thread's answer), without KeepAwake: a panel waits for the user,
// not for work. Then `finish` turns the answer into the reply.
void run_dialog(const std::shared_ptr<App>& app, const CommandRequest& request, shell::FileDialogRequest panel,
                std::function<std::expected<std::string, CommandError>(std::string path)> finish) {
  // The copied pointer keeps the host alive while the user leaves the panel open. It may be null,
  // which the job treats like a host without a dialog service.
  std::shared_ptr<shell::ShellHost> host = app->host;
  app->runtime->run_blocking<Answer>(
      [host, panel = std::move(panel)]() -> std::expected<Answer, CommandError> {
        // An exception thrown here is turned into an error value, so the completion still runs its
        // normal path and the page gets an answer. The second handler covers thrown objects that
        // do not derive from std::exception.
        try {
          const auto service = host ? host->state().try_get<shell::DialogService>() : nullptr;
          if (!service) return std::unexpected(dialog_failed("no dialog service"));
          return service->show(panel);
        } catch (const std::exception& e) {
          return std::unexpected(dialog_failed(e.what()));
        } catch (...) {
          return std::unexpected(dialog_failed("unknown failure"));
        }
      },
      [request, finish = std::move(finish)](std::expected<Answer, CommandError> answer) {
        if (!answer) return request.reply.reject(std::move(answer.error()));
        // An empty answer is not a failure: the request resolves with the JSON text null, finish
        // is not called and no path is granted.
        if (!*answer) return request.reply.resolve("null");
        auto path = dialog_answer_path(**answer);
        if (!path) return request.reply.reject(std::move(path.error()));
        // The callback runs only once the answer has become a path, so a grant is never made for a
        // location that could not be converted.
        auto reply = finish(std::move(*path));
        if (!reply) return request.reply.reject(std::move(reply.error()));
        request.reply.resolve(std::move(*reply));
      },
      /*keep_awake=*/false);
}

std::string path_reply(std::string_view path) {
  std::string out;
  // JSON text has to be UTF-8 while a file path can hold other bytes on some platforms, so the
  // path goes through lossy_utf8 before it is quoted.
  json::JsonWriter(out).string(core::lossy_utf8(path));
  return out;
}

}  // namespace

std::expected<std::vector<shell::DialogFilter>, std::string> read_dialog_filters(const Args& args,
                                                                                 std::string_view key) {
  // Three cases follow: a read error is passed on, an absent value gives an empty list, and
  // anything else must parse as a sequence of filters.
  auto value = args.optional_value(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::vector<shell::DialogFilter>{};
  auto filters = json::read_sequence<shell::DialogFilter>(**value, read_filter);
  // The JSON error knows nothing of the command, so args.invalid wraps it to tell the page which
  // argument was wrong.
  if (!filters) return std::unexpected(args.invalid(key, json::to_string(filters.error())));
  return std::move(*filters);
}

std::expected<PickSaveFileArgs, std::string> read_pick_save_file_args(const Args& args) {
  PickSaveFileArgs out;
  if (auto e = read_into(args.optional_text("title"), out.title)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("defaultPath"), out.default_path)) return std::unexpected(std::move(*e));
  if (auto e = read_into(read_dialog_filters(args, "filters"), out.filters)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("extension"), out.extension)) return std::unexpected(std::move(*e));
  auto remember = args.optional_bool("remember");
  if (!remember) return std::unexpected(std::move(remember.error()));
  // The outer layer was tested above, so this only replaces an absent flag with false: a saved
  // path is remembered only when the page asks for it.
  out.remember = remember->value_or(false);
  return out;
}

std::expected<PickOpenFileArgs, std::string> read_pick_open_file_args(const Args& args) {
  PickOpenFileArgs out;
  if (auto e = read_into(args.optional_text("title"), out.title)) return std::unexpected(std::move(*e));
  if (auto e = read_into(read_dialog_filters(args, "filters"), out.filters)) return std::unexpected(std::move(*e));
  return out;
}

shell::FileDialogRequest save_dialog_request(const PickSaveFileArgs& args) {
  shell::FileDialogRequest panel{.kind = shell::FileDialogKind::Save, .title = args.title, .filters = args.filters};
  // An empty default path counts as none, which leaves the panel's folder and file name at their
  // defaults.
  if (args.default_path && !args.default_path->empty()) {
    auto split = shell::split_default_path(*args.default_path);
    panel.folder = std::move(split.folder);
    panel.file_name = std::move(split.file_name);
  }
  return panel;
}

shell::FileDialogRequest open_dialog_request(const PickOpenFileArgs& args) {
  return {.kind = shell::FileDialogKind::Open, .title = args.title, .filters = args.filters};
}

std::expected<std::string, CommandError> dialog_answer_path(std::string_view answer) {
  auto path = shell::file_url_to_path(answer);
  if (!path) return std::unexpected(document::bad_request("not a file path: URL is not a valid path"));
  return std::move(*path);
}

void pick_save_file_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<PickSaveFileArgs>(request, read_pick_save_file_args);
  if (!args) return;
  std::shared_ptr<PathAccess> paths = app->paths;
  // The request builder takes args by const reference and copies from it, so the callback's
  // captures in the same call can read args whichever is evaluated first.
  run_dialog(app, request, save_dialog_request(*args),
             [paths, extension = args->extension, remember = args->remember](
                 std::string path) -> std::expected<std::string, CommandError> {
               // The extension must be settled before the grant. Granting first would cover the
               // name as typed in the panel, while the page is told, and later writes to, the
               // completed name.
               if (extension && !extension->empty()) path = shell::ensure_extension(std::move(path), *extension);
               if (paths) paths->grant_path(path, remember);
               return path_reply(path);
             });
}

void pick_open_file_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<PickOpenFileArgs>(request, read_pick_open_file_args);
  if (!args) return;
  std::shared_ptr<PathAccess> paths = app->paths;
  // No extension is added here, since the picked name must keep pointing at the file the user
  // chose.
  run_dialog(app, request, open_dialog_request(*args), [paths](std::string path) -> std::expected<std::string, CommandError> {
    if (paths) paths->grant_path(path, true);
    return path_reply(path);
  });
}

}  // namespace lv::desktop_plugin
