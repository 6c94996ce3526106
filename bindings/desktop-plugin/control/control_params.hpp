#pragma once
// The plain parameter readers of control requests. A control request's
// `params` is any JSON value; these readers look members up by their exact
// key, count a JSON null as absent, and read a `params` that is not an
// object as if every key were absent. Every refusal is a `bad_request`
// without hint, feature id or op index, made by bad_request_error.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/values/command_error.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

// The error object of control replies: code, message, hint, featureId,
// opIndex (the command layer's error record).
using ControlError = document::CommandError;

// Code "bad_request", the message, nothing else.
ControlError bad_request_error(std::string message);

// The member `key` of `params`: nullptr when `params` is no object, the key
// is absent or its value is null.
const json::JsonValue* param(const json::JsonValue& params, std::string_view key);

// A string member: none when absent; a copy of its text; any other value
// "parameter '{key}' must be a string".
std::expected<std::optional<std::string>, ControlError> optional_string_param(const json::JsonValue& params,
                                                                             std::string_view key);

// A boolean member: `fallback` when absent; its value; any other value
// "parameter '{key}' must be a boolean".
std::expected<bool, ControlError> optional_bool_param(const json::JsonValue& params, std::string_view key,
                                                      bool fallback);

// A boolean member without default: none when absent, so that the caller
// decides what absence means; otherwise as optional_bool_param.
std::expected<std::optional<bool>, ControlError> optional_flag_param(const json::JsonValue& params,
                                                                    std::string_view key);

}  // namespace lv::desktop_plugin::control
