/*
 * Handles drawing calls in two steps: read_drawing_call checks the parameters without touching the
 * document state, and run_drawing_call later carries out the prepared DrawingCall on that state.
 * Both choose by method name, so a new method needs a branch in the second and, if it has
 * parameters beyond modelId, in the first too. Each run yields a value and, where a drawing
 * changed, its id in changed_model. The design check uses the same output form but takes a request
 * that is already decoded.
 */
#include "bindings/desktop-plugin/control/drawing_methods.hpp"

#include <utility>

#include "bindings/desktop-plugin/control/control_results.hpp"
#include "bindings/desktop-plugin/control/ui_param_checks.hpp"
#include "core/check/check_report.hpp"
#include "core/check/run/design_check.hpp"
#include "core/document/drawings/drawing_export.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_transaction.hpp"
#include "core/drawing/sheet/drawing_state.hpp"

namespace lv::desktop_plugin::control {
namespace {

// Tells two failures apart: a parameter that optional_string_param refuses keeps that function's
// error, while an absent one gets the text in `missing`, so each caller can say what it expected.
std::expected<std::string, ControlError> required_text(const json::JsonValue& params, std::string_view key,
                                                         std::string_view missing) {
  auto text = optional_string_param(params, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected(bad_request_error(std::string(missing)));
  return std::move(**text);
}

// Fills `out` as it goes, so after an error it may be half written; read_drawing_call then drops
// the whole call.
std::expected<void, ControlError> read_new_drawing(const json::JsonValue& params, document::NewDrawingRequest& out) {
  auto source = required_text(
      params, "source",
      "missing string parameter 'source' (a part, assembly or STEP modelId, or an absolute .lvcad / .lvasm / .step "
      "path)");
  if (!source) return std::unexpected(std::move(source.error()));
  // A source with no slash of either kind passes as a model id, and one with a slash must start
  // with '/'. So "m1" and "/a/b.step" pass, "parts/b.step" and "C:\b.step" are refused, and a bare
  // "b.step" goes on as if it were an id.
  if (source->find_first_of("/\\") != std::string::npos && !source->starts_with('/')) {
    return std::unexpected(bad_request_error("source paths must be absolute"));
  }
  out.source = std::move(*source);
  auto name = optional_string_param(params, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  out.name = std::move(*name);
  // These three are copied as they are, of any JSON type; nothing about their content is checked
  // at this point.
  for (auto [key, field] : {std::pair{"sheet", &out.sheet}, std::pair{"views", &out.views},
                            std::pair{"titleBlock", &out.title_block}}) {
    if (const json::JsonValue* value = param(params, key)) *field = *value;
  }
  auto auto_dimension = optional_bool_param(params, "autoDimension", false);
  if (!auto_dimension) return std::unexpected(std::move(auto_dimension.error()));
  out.auto_dimension = *auto_dimension;
  // Unlike autoDimension, which falls back to false, bomTable and balloons are given no default
  // here.
  auto bom = optional_flag_param(params, "bomTable");
  if (!bom) return std::unexpected(std::move(bom.error()));
  out.bom_table = *bom;
  auto balloons = optional_flag_param(params, "balloons");
  if (!balloons) return std::unexpected(std::move(balloons.error()));
  out.balloons = *balloons;
  return {};
}

json::JsonValue state_value(const drawing::sheet::DrawingState& state) {
  return value_of_text(drawing::sheet::drawing_change_value(state));
}

}  // namespace

std::expected<DrawingCall, ControlError> read_drawing_call(std::string_view method, const json::JsonValue& params) {
  DrawingCall call;
  call.method = std::string(method);
  // Returns before modelId is asked for, since the drawing does not exist yet.
  if (method == "new_drawing") {
    if (auto read = read_new_drawing(params, call.new_drawing); !read) return std::unexpected(std::move(read.error()));
    return call;
  }
  auto model_id = required_text(params, "modelId", "missing string parameter 'modelId'");
  if (!model_id) return std::unexpected(std::move(model_id.error()));
  call.model_id = std::move(*model_id);
  if (method == "export_drawing") {
    auto path = required_text(params, "path", "missing string parameter 'path'");
    if (!path) return std::unexpected(std::move(path.error()));
    if (!path->starts_with('/')) return std::unexpected(bad_request_error("path must be absolute"));
    call.path = std::move(*path);
    auto format = export_drawing_format_param(params);
    if (!format) return std::unexpected(std::move(format.error()));
    call.format = *format;
    auto sheet = optional_string_param(params, "sheet");
    if (!sheet) return std::unexpected(std::move(sheet.error()));
    call.sheet = std::move(*sheet);
  } else if (method == "apply_drawing_operations") {
    const json::JsonValue* ops = param(params, "ops");
    if (ops == nullptr || !ops->is_array()) return std::unexpected(bad_request_error("missing array parameter 'ops'"));
    // Only the array itself is checked; its elements go unread to the transaction, and an empty
    // array passes.
    call.ops = *ops->as_array();
    // Only a true dry run is one; any other value counts as false.
    const json::JsonValue* dry_run = param(params, "dryRun");
    // The string "true" or the number 1 therefore runs as a real transaction.
    call.dry_run = dry_run != nullptr && dry_run->as_bool() != nullptr && *dry_run->as_bool();
  }
  // get_drawing, undo and redo need nothing beyond modelId and arrive here directly. So does an
  // unknown method name, which run_drawing_call refuses at its end.
  return call;
}

std::expected<ExecOutput, ControlError> run_drawing_call(document::LumovessaState& state, const DrawingCall& call) {
  // Shared ending of the methods that answer with a drawing's state. The id comes from the
  // returned state, not from the call, because new_drawing has no model_id in its call.
  const auto changed_state = [](std::expected<drawing::sheet::DrawingState, ControlError> got,
                                bool changed) -> std::expected<ExecOutput, ControlError> {
    if (!got) return std::unexpected(std::move(got.error()));
    ExecOutput out{.value = state_value(*got), .changed_model = {}};
    if (changed) out.changed_model = got->model_id;
    return out;
  };
  const std::string_view method = call.method;
  if (method == "new_drawing") return changed_state(document::new_drawing_document(state, call.new_drawing), true);
  if (method == "get_drawing") return changed_state(document::get_drawing_state(state, call.model_id), false);
  if (method == "undo") return changed_state(document::drawing_undo(state, call.model_id), true);
  if (method == "redo") return changed_state(document::drawing_redo(state, call.model_id), true);
  if (method == "apply_drawing_operations") {
    auto result = document::apply_drawing_transaction(state, call.model_id, call.ops, call.dry_run);
    if (!result) return std::unexpected(std::move(result.error()));
    ExecOutput out{.value = value_of_text(drawing::sheet::drawing_op_result_value(*result)), .changed_model = {}};
    // Success alone does not count as a change: the result is returned either way, but the drawing
    // is named only when the operations were committed.
    if (result->committed) out.changed_model = call.model_id;
    return out;
  }
  if (method == "export_drawing") {
    // The view points into `call`, which outlives the export; an unset sheet is passed on as none.
    const std::optional<std::string_view> sheet =
        call.sheet ? std::optional<std::string_view>(*call.sheet) : std::nullopt;
    auto exported = document::export_drawing_sheets(state, call.model_id, call.path, call.format, sheet);
    if (!exported) return std::unexpected(std::move(exported.error()));
    return ExecOutput{.value = export_result(*exported), .changed_model = {}};
  }
  // Reached by a method name that read_drawing_call let through with just a modelId.
  return std::unexpected(not_a_part_method_error(method));
}

// A missing or non-string modelId gives false, not an error, so reporting it is left to the road
// taken instead.
bool names_open_drawing(const document::LumovessaState& state, const json::JsonValue& params) {
  const json::JsonValue* id = param(params, "modelId");
  return id != nullptr && id->is_string() && document::drawing_document_by_id(state.registry, *id->as_string());
}

std::expected<ExecOutput, ControlError> run_check_design(document::LumovessaState& state,
                                                         const check::CheckRequest& request) {
  auto report = check::run_design_check(state, request.model_id, request);
  if (!report) return std::unexpected(std::move(report.error()));
  return ExecOutput{.value = check::check_report_value(*report), .changed_model = {}};
}

}  // namespace lv::desktop_plugin::control
