#pragma once
// Reading a command's arguments by key from its argument object. Each read
// gives the value or the argument error text "invalid args `{key}` for
// command `{command}`: {reason}", which the command sends as a JSON string.
// An optional argument that is absent or null is not given; keys a command
// does not read are ignored.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/json/value.hpp"

namespace lv::desktop_plugin {

// The argument text as one object; the error text when it is not one.
std::expected<json::JsonObject, std::string> parse_args(std::string_view command, std::string_view args_text);

class Args {
 public:
  Args(std::string_view command, const json::JsonObject& object) : command_(command), object_(object) {}

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  std::expected<std::optional<bool>, std::string> optional_bool(std::string_view key) const;
  // Any JSON number, integers converted to doubles.
  std::expected<std::optional<double>, std::string> optional_number(std::string_view key) const;
  // Any JSON value, null included, but present.
  std::expected<json::JsonValue, std::string> value(std::string_view key) const;
  std::expected<std::optional<json::JsonValue>, std::string> optional_value(std::string_view key) const;
  std::expected<std::vector<json::JsonValue>, std::string> array(std::string_view key) const;

  // The argument error of a value that a command's own reader refused.
  std::string invalid(std::string_view key, std::string_view reason) const;

 private:
  std::string missing(std::string_view key) const;
  // The member, or nothing when absent or null.
  const json::JsonValue* given(std::string_view key) const;

  std::string command_;
  const json::JsonObject& object_;
};

}  // namespace lv::desktop_plugin
