/*
 * Reads optional request members in layers: param folds an absent key and a JSON null into
 * nullptr, and the typed readers turn that into an empty optional and a wrong type into a refusal
 * that names the key. optional_bool_param is built on optional_flag_param, so both refuse alike.
 */
#include "bindings/desktop-plugin/control/control_params.hpp"

#include <fmt/format.h>

#include <utility>

namespace lv::desktop_plugin::control {

ControlError bad_request_error(std::string message) { return document::bad_request(std::move(message)); }

const json::JsonValue* param(const json::JsonValue& params, std::string_view key) {
  const json::JsonValue* value = params.find(key);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

std::expected<std::optional<std::string>, ControlError> optional_string_param(const json::JsonValue& params,
                                                                             std::string_view key) {
  const json::JsonValue* value = param(params, key);
  // An empty optional inside the expected is a success without a value, which callers can tell
  // from a refusal.
  if (value == nullptr) return std::optional<std::string>();
  if (const std::string* text = value->as_string()) return std::optional<std::string>(*text);
  return std::unexpected(bad_request_error(fmt::format("parameter '{}' must be a string", key)));
}

std::expected<bool, ControlError> optional_bool_param(const json::JsonValue& params, std::string_view key,
                                                      bool fallback) {
  auto flag = optional_flag_param(params, key);
  if (!flag) return std::unexpected(std::move(flag.error()));
  // With fallback true, {} and {"x": null} give true, {"x": false} gives false, and {"x": 0} has
  // already been refused above instead of being read as false.
  return flag->value_or(fallback);
}

std::expected<std::optional<bool>, ControlError> optional_flag_param(const json::JsonValue& params,
                                                                    std::string_view key) {
  const json::JsonValue* value = param(params, key);
  if (value == nullptr) return std::optional<bool>();
  if (const bool* b = value->as_bool()) return std::optional<bool>(*b);
  return std::unexpected(bad_request_error(fmt::format("parameter '{}' must be a boolean", key)));
}

}  // namespace lv::desktop_plugin::control
