/*
 * Turns a method name and its JSON parameters into a ControlCommand, or into the ControlError of
 * the first member that does not fit. read_control_command moves both inputs into the record,
 * reads modelId where the method needs it, and leaves the rest to read_method_members, which
 * branches on the name. The small readers return either a value or an error, and `into` stores the
 * one or passes on the other. No model is opened or looked up, so an id that passes here may still
 * name nothing.
 */
#include "bindings/desktop-plugin/control/control_command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/document/sketch_session.hpp"

namespace lv::desktop_plugin::control {
namespace {

bool one_of(std::string_view method, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), method) != names.end();
}

// A string member that must be given: its "missing" message otherwise.
std::expected<std::string, ControlError> required_string(const json::JsonValue& params, std::string_view key,
                                                         std::string_view missing) {
  // There are two levels of result: a failed read passes its own error on, while a successful read
  // that found nothing gets the caller's `missing` text.
  auto text = optional_string_param(params, key);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::unexpected(bad_request_error(std::string(missing)));
  return std::move(**text);
}

// The path step: a string beginning with "/".
std::expected<std::string, ControlError> absolute_path(const json::JsonValue& params) {
  auto path = required_string(params, "path", "missing string parameter 'path'");
  if (!path) return path;
  // The empty test must come first, since front() on an empty string is undefined. "/tmp/a.dxf"
  // passes and "a.dxf" is refused; whether the file exists is not looked at.
  if (path->empty() || path->front() != '/') return std::unexpected(bad_request_error("path must be absolute"));
  return path;
}

// `sketch` of solve_sketch and edit_sketch: an object.
std::expected<json::JsonValue, ControlError> sketch_param(const json::JsonValue& params) {
  const json::JsonValue* sketch = param(params, "sketch");
  if (sketch == nullptr || !sketch->is_object()) {
    return std::unexpected(bad_request_error("missing object parameter 'sketch'"));
  }
  return *sketch;
}

// Moves a read member into its field; the refusal when the read failed.
template <class T, class Field>
std::optional<ControlError> into(std::expected<T, ControlError> read, Field& field) {
  // The result is the reverse of the usual sense: a value means refusal and nullopt means success,
  // hence the pattern `if (auto e = into(...)) return e;`. On refusal the field keeps its former
  // value.
  if (!read) return std::move(read.error());
  field = std::move(*read);
  return std::nullopt;
}

