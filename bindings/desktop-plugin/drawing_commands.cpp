/*
 * Serves the page's drawing requests by turning each one's arguments into a plain struct or
 * string, then running a core call off the calling path with a closure that owns all it needs. The
 * readers stop at the first argument that cannot be read. Creating, reading, undo and redo share
 * answer_drawing_state, since they all end in a DrawingState. Editing has its own completion
 * because its result says whether anything was committed, and export goes through answer_job
 * because it yields finished JSON text. Handlers return as soon as the jobs are queued, so nothing
 * in a closure may refer to a handler's locals.
 */
#include "bindings/desktop-plugin/drawing_commands.hpp"

#include <fmt/format.h>

#include <utility>

#include "bindings/desktop-plugin/model_changed.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "core/document/drawings/drawing_export.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_transaction.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/sheet/drawing_state.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {
namespace {

using document::CommandError;
using document::LumovessaState;
namespace sheet = drawing::sheet;

// Has the shape of an argument reader so that get, undo and redo, which need only the id, can go
// through read_request_args like the commands with larger argument structs.
std::expected<std::string, std::string> model_id_of(const Args& args) { return args.text("modelId"); }

// Runs a core operation giving a drawing state; a success is announced for
// the drawing `announce` names (none: no event) before the reply.
template <class Core>
void answer_drawing_state(const std::shared_ptr<App>& app, const CommandRequest& request, bool announce,
                          Core core) {
  app->runtime->run_blocking<sheet::DrawingState>(
      std::move(core), [app, request, announce](std::expected<sheet::DrawingState, CommandError> state) {
        // Leaving here on an error keeps a failed operation from being announced as a change.
        if (!state) return request.reply.reject(std::move(state.error()));
        // The id comes from the resulting state, not from the request: a new drawing's request
        // carries no model id, so only the core's answer can supply it.
        if (announce) emit_drawing_changed(*app, state->model_id);
        request.reply.resolve(sheet::drawing_change_value(*state));
      });
}

// Undo and redo differ only in the core call chosen inside the job. Both pass announce as true, so
// a successful answer in either direction emits the event.
void drawing_history_command(const std::shared_ptr<App>& app, CommandRequest& request, bool undo) {
  auto model_id = read_request_args<std::string>(request, model_id_of);
  if (!model_id) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // The closure holds its own reference to the state and its own id string, because it can run
  // after this function has returned and its locals are gone.
  answer_drawing_state(app, request, true, [state, model_id = std::move(*model_id), undo] {
    return undo ? document::drawing_undo(*state, model_id) : document::drawing_redo(*state, model_id);
  });
}

}  // namespace

// read_into gives back an error or nothing, and stores the value in its second argument on
// success. The order of the lines therefore decides which error is reported: if both "source" and
// "views" are unreadable, the caller hears about "source".
std::expected<document::NewDrawingRequest, std::string> read_new_drawing_args(const Args& args) {
  document::NewDrawingRequest out;
  if (auto e = read_into(args.text("source"), out.source)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("name"), out.name)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_value("sheet"), out.sheet)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_value("views"), out.views)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_value("titleBlock"), out.title_block)) return std::unexpected(std::move(*e));
  // Read into a temporary optional first, because the request's own flag gets a definite value
  // below, unlike bom_table and balloons, which receive the optional as read.
  std::optional<bool> auto_dimension;
  if (auto e = read_into(args.optional_bool("autoDimension"), auto_dimension)) return std::unexpected(std::move(*e));
  // Deliberately a plain flag here: the page asks for dimensions itself.
  out.auto_dimension = auto_dimension.value_or(false);
  if (auto e = read_into(args.optional_bool("bomTable"), out.bom_table)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_bool("balloons"), out.balloons)) return std::unexpected(std::move(*e));
  return out;
}

std::expected<DrawingOpsArgs, std::string> read_drawing_ops_args(const Args& args) {
  DrawingOpsArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  // Only the outer array is read here. The elements stay raw JSON values and are passed on
  // unexamined to apply_drawing_transaction.
  if (auto e = read_into(args.array("ops"), out.ops)) return std::unexpected(std::move(*e));
  std::optional<bool> dry_run;
  if (auto e = read_into(args.optional_bool("dryRun"), dry_run)) return std::unexpected(std::move(*e));
  out.dry_run = dry_run.value_or(false);
  return out;
}

