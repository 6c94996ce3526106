/*
 * Answers questions about the running application and its open models, opens and closes files, and
 * follows changes that outlast a call. Each handler sends at most one control request, turns a
 * failure into a tool error, and leaves the wording of a success to a text function. Those
 * functions, and the ones that build the larger parameter objects, work on plain values without
 * the context or the connection. An open that takes too long hands out an operation id, which
 * operation_status then takes up. status_tools() joins the handlers to their names, descriptions
 * and argument schemas.
 */
#include "ai/mcp-server/src/server/status_tools.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/server/path_argument.hpp"
#include "ai/mcp-server/src/server/server_info.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;
using format::text_member;

constexpr std::string_view kBusyNote =
    "These changes are still running; they commit or fail on their own. Do not resend them: operation_status waits "
    "for one and reports the outcome.";
constexpr std::string_view kNotReadyNote =
    "The Lumovessa window is not ready yet; UI tools (open_step_file, render_views, set_view, ...) fail with "
    "ui_unavailable until it is. Wait a few seconds.";
constexpr std::string_view kRestartedNote =
    "Lumovessa restarted since this session last reached it. Model ids from before the restart name no model now "
    "(ids are never reused): use the ids listed here. Unsaved work of the earlier run, if any, is under recovery.";
constexpr std::string_view kNoModelsNote =
    "No models are open. Use open_step_file with an absolute path to a .step/.stp/.lvcad file, or new_part to start a "
    "new parametric part.";

// The digest of one model with no bodies, as status and list answers show it.
JsonArray model_list(const JsonValue* models) {
  // A missing list or one of the wrong type counts as empty, so the answers show a count of 0
  // rather than failing.
  if (models == nullptr || !models->is_array()) return {};
  return format::summarize_model_list(*models->as_array());
}

asio::awaitable<ToolOutcome> lumovessa_status(std::shared_ptr<const ServerContext> context) {
  auto reply = co_await control::control_call(*context->client, "status", JsonValue(JsonObject{}));
  if (!reply) co_return tool_error(reply.error());
  // The restart is asked for only once a reply has arrived; after a failed call the handler has
  // already returned and taken_restart() is not reached.
  co_return ToolResult::text(status_answer_text(*reply, context->client->taken_restart()));
}

asio::awaitable<ToolOutcome> operation_status(std::shared_ptr<const ServerContext> context, OperationStatusArgs args) {
  auto reply = co_await control::control_call(*context->client, "operation_status",
                                              JsonValue(operation_status_params(args)));
  if (!reply) co_return tool_error(reply.error());
  // An absent cancel is read as false here and in operation_status_params, so the text mentions a
  // cancel exactly when the request carried one.
  co_return ToolResult::text(operation_status_text(*reply, args.cancel.value_or(false)));
}

asio::awaitable<ToolOutcome> open_step_file(std::shared_ptr<const ServerContext> context, OpenStepFileArgs args) {
  // Resolved before anything is sent, so a path that cannot be used gives its error without a
  // request to the application.
  auto path = resolve_file_argument(args.path);
  if (!path) co_return tool_error(path.error());
  auto reply = co_await control::control_call(*context->client, "open_file",
                                              JsonValue(open_file_params(std::move(*path), args.request_id)));
  if (!reply) {
    const control::ControlCallError& e = reply.error();
    // An open that outlasts the call is not a failure: it goes on in the application. It is
    // therefore answered as a normal result that says how to follow it, where an error could lead
    // the client to open the file again. Every other error, including other remote codes, stays an
    // error.
    if (e.kind == control::ControlErrorKind::Remote && e.remote.code == "still_running") {
      co_return ToolResult::text(still_opening_text(e.remote.message));
    }
    co_return tool_error(e);
  }
  co_return ToolResult::text(opened_text(*reply));
}

asio::awaitable<ToolOutcome> list_models(std::shared_ptr<const ServerContext> context) {
  auto reply = co_await control::control_call(*context->client, "list_models", JsonValue(JsonObject{}));
  if (!reply) co_return tool_error(reply.error());
  co_return ToolResult::text(list_models_text(*reply));
}

JsonObject model_id_params(const ModelIdArgs& args) {
  JsonObject params;
  params.insert("modelId", args.model_id);
  return params;
}

asio::awaitable<ToolOutcome> get_model_info(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  auto reply = co_await control::control_call(*context->client, "get_model", JsonValue(model_id_params(args)));
  if (!reply) co_return tool_error(reply.error());
  co_return ToolResult::text(model_info_text(*reply));
}