// The method's own members, after modelId.
std::optional<ControlError> read_method_members(ControlCommand& cmd) {
  // Both names refer to members of `cmd` itself, so method and params must not be moved from or
  // reassigned while the branches run. The values are copied out for the same reason.
  const std::string_view m = cmd.method;
  const json::JsonValue& params = cmd.params;
  if (m == "new_part" || m == "new_assembly") {
    if (auto e = into(optional_string_param(params, "name"), cmd.name)) return e;
    if (const json::JsonValue* document = param(params, "document")) cmd.document = *document;
    return std::nullopt;
  }
  if (m == "save_part" || m == "inspect_dxf" || m == "import_dxf") return into(absolute_path(params), cmd.path);
  if (m == "export_model") {
    // The path is read before the format, so a request that lacks both is answered with the path
    // message.
    if (auto e = into(absolute_path(params), cmd.path)) return e;
    return into(required_string(params, "format", "missing parameter 'format' (\"step\", \"stl\", \"3mf\" or \"obj\")"),
                cmd.format);
  }
  if (m == "export_sketch_dxf") {
    if (auto e = into(absolute_path(params), cmd.path)) return e;
    return into(required_string(params, "sketchId", "missing string parameter 'sketchId'"), cmd.sketch_id);
  }
  if (m == "edit_sketch") {
    if (auto e = into(sketch_param(params), cmd.sketch)) return e;
    const json::JsonValue* edits = param(params, "edits");
    // A single edit object is accepted as well as an array, and is stored as it came, without
    // being wrapped.
    if (edits == nullptr || !(edits->is_array() || edits->is_object())) {
      return bad_request_error("missing parameter 'edits' (an array of sketch edits)");
    }
    cmd.edits = *edits;
    return std::nullopt;
  }
  if (m == "solve_sketch") {
    if (auto e = into(sketch_param(params), cmd.sketch)) return e;
    if (const json::JsonValue* dragged = param(params, "dragged")) {
      // Only a `dragged` that is present is parsed. The parser's own reason is appended to the
      // message, and without the member the field stays empty.
      auto drag = document::read_drag_spec(*dragged);
      if (!drag) return bad_request_error(fmt::format("invalid 'dragged': {}", drag.error()));
      cmd.dragged = std::move(*drag);
    }
    return std::nullopt;
  }
  if (m == "mass_properties" || m == "recognize_features") {
    return into(optional_string_param(params, "bodyId"), cmd.body_id);
  }
  if (m == "rebuild_part") return into(optional_bool_param(params, "force", false), cmd.force);
  if (m == "solve_assembly") {
    if (const json::JsonValue* value = param(params, "drag")) {
      auto drag = read_assembly_drag(*value);
      if (!drag) {
        return bad_request_error(fmt::format(
            "invalid 'drag' (expected {{component, grab: [x,y,z], target: [x,y,z]}}): {}", drag.error()));
      }
      cmd.drag = std::move(*drag);
    }
    return std::nullopt;
  }
  if (m == "assembly_bom") {
    if (const json::JsonValue* density = param(params, "density")) {
      const auto x = density->as_f64();
      // Zero, negative, infinite and NaN values are refused: 7.85 passes, 0 does not. Without the
      // member the field stays empty, so no default density is chosen here.
      if (!x || !std::isfinite(*x) || !(*x > 0.0)) {
        return bad_request_error("'density' must be a positive number (g/cm³)");
      }
      cmd.density = *x;
    }
    if (const json::JsonValue* structure = param(params, "structure")) {
      // Without the member the record keeps BomStructure::Top.
      auto read = read_bom_structure(*structure);
      if (!read) return bad_request_error("'structure' must be \"top\", \"indented\" or \"flat\"");
      cmd.structure = *read;
    }
    return std::nullopt;
  }
  if (m == "check_interference") {
    if (const json::JsonValue* components = param(params, "components")) {
      auto ids = read_component_list(*components);
      if (!ids) return bad_request_error("'components' must be an array of component ids");
      cmd.components = std::move(*ids);
    }
    return std::nullopt;
  }
  if (m == "mate_options") {
    if (auto e = into(mate_ref_param(params, "a"), cmd.a)) return e;
    return into(mate_ref_param(params, "b"), cmd.b);
  }
  if (m == "apply_operations" || m == "apply_assembly_operations") {
    const json::JsonValue* ops = param(params, "ops");
    // Only the array type is checked: an empty list passes, and the single operations are not
    // examined here.
    if (ops == nullptr || !ops->is_array()) return bad_request_error("missing array parameter 'ops'");
    cmd.ops = *ops->as_array();
    if (auto e = into(optional_bool_param(params, "dryRun", false), cmd.dry_run)) return e;
    return into(optional_bool_param(params, "strict", true), cmd.strict);
  }
  // undo, redo, get_document, get_assembly and convert_to_part end here, as modelId is all they
  // take. A name outside the model methods ends here too, without a refusal.
  return std::nullopt;
}

}  // namespace

bool is_model_method(std::string_view method) noexcept {
  return std::find(kModelMethods.begin(), kModelMethods.end(), method) != kModelMethods.end();
}

std::expected<ControlCommand, ControlError> read_control_command(std::string method, json::JsonValue params) {
  ControlCommand cmd;
  // The inputs are moved in before any reading, so that the views taken by read_method_members
  // point into the record that is being filled.
  cmd.method = std::move(method);
  cmd.params = std::move(params);
  // These four create a model or work from a file, so there is no open model to name. A modelId
  // sent with them is not read into model_id but remains in `params`.
  if (!one_of(cmd.method, {"new_part", "new_assembly", "inspect_dxf", "import_dxf"})) {
    if (auto e = into(required_string(cmd.params, "modelId", "missing string parameter 'modelId'"), cmd.model_id)) {
      return std::unexpected(std::move(*e));
    }
  }
  if (auto e = read_method_members(cmd)) return std::unexpected(std::move(*e));
  return cmd;
}

}  // namespace lv::desktop_plugin::control
