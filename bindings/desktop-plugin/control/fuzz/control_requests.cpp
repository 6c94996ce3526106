// Control requests come from local AI clients: any JSON value as `params`
// must read as each model method's argument record or give its bad_request
// refusal, and the checks of views, renders, selections, drawing formats,
// measure picks, drags, BOM words, component lists, mate references and
// sections must answer success or a bad_request, never crash. What reads
// must agree with the value it came from.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bindings/desktop-plugin/control/control_command.hpp"
#include "bindings/desktop-plugin/control/entity_refs.hpp"
#include "bindings/desktop-plugin/control/structured_args.hpp"
#include "bindings/desktop-plugin/control/ui_param_checks.hpp"
#include "bindings/desktop-plugin/control/view_checks.hpp"
#include "core/document/sketch_session.hpp"
#include "kernel/json/text_reader.hpp"

namespace {

namespace control = lv::desktop_plugin::control;
using lv::json::JsonValue;

void require(bool ok) {
  if (!ok) std::abort();
}

// A refusal of the readers: bad_request, a message, nothing else.
void require_refusal(const control::ControlError& e) {
  require(e.kind == lv::document::ErrorKind::BadRequest);
  require(!e.message.empty());
  require(!e.hint && !e.feature_id && !e.op_index);
}

template <class T>
void checked(const std::expected<T, control::ControlError>& answer) {
  if (!answer) require_refusal(answer.error());
}

void read_command(std::string_view method, const JsonValue& params) {
  const auto cmd = control::read_control_command(std::string(method), params);
  if (!cmd) return require_refusal(cmd.error());
  require(cmd->method == method);
  require(cmd->params == params);
  const bool takes_model = method != "new_part" && method != "new_assembly" && method != "inspect_dxf" &&
                           method != "import_dxf";
  require(cmd->model_id.has_value() == takes_model);
  if (cmd->model_id) require(*params.find("modelId")->as_string() == *cmd->model_id);
  if (cmd->path) require(!cmd->path->empty() && cmd->path->front() == '/');
  if (cmd->density) require(std::isfinite(*cmd->density) && *cmd->density > 0.0);
  if (cmd->ops) require(cmd->ops->size() == params.find("ops")->as_array()->size());
  if (cmd->sketch) require(cmd->sketch->is_object());
  if (cmd->edits) require(cmd->edits->is_array() || cmd->edits->is_object());
}

// The readers and checks that take one value.
void read_value(const JsonValue& v) {
  checked(control::validate_section(v));
  checked(control::validate_view_spec(v));
  (void)control::read_assembly_drag(v);
  (void)control::read_bom_structure(v);
  if (const auto ids = control::read_component_list(v)) require(ids->size() == v.as_array()->size());
  (void)lv::document::read_drag_spec(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value = lv::json::read_raw_json_value(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  for (std::string_view method : control::kModelMethods) read_command(method, *value);

  checked(control::validate_set_view_params(*value));
  checked(control::check_render_scope(*value));
  checked(control::check_selection_items(*value));
  checked(control::export_drawing_format_param(*value));
  checked(control::optional_flag_param(*value, "bomTable"));
  checked(control::mate_ref_param(*value, "a"));
  const auto measure = control::read_measure_params(*value);
  checked(measure);
  if (measure) require(*value->find("modelId")->as_string() == measure->model_id);

  read_value(*value);
  if (const auto* object = value->as_object()) {
    for (const auto& member : *object) read_value(member.value);
  } else if (const auto* array = value->as_array()) {
    for (const JsonValue& element : *array) read_value(element);
  }
  return 0;
}