asio::awaitable<ToolOutcome> close_model(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  auto reply = co_await control::control_call(*context->client, "close_model", JsonValue(model_id_params(args)));
  if (!reply) co_return tool_error(reply.error());
  // The id comes from the arguments, so the text does not depend on what the reply holds.
  co_return ToolResult::text(closed_text(args.model_id));
}

}  // namespace

// Having a reply at all is what makes "running" true; an unreachable application has already ended
// in a tool error. The version, kernel and uiReady members are written even when the reply lacks
// them, so that the answer keeps its shape, while busy, note, restarted and recovery appear only
// when there is something to tell.
std::string status_answer_text(const JsonValue& reply, const std::optional<control::DesktopRestart>& restart) {
  JsonObject answer;
  answer.insert("running", true);
  const JsonValue* app_version = reply.find("appVersion");
  answer.insert("appVersion", app_version ? *app_version : JsonValue());
  const JsonValue* kernel = reply.find("kernel");
  answer.insert("kernel", kernel ? *kernel : JsonValue());
  const JsonValue* ui = reply.find("uiReady");
  // Three states: true, false, and null for a member that is missing or not a boolean. Only an
  // explicit false adds the "not ready" note further down; an unknown state does not.
  const bool* ui_ready = ui ? ui->as_bool() : nullptr;
  answer.insert("uiReady", ui_ready ? JsonValue(*ui_ready) : JsonValue());
  answer.insert("mcpServerVersion", std::string(kServerVersion));
  JsonArray models = model_list(reply.find("models"));
  // The count has to be taken before the next line moves the list away.
  answer.insert("openModelCount", models.size());
  answer.insert("models", std::move(models));
  if (const JsonValue* busy = reply.find("busy"); busy && busy->is_array() && !busy->as_array()->empty()) {
    answer.insert("busy", *busy);
    answer.insert("busyNote", std::string(kBusyNote));
  }
  if (ui_ready && !*ui_ready) answer.insert("note", std::string(kNotReadyNote));
  if (restart) {
    JsonObject restarted;
    restarted.insert("note", std::string(kRestartedNote));
    if (restart->previous_pid) restarted.insert("previousPid", *restart->previous_pid);
    if (restart->pid) restarted.insert("pid", *restart->pid);
    answer.insert("restarted", std::move(restarted));
  }
  // Unsaved work that earlier runs left, which the user can recover.
  const JsonValue* recovery = reply.find("recovery");
  const JsonValue* earlier = recovery ? recovery->find("earlierRuns") : nullptr;
  // A non-null list also proves that recovery is not null, which the lookup of the note below
  // relies on. Only the list and its note are passed on, with "earlierRunsNote" shortened to
  // "note"; other members of recovery are left out.
  if (earlier != nullptr && earlier->is_array() && !earlier->as_array()->empty()) {
    JsonObject kept;
    kept.insert("earlierRuns", *earlier);
    if (const JsonValue* note = recovery->find("earlierRunsNote")) kept.insert("note", *note);
    answer.insert("recovery", std::move(kept));
  }
  return format::sorted_json_text(JsonValue(std::move(answer)));
}

// The operation id wins when both ids are given, and an empty text counts as not given. With
// operation_id "" and request_id "r1", only requestId is sent. With neither, no id is sent, which
// the tool description offers as the way to list running and recent operations.
JsonObject operation_status_params(const OperationStatusArgs& args) {
  JsonObject params;
  if (args.operation_id && !args.operation_id->empty()) {
    params.insert("operationId", *args.operation_id);
  } else if (args.request_id && !args.request_id->empty()) {
    params.insert("requestId", *args.request_id);
  }
  // Wait times are held to the allowed range instead of being refused: -5 becomes 0, and a value
  // above the maximum becomes the maximum. A wait of 0 is the same as none and is left out.
  const double wait = std::clamp(args.wait_seconds.value_or(0.0), 0.0, kMaxOperationWaitSeconds);
  if (wait > 0.0) params.insert("wait", json::plain_number(wait));
  if (args.cancel.value_or(false)) params.insert("cancel", true);
  return params;
}

