/*
 * Checks request parameters by reading the JSON tree and returning at the first rule that is
 * broken, so the order of the tests decides which message the caller gets. Failures travel as a
 * ControlError inside std::expected, built as bad-request errors, and success carries either
 * nothing or the parsed export format. The functions keep no state between calls. Small helpers
 * judge body id lists and element ids, so that the scope and selection checks only have to pick
 * the message.
 */
#include "bindings/desktop-plugin/control/ui_param_checks.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <variant>

namespace lv::desktop_plugin::control {
namespace {

std::unexpected<ControlError> refuse(std::string message) { return std::unexpected(bad_request_error(std::move(message))); }

// An array whose elements are all non-empty strings.
bool is_body_id_list(const json::JsonValue& value) {
  // An empty array passes, because the loop then finds nothing to object to; a caller that needs
  // at least one id must test for that itself.
  const json::JsonArray* ids = value.as_array();
  if (ids == nullptr) return false;
  for (const json::JsonValue& id : *ids) {
    const std::string* text = id.as_string();
    if (text == nullptr || text->empty()) return false;
  }
  return true;
}

// A JSON integer written without fraction or exponent that is not
// negative: the reader keeps such numbers as unsigned integers, anything
// with a fraction or an exponent as a double.
bool is_non_negative_integer(const json::JsonValue* value) {
  // Takes a pointer that may be null, so the result of find can be passed straight in and a
  // missing member simply fails. For example 3 passes, while -3, 3.0 and "3" do not.
  const json::JsonNumber* number = value != nullptr ? value->as_number() : nullptr;
  return number != nullptr && std::holds_alternative<std::uint64_t>(*number);
}

}  // namespace

ControlError bad_export_format_error(std::string_view text) {
  return bad_request_error(fmt::format("parameter 'format' must be \"pdf\", \"dxf\" or \"svg\" (got \"{}\")", text));
}

std::expected<drawing::DrawingExportFormat, ControlError> export_drawing_format_param(const json::JsonValue& params) {
  auto text = optional_string_param(params, "format");
  if (!text) return std::unexpected(std::move(text.error()));
  // Kept as a string of its own because it is used twice: for the lookup and, if that finds no
  // format, for quoting the text in the error.
  const std::string given = text->value_or(std::string());
  if (auto format = drawing::drawing_export_format(given)) return *format;
  return std::unexpected(bad_export_format_error(given));
}

std::expected<void, ControlError> check_render_scope(const json::JsonValue& params) {
  if (!params.is_object()) return {};
  const json::JsonValue* model_id = param(params, "modelId");
  const json::JsonValue* scene = param(params, "scene");
  const json::JsonValue* isolate = param(params, "isolate");
  const json::JsonValue* hide = param(params, "hide");
  if (model_id != nullptr && !model_id->is_string()) return refuse("modelId must be a string");
  if (scene != nullptr && !scene->is_bool()) return refuse("scene must be a boolean");
  // The line before has established that a present scene is a boolean, so its value can be read
  // here. What counts is that another member is present, not what it holds: {"scene": true,
  // "hide": []} is refused, while {"scene": false, "modelId": "m1"} goes on.
  if (scene != nullptr && *scene->as_bool() && (model_id != nullptr || isolate != nullptr || hide != nullptr)) {
    return refuse("scene: true renders every open model; do not combine it with modelId, isolate or hide");
  }
  if (isolate != nullptr) {
    // Anything but an object is treated like an object without bodies, so both get the same
    // message about the expected shape.
    const json::JsonValue* bodies = isolate->is_object() ? isolate->find("bodies") : nullptr;
    if (bodies == nullptr) return refuse("isolate must be {bodies: [body ids]}");
    if (!is_body_id_list(*bodies)) return refuse("isolate.bodies must be an array of body ids");
    // Must come after the list check, which proves that as_array gives an array here. An empty
    // isolate list is refused, whereas an empty hide list passes below.
    if (bodies->as_array()->empty()) return refuse("isolate.bodies must name at least one body");
  }
  if (hide != nullptr && !is_body_id_list(*hide)) return refuse("hide must be an array of body ids");
  return {};
}

std::expected<void, ControlError> check_selection_items(const json::JsonValue& params) {
  const json::JsonValue* items_value = params.find("items");
  const json::JsonArray* items = items_value != nullptr ? items_value->as_array() : nullptr;
  if (items == nullptr) return refuse("missing array parameter 'items' (empty to clear the selection)");
  // The limit is inclusive: 500 items pass and 501 are refused before a single item is looked at.
  if (items->size() > kMaxSelectionItems) return refuse(fmt::format("at most {} items", kMaxSelectionItems));
  for (std::size_t i = 0; i < items->size(); ++i) {
    const json::JsonValue& item = (*items)[i];
    const json::JsonValue* model_id = item.find("modelId");
    if (model_id == nullptr || !model_id->is_string()) return refuse(fmt::format("items[{}]: missing modelId", i));
    const json::JsonValue* kind_value = item.find("kind");
    const std::string* kind = kind_value != nullptr ? kind_value->as_string() : nullptr;
    if (kind == nullptr || (*kind != "body" && *kind != "face" && *kind != "edge" && *kind != "vertex")) {
      return refuse(fmt::format("items[{}]: kind must be body, face, edge or vertex", i));
    }
    const json::JsonValue* body_id = item.find("bodyId");
    const bool has_body = body_id != nullptr && body_id->is_string();
    if (*kind == "body") {
      if (!has_body) return refuse(fmt::format("items[{}]: a body needs bodyId", i));
    } else if (!has_body || !is_non_negative_integer(item.find("id"))) {
      // Positions count from zero, so a first item {"modelId": "m1", "kind": "face", "bodyId":
      // "b1"} without an id yields "items[0]: a face needs bodyId and a numeric id".
      return refuse(fmt::format("items[{}]: a {} needs bodyId and a numeric id", i, *kind));
    }
  }
  return {};
}

}  // namespace lv::desktop_plugin::control
