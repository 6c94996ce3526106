/*
 * Turns page requests into analysis jobs in two stages: a reader converts the raw arguments, then
 * the command hands answer_job a closure that runs the core and returns its result as text. Reader
 * errors are plain strings, while errors from inside the job are CommandError values. The closures
 * hold the shared document state and own their arguments, so they depend on neither the request
 * nor locals of the command.
 */
#include "bindings/desktop-plugin/design_commands.hpp"

#include <utility>

#include "bindings/desktop-plugin/analysis_requests.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "core/check/check_report.hpp"
#include "core/check/run/design_check.hpp"
#include "core/part/recognize/recognition_json.hpp"
#include "core/part/recognize/recognize_features.hpp"

namespace lv::desktop_plugin {

using document::CommandError;
using document::LumovessaState;

std::expected<json::JsonValue, std::string> read_check_design_args(const Args& args) {
  json::JsonObject request;
  auto model_id = args.text("modelId");
  if (!model_id) return std::unexpected(std::move(model_id.error()));
  request.insert("modelId", std::move(*model_id));
  // Values under these keys are copied without a look at their type. An absent one is stored as
  // JSON null, so the request object always has the same members.
  for (std::string_view key : {"process", "params", "buildDirection", "heatmap"}) {
    auto value = args.optional_value(key);
    if (!value) return std::unexpected(std::move(value.error()));
    request.insert(std::string(key), value->value_or(json::JsonValue()));
  }
  auto body_id = args.optional_text("bodyId");
  if (!body_id) return std::unexpected(std::move(body_id.error()));
  // The outer layer is the expected, already tested above, and the inner one the optional; hence
  // the double dereference to reach the string.
  request.insert("bodyId", *body_id ? json::JsonValue(std::move(**body_id)) : json::JsonValue());
  return json::JsonValue(std::move(request));
}

std::expected<RecognizeFeaturesArgs, std::string> read_recognize_features_args(const Args& args) {
  RecognizeFeaturesArgs out;
  // read_into hands back an error text only on failure; otherwise the value has been put into the
  // field and reading goes on.
  if (auto e = read_into(args.text("modelId"), out.model_id)) return std::unexpected(std::move(*e));
  if (auto e = read_into(args.optional_text("bodyId"), out.body_id)) return std::unexpected(std::move(*e));
  return out;
}

void check_design_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<json::JsonValue>(request, read_check_design_args);
  if (!args) return;
  // A request the reader refuses is answered here, before any job.
  auto check = decode_check_args(*args);
  if (!check) return request.reply.reject(std::move(check.error()));
  // Copying the shared pointer into the closure keeps the state alive until the job is done with
  // it.
  std::shared_ptr<LumovessaState> state = app->state;
  answer_job(app, request, [state, check = std::move(*check)]() -> std::expected<std::string, CommandError> {
    // The decoded arguments are passed whole as well as for their model id, since they carry the
    // settings of the check too.
    auto report = check::run_design_check(*state, check.model_id, check);
    if (!report) return std::unexpected(std::move(report.error()));
    return check::write_check_report(*report);
  });
}

void recognize_features_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto args = read_request_args<RecognizeFeaturesArgs>(request, read_recognize_features_args);
  if (!args) return;
  std::shared_ptr<LumovessaState> state = app->state;
  // The arguments are moved into the closure because this function may return before the job has
  // used them.
  answer_job(app, request, [state, args = std::move(*args)]() -> std::expected<std::string, CommandError> {
    auto found = part::recognize::recognize_features_in_analysis(*state, args.model_id, args.body_id);
    if (!found) return std::unexpected(std::move(found.error()));
    return part::recognize::recognition_text(*found);
  });
}

}  // namespace lv::desktop_plugin