// The format is kept as text and not checked here, so an unknown word such as "png" passes the
// reader and is refused later by export_drawing_command. A missing path passes too, since it is
// optional.
std::expected<ExportDrawingArgs, std::string> read_export_drawing_args(const Args& args) {
  ExportDrawingArgs out;
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("path"), out.path)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.text("format"), out.format)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("sheet"), out.sheet)) return std::unexpected(std::move(*e));
  return out;
}

CommandError unknown_drawing_format_error(std::string_view text) {
  // The raw literal ends at the first closing parenthesis directly followed by a double quote, so
  // the message's own closing parenthesis must stay ahead of that pair when the wording is edited.
  return document::bad_request(fmt::format(R"(unknown drawing format '{}' (use "pdf", "dxf" or "svg"))", text));
}

void new_drawing_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<document::NewDrawingRequest>(request, read_new_drawing_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  answer_drawing_state(app, request, true,
                       [state, args = std::move(*args)] { return document::new_drawing_document(*state, args); });
}

void get_drawing_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto model_id = read_request_args<std::string>(request, model_id_of);
  if (!model_id) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // Passing false for announce keeps a plain read from emitting a change event.
  answer_drawing_state(app, request, false, [state, model_id = std::move(*model_id)] {
    return document::get_drawing_state(*state, model_id);
  });
}

void apply_drawing_operations_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<DrawingOpsArgs>(request, read_drawing_ops_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // Both closures need the arguments: the job uses all three fields and the completion needs the
  // model id for the event. Sharing one object avoids copying the operations, and neither closure
  // modifies it.
  auto shared = std::make_shared<DrawingOpsArgs>(std::move(*args));
  app->runtime->run_blocking<sheet::DrawingOpResult>(
      [state, shared] { return document::apply_drawing_transaction(*state, shared->model_id, shared->ops, shared->dry_run); },
      [app, request, shared](std::expected<sheet::DrawingOpResult, CommandError> result) {
        if (!result) return request.reply.reject(std::move(result.error()));
        // Only a committed transaction changed the drawing.
        if (result->committed) emit_drawing_changed(*app, shared->model_id);
        // A result that was not committed still resolves normally, without an event, so the caller
        // learns of it from the reply's value.
        request.reply.resolve(sheet::drawing_op_result_value(*result));
      });
}

void drawing_undo_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  drawing_history_command(app, request, true);
}

void drawing_redo_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  drawing_history_command(app, request, false);
}

void export_drawing_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<ExportDrawingArgs>(request, read_export_drawing_args);
  if (!args) return;
  // The grant first, on the file the export writes (the format's extension
  // added); with a format it does not know, on the path as given, so that a
  // refused path is still the error reported. Then the format, then the
  // core, which refuses a missing path.
  const auto format = drawing::drawing_export_format(args->format);
  // An absent or empty path names no file to check, so it skips this step and is handed on to the
  // core as it is.
  if (args->path && !args->path->empty()) {
    auto granted = format ? check_write_access(*app->paths, app->state->registry, *args->path,
                                               document::drawing_export_extension(*format))
                          : check_path_access(*app->paths, app->state->registry, *args->path);
    if (!granted) return request.reply.reject(std::move(granted.error()));
  }
  // This test must come before the job is built, because the capture below dereferences format.
  // With the format "png", a refused path has already been reported above, while a granted one
  // ends here with the format error.
  if (!format) return request.reply.reject(unknown_drawing_format_error(args->format));
  std::shared_ptr<LumovessaState> state = app->state;
  // The return type is spelled out because the body returns both an unexpected error and a plain
  // string, from which no single type could be deduced.
  answer_job(app, request, [state, args = std::move(*args), format = *format]() -> std::expected<std::string, CommandError> {
    // The views point into the strings of the closure's own args, which live as long as the job
    // runs. Views made in the handler before the move could be left dangling.
    const std::optional<std::string_view> path = args.path ? std::optional<std::string_view>(*args.path) : std::nullopt;
    const std::optional<std::string_view> sheet_id =
        args.sheet ? std::optional<std::string_view>(*args.sheet) : std::nullopt;
    auto exported = document::export_drawing_sheets(*state, args.model_id, path, format, sheet_id);
    if (!exported) return std::unexpected(std::move(exported.error()));
    std::string out;
    // The writer appends to out by reference, so the string may be returned only after
    // write_export_result has finished.
    json::JsonWriter w(out);
    document::write_export_result(w, *exported);
    return out;
  });
}

}  // namespace lv::desktop_plugin
