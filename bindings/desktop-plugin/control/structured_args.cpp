/*
 * Turns request values into the records the core takes, or into a refusal. Words, lists and mate
 * references are parsed by shared readers whose failure text is passed on. The first two functions
 * return that bare text, leaving the caller to wrap it, while the other two build a finished
 * bad_request error.
 */
#include "bindings/desktop-plugin/control/structured_args.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "kernel/json/record.hpp"

namespace lv::desktop_plugin::control {
namespace {

ControlError invalid_section(std::string_view inner) {
  return bad_request_error(fmt::format("invalid section: {}", inner));
}

}  // namespace

std::expected<BomStructure, std::string> read_bom_structure(const json::JsonValue& value) {
  // The result is cast straight to the enum, so the word list and the enumerators must keep the
  // same order.
  auto word = json::read_unit_word(value, drawing::Words<BomStructure>::words);
  if (!word) return std::unexpected(std::move(word.error().message));
  return static_cast<BomStructure>(*word);
}

std::expected<std::vector<std::string>, std::string> read_component_list(const json::JsonValue& value) {
  auto ids = json::read_sequence<std::string>(value, [](const json::JsonValue& e) { return json::read_string(e); });
  if (!ids) return std::unexpected(std::move(ids.error().message));
  return std::move(*ids);
}

std::expected<assembly::MateRef, ControlError> mate_ref_param(const json::JsonValue& params, std::string_view key) {
  const json::JsonValue* value = param(params, key);
  // Absent and wrongly typed values share one refusal, so "a": "face" is also reported as missing.
  if (value == nullptr || !value->is_object()) {
    return std::unexpected(bad_request_error(fmt::format("missing object parameter '{}' (a mate reference)", key)));
  }
  auto ref = assembly::mate_ref_from_value(*value);
  if (!ref) {
    return std::unexpected(
        bad_request_error(fmt::format("invalid mate reference '{}': {}", key, ref.error().message)));
  }
  return std::move(*ref);
}

std::expected<void, ControlError> validate_section(const json::JsonValue& value) {
  // Other strings, such as "on", fall through to the usage refusal below, because they are no
  // object either.
  if (const std::string* text = value.as_string(); text != nullptr && *text == "off") return {};
  const json::JsonObject* object = value.as_object();
  if (object == nullptr) return std::unexpected(invalid_section("use \"off\" or {axis, offset?, flip?}"));
  const json::JsonValue* axis = object->find("axis");
  const std::string* axis_text = axis != nullptr ? axis->as_string() : nullptr;
  if (axis_text == nullptr || (*axis_text != "x" && *axis_text != "y" && *axis_text != "z")) {
    return std::unexpected(invalid_section("axis must be \"x\", \"y\" or \"z\""));
  }
  // Null counts as absent: {"axis": "x", "offset": null} is accepted.
  if (const json::JsonValue* offset = object->find("offset"); offset != nullptr && !offset->is_null()) {
    // A value never holds a non-finite number; the test keeps the rule
    // explicit for any future source of values.
    const auto x = offset->as_f64();
    if (!x || !std::isfinite(*x)) return std::unexpected(invalid_section("offset must be a number (mm)"));
  }
  // Null is again allowed, but 0 or "true" is refused, as only a JSON boolean will do.
  if (const json::JsonValue* flip = object->find("flip"); flip != nullptr && !flip->is_null() && !flip->is_bool()) {
    return std::unexpected(invalid_section("flip must be a boolean"));
  }
  return {};
}

}  // namespace lv::desktop_plugin::control