// Puts a sentence on what to do next before the JSON, so that the client does not have to work it
// out from the state. A reply without a status, or with one not handled here, gives the JSON
// alone, so a new state still gets through.
std::string operation_status_text(const JsonValue& reply, bool cancel) {
  const std::string* status = text_member(reply, "status");
  const std::string* tool = text_member(reply, "tool");
  // "open_file" is the request that the open_step_file handler sends. Opening a file and changing
  // a model share the same states but need different advice.
  const bool open = tool != nullptr && *tool == "open_file";
  const std::string json_text = format::sorted_json_text(reply);
  if (status == nullptr) return json_text;
  if (*status == "running") {
    return fmt::format("Still running{}. Call operation_status again (wait_seconds up to 120); do not resend the "
                       "change.\n{}",
                       cancel ? " (cancel requested: it stops before committing if it has not committed yet)" : "",
                       json_text);
  }
  // Has to come before the general committed case, which would report a revision instead of the
  // new model id. If the reply has no "model", the reply itself is shown and searched for
  // "modelId"; failing that, the sentence says "?".
  if (*status == "committed" && open) {
    const JsonValue* model = reply.find("model");
    const JsonValue digest = model ? format::summarize_model(*model, format::kModelBodyLimit) : reply;
    const std::string* id = text_member(digest, "modelId");
    return fmt::format("Opened: the file is now model {} in the user's Lumovessa window. Call render_views to look "
                       "at it.\n{}",
                       id ? std::string_view(*id) : std::string_view("?"), format::sorted_json_text(digest));
  }
  if (*status == "committed") {
    const JsonValue* revision = reply.find("revision");
    // The revision is written as compact JSON, so it need not be a text: 7 gives "Committed
    // (revision 7)".
    return fmt::format("Committed (revision {}). Read the model (get_part / get_assembly / get_drawing) for the "
                       "result.\n{}",
                       revision ? json::to_compact_text(*revision) : std::string("?"), json_text);
  }
  if (*status == "cancelled") {
    return fmt::format("{}\n{}",
                       open ? "The open was cancelled; no model was opened (open_step_file starts it again)."
                            : "Cancelled before it committed; nothing was changed.",
                       json_text);
  }
  if (*status == "no_change") {
    return fmt::format("Finished without changing the model (dry run or nothing to do).\n{}", json_text);
  }
  if (*status == "failed") {
    return fmt::format("Failed; nothing was changed. Fix the cause and send the change again.\n{}", json_text);
  }
  return json_text;
}

JsonObject open_file_params(std::string path, const std::optional<std::string>& request_id) {
  JsonObject params;
  params.insert("path", std::move(path));
  // An empty request id is left out, the same as none, as operation_status_params does.
  if (request_id && !request_id->empty()) params.insert("requestId", *request_id);
  return params;
}

// Shortens the reply to a digest first and reads name, id and kind from that, so the sentence and
// the JSON below it agree. A missing name is shown as "model" and a missing id as "?".
std::string opened_text(const JsonValue& reply) {
  const JsonValue digest = format::summarize_model(reply, format::kModelBodyLimit);
  const std::string* name = text_member(digest, "name");
  const std::string* id = text_member(digest, "modelId");
  const std::string* kind = text_member(digest, "kind");
  // The advice for kinds without a branch of their own, such as assemblies and drawings, and for a
  // digest without a kind.
  std::string_view next = "Call render_views to look at it.";
  if (kind != nullptr && *kind == "part") {
    next = "It is an editable parametric part: call get_part for its parameters and features, and render_views to "
           "look at it.";
  } else if (kind != nullptr && *kind == "imported") {
    next = "Call render_views to look at it. To change its geometry, call convert_to_part (then recognize_features "
           "and apply_operations on the new part).";
  }
  return fmt::format("Opened \"{}\" as model {}; it is now shown in the user's Lumovessa window. {}\n{}",
                     name ? std::string_view(*name) : std::string_view("model"),
                     id ? std::string_view(*id) : std::string_view("?"), next, format::sorted_json_text(digest));
}

// Takes the id out of the message text of a still_running error: the letters, digits, "-" and "_"
// that follow the first "operation ". From "operation ab-12, stage 2" the loop stops at the comma
// with n = 5 and gives "ab-12". Without the marker, or with no such character right after it, the
// result is "?". A change of wording in that message would therefore lose the id.
std::string open_operation_id(std::string_view message) {
  constexpr std::string_view kMarker = "operation ";
  const std::size_t at = message.find(kMarker);
  if (at == std::string_view::npos) return "?";
  const std::string_view rest = message.substr(at + kMarker.size());
  std::size_t n = 0;
  while (n < rest.size()) {
    const char c = rest[n];
    // Written as ASCII ranges, so the result does not depend on the locale.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!keep) break;
    ++n;
  }
  return n == 0 ? std::string("?") : std::string(rest.substr(0, n));
}

// The message is passed on whole next to the id taken from it, so the client can still read the id
// there when the search gave "?". The id appears a second time inside the call to make, ready to
// copy.
std::string still_opening_text(std::string_view message) {
  const std::string id = open_operation_id(message);
  return fmt::format(
      "The file is still opening in Lumovessa (a large part replays every feature and can take many minutes); it is "
      "NOT cancelled and nothing needs to be resent. Operation id: {}. {}\nCall operation_status with operation_id "
      "\"{}\" and wait_seconds (up to 120) and repeat until it says Opened (it then reports the model id); pass "
      "cancel: true to stop it. lumovessa_status lists it under busy with the current stage.",
      id, message, id);
}

