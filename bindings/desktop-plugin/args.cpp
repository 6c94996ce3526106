/*
 * Turns a command's argument text into one JSON object and reads single members out of it, with
 * failures returned as text. Required readers look the key up themselves, so a present null goes
 * on to the type check, while the optional ones go through given(), which treats null as absent.
 * An Args holds only a reference to the object, so the object must outlive it.
 */
#include "bindings/desktop-plugin/args.hpp"

#include <fmt/format.h>

#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::desktop_plugin {

// The text `null` gives an empty object, so a command without required keys accepts it; an array
// such as `[1]` is refused as not being "a map".
std::expected<json::JsonObject, std::string> parse_args(std::string_view command, std::string_view args_text) {
  auto value = json::read_raw_json_value(args_text);
  if (!value) return std::unexpected(fmt::format("invalid args for command `{}`: {}", command, json::to_string(value.error())));
  if (value->is_null()) return json::JsonObject{};
  if (!value->is_object()) {
    return std::unexpected(fmt::format("invalid args for command `{}`: {}", command,
                                       json::invalid_type(json::describe_value(*value), "a map")));
  }
  return std::move(*value->as_object());
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

// The reason names the command and key again inside the outer text: "invalid args `a` for command
// `x`: command x missing required key a".
std::string Args::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

// The pointer leads into the referenced object and lasts no longer than it does.
const json::JsonValue* Args::given(std::string_view key) const {
  const json::JsonValue* v = object_.find(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

// Only an absent key gives the missing-key text; a null is passed to read_string like any other
// value.
std::expected<std::string, std::string> Args::text(std::string_view key) const {
  const json::JsonValue* v = object_.find(key);
  if (v == nullptr) return std::unexpected(missing(key));
  auto read = json::read_string(*v);
  if (!read) return std::unexpected(invalid(key, json::to_string(read.error())));
  return std::move(*read);
}

std::expected<std::optional<std::string>, std::string> Args::optional_text(std::string_view key) const {
  const json::JsonValue* v = given(key);
  if (v == nullptr) return std::optional<std::string>();
  auto read = json::read_string(*v);
  if (!read) return std::unexpected(invalid(key, json::to_string(read.error())));
  return std::optional<std::string>(std::move(*read));
}

std::expected<std::optional<bool>, std::string> Args::optional_bool(std::string_view key) const {
  const json::JsonValue* v = given(key);
  if (v == nullptr) return std::optional<bool>();
  auto read = json::read_bool(*v);
  if (!read) return std::unexpected(invalid(key, json::to_string(read.error())));
  return std::optional<bool>(*read);
}

std::expected<std::optional<double>, std::string> Args::optional_number(std::string_view key) const {
  const json::JsonValue* v = given(key);
  if (v == nullptr) return std::optional<double>();
  auto read = json::read_f64(*v);
  if (!read) return std::unexpected(invalid(key, json::to_string(read.error())));
  return std::optional<double>(*read);
}

// Hands back a copy, so the result may outlive the argument object.
std::expected<json::JsonValue, std::string> Args::value(std::string_view key) const {
  const json::JsonValue* v = object_.find(key);
  if (v == nullptr) return std::unexpected(missing(key));
  return *v;
}

std::expected<std::optional<json::JsonValue>, std::string> Args::optional_value(std::string_view key) const {
  const json::JsonValue* v = given(key);
  if (v == nullptr) return std::optional<json::JsonValue>();
  return std::optional<json::JsonValue>(*v);
}

// Only the outer form is tested. An empty array passes, and the elements are left for the command
// to judge.
std::expected<std::vector<json::JsonValue>, std::string> Args::array(std::string_view key) const {
  const json::JsonValue* v = object_.find(key);
  if (v == nullptr) return std::unexpected(missing(key));
  if (!v->is_array()) return std::unexpected(invalid(key, json::invalid_type(json::describe_value(*v), "a sequence")));
  return *v->as_array();
}

}  // namespace lv::desktop_plugin
