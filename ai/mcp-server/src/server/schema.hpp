#pragma once
// JSON Schema (draft 2020-12, the MCP default, so not named in the schemas)
// pieces for tool input schemas: the builder that collects named definitions
// under "$defs", the field rules (bounds, defaults) and the input-schema
// check. The schemas keep to the standard vocabulary (no "format" values of
// one implementation, no null types: an optional member is left out). Every object of a schema
// keeps its members sorted by name (JsonObject does), while "required" and
// "enum" keep declaration order.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/json/value.hpp"

namespace lv::mcp::args {

// Collects the definitions a record's fields reach, each once by its short
// type name.
class SchemaBuilder {
 public:
  // {"$ref": "#/$defs/<name>"}; `make` builds the definition the first time
  // the name is met.
  json::JsonValue reference(std::string_view name, const std::function<json::JsonValue()>& make);
  bool has_definitions() const { return !defs_.empty(); }
  json::JsonObject take_definitions() { return std::move(defs_); }

 private:
  json::JsonObject defs_;
};

// Bounds a record declares on a field; they go into the schema only (the
// handlers check ranges themselves).
struct Bounds {
  // Initialised so that a declaration may name only the bounds it sets.
  std::optional<std::int64_t> minimum{};
  std::optional<std::int64_t> maximum{};
  std::optional<std::uint64_t> min_length{};  // minItems or minLength
  std::optional<std::uint64_t> max_length{};  // maxItems or maxLength
};

// Adds a field's description (when not empty), bounds and written default.
void decorate_field(json::JsonValue& schema, std::string_view description, const Bounds& bounds,
                    const std::optional<json::JsonValue>& default_value);

// The root check of an input schema: its "type" must be the text "object".
// Gives the reason otherwise ("Schema is missing 'type' field. ...").
std::expected<void, std::string> check_input_schema(const json::JsonValue& schema, std::string_view tool_label);

// The input schema of a generated record schema: checked, then without the
// root "title" and "description".
std::expected<json::JsonValue, std::string> prepare_input_schema(const json::JsonValue& schema,
                                                                 std::string_view tool_label);

// Stops the program: a record whose schema is not an object is a defect
// found at start-up. "Invalid input schema for `{type}`: {reason}".
[[noreturn]] void fail_input_schema(std::string_view type_path, std::string_view reason);

// {"type": "object", "properties": {}}, built once and shared by every tool
// without arguments.
std::shared_ptr<const json::JsonValue> no_argument_schema();

}  // namespace lv::mcp::args