std::string model_info_text(const JsonValue& reply) {
  JsonValue digest = format::summarize_model(reply, format::kModelBodyLimit);
  // Taken from the full reply and added after summarising, so a change still running shows beside
  // the model's figures. The object check guards the as_object() call below, which gives null for
  // other values.
  if (const JsonValue* busy = reply.find("busy"); busy != nullptr && digest.is_object()) {
    digest.as_object()->insert("busy", *busy);
  }
  return format::sorted_json_text(digest);
}

std::string list_models_text(const JsonValue& result) {
  // Accepts the list itself or an object that holds it under "models"; anything else ends as an
  // empty list with the note on how to open or start a model.
  const JsonValue* list = result.is_array() ? &result : result.find("models");
  JsonArray models = model_list(list);
  JsonObject reply;
  if (models.empty()) reply.insert("note", std::string(kNoModelsNote));
  reply.insert("count", models.size());
  reply.insert("models", std::move(models));
  return format::reply_json_text(JsonValue(std::move(reply)));
}

std::string closed_text(std::string_view model_id) {
  return fmt::format("Closed model {} and removed it from the Lumovessa window.", model_id);
}

// Each entry ties a tool to its handler. Tools without arguments pair the shared empty schema with
// plain_route; the others name one argument type twice, in input_schema and in route, and both
// must be the same, or the schema shown to the client would not describe what the handler takes.
// The names are also written in the instructions and in the texts above.
ToolRegistry status_tools() {
  ToolRegistry r;
  r.add({"lumovessa_status",
         "Whether Lumovessa is running and reachable: app version, kernel, whether the window is ready, the open "
         "models (modelId, name, kind, revision, bbox, volume), changes still running (busy), and after a restart a "
         "notice and the unsaved work that can be recovered. Call it first, and after a connection problem or a "
         "time-out.",
         args::no_argument_schema(), tool_annotations("Lumovessa status", true, std::nullopt, std::nullopt)},
        plain_route(lumovessa_status));
  // The limit of 120 is plain text here and in two answers above, while kMaxOperationWaitSeconds
  // does the limiting, so these have to be changed together.
  r.add({"operation_status",
         "Follow a change that answered still_running or timed out, instead of sending it again: give operation_id "
         "(or the request_id you sent) and wait_seconds (up to 120). States: running, committed (with the revision), "
         "no_change, failed, cancelled; cancel: true stops it before it commits. Without ids: the running and recent "
         "operations.",
         args::input_schema<OperationStatusArgs>(), tool_annotations("Operation status", false, false, true)},
        route<OperationStatusArgs>(operation_status));
  r.add({"open_step_file",
         "Open a file in the user's window: STEP (.step, .stp; kind \"imported\": view, measure, export; "
         "convert_to_part makes it editable), .lvcad (kind \"part\"), .lvasm (\"assembly\") or .lvdrw (\"drawing\"). "
         "Returns its summary (modelId, bodies, bbox, volumes, warnings, notices). A large file answers \"still "
         "opening\" with an operation id after about 50 s: do not open it again, follow it with operation_status. "
         "DXF files: import_dxf. Then render_views.",
         args::input_schema<OpenStepFileArgs>(), tool_annotations("Open STEP file", false, false, false)},
        route<OpenStepFileArgs>(open_step_file));
  r.add({"list_models",
         "The open models, each with modelId, name, kind, revision, source file, body count, bbox, volume and "
         "warnings.",
         args::no_argument_schema(), tool_annotations("List open models", true, std::nullopt, std::nullopt)},
        plain_route(list_models));
  r.add({"get_model_info",
         "The full summary of one open model: kind, every body (id, name, face/edge/triangle counts, volume mm³, "
         "exact, bbox {min, max, size}), totals, warnings and notices. Use it, not images, for sizes, volumes and "
         "counts; get_part for a part's parameters and features.",
         args::input_schema<ModelIdArgs>(), tool_annotations("Get model info", true, std::nullopt, std::nullopt)},
        route<ModelIdArgs>(get_model_info));
  // Unlike the other tools here, this one can lose the user's work, so its description asks for
  // the user's wish first and points to save_part.
  r.add({"close_model",
         "Close a model in the user's window. Its file stays as it is; unsaved changes are lost (save_part first). "
         "Only when the user asks.",
         args::input_schema<ModelIdArgs>(), tool_annotations("Close model", false, true, false)},
        route<ModelIdArgs>(close_model));
  return r;
}

}  // namespace lv::mcp
