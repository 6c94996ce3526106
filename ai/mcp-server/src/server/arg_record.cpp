/*
 * Builds the JSON Schema pieces that describe tool arguments and reads free-form object arguments.
 * Small functions give the schema of one type; the detail helpers assemble them into an object
 * with its properties and required names. finish_root_schema comes last, as it adds the title and
 * the definitions gathered in the builder along the way.
 */
#include "ai/mcp-server/src/server/arg_record.hpp"

#include "kernel/json/writer.hpp"

namespace lv::mcp::args {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

JsonValue type_schema(std::string_view type) {
  JsonObject o;
  o.insert("type", std::string(type));
  return o;
}

JsonValue unsigned_schema() {
  JsonObject o;
  o.insert("type", "integer");
  o.insert("minimum", 0);
  return o;
}

JsonValue ArgType<JsonObject>::schema(SchemaBuilder&) {
  JsonObject o;
  o.insert("type", "object");
  o.insert("additionalProperties", true);
  return o;
}

// Accepts any object and returns a copy of it, with its members unchecked; every other kind of
// value is an invalid-type error.
std::expected<JsonObject, json::JsonError> ArgType<JsonObject>::read(const JsonValue& v) {
  if (const JsonObject* o = v.as_object()) return *o;
  return std::unexpected(json::json_error(json::invalid_type(json::describe_value(v), "a map")));
}

// Equal lower and upper bounds make the length exactly three.
JsonValue ArgType<std::array<double, 3>>::schema(SchemaBuilder&) {
  JsonObject o;
  o.insert("type", "array");
  o.insert("items", type_schema("number"));
  o.insert("minItems", 3);
  o.insert("maxItems", 3);
  return o;
}

JsonValue enum_schema(std::span<const EnumValue> values) {
  JsonArray words;
  for (const EnumValue& v : values) words.push_back(JsonValue(v.word));
  JsonObject o;
  o.insert("type", "string");
  o.insert("enum", std::move(words));
  return o;
}

namespace detail {

// Gives the default to show in a schema, or nothing. "[]" yields an empty array, while an empty
// text, "null" and text that does not parse yield no default.
std::optional<JsonValue> parse_default(std::string_view json_text) {
  // Absent is the default of every optional member; only real values are
  // written.
  if (json_text.empty() || json_text == "null") return std::nullopt;
  auto v = json::read_raw_json_value(json_text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

JsonValue object_schema(JsonObject properties, JsonArray required, std::string_view doc) {
  JsonObject o;
  o.insert("type", "object");
  o.insert("properties", std::move(properties));
  // Left out when nothing is required, so a record of optional members has no empty list.
  if (!required.empty()) o.insert("required", std::move(required));
  if (!doc.empty()) o.insert("description", std::string(doc));
  return o;
}

// Empty strings mark unused places. {"string", "null", ""} gives the list ["string", "null"],
// while {"string", "", ""} gives the plain word "string".
JsonValue type_list_schema(const std::array<std::string_view, 3>& types) {
  JsonArray list;
  for (std::string_view t : types) {
    if (!t.empty()) list.push_back(JsonValue(t));
  }
  JsonObject o;
  if (list.size() == 1) {
    o.insert("type", std::move(list.front()));
  } else {
    o.insert("type", std::move(list));
  }
  return o;
}

// One instance for the whole process, created at the first call.
SchemaCaches& schema_caches() {
  static SchemaCaches caches;
  return caches;
}

}  // namespace detail

// `object_schema` must hold an object, since the pointer is used without a test. It points into
// the by-value parameter, so the inserts show in the value returned. Definitions are taken out of
// the builder, so call this after every member's schema has been built.
JsonValue finish_root_schema(JsonValue object_schema, std::string_view title, SchemaBuilder& b) {
  JsonObject* o = object_schema.as_object();
  o->insert("title", std::string(title));
  if (b.has_definitions()) o->insert("$defs", b.take_definitions());
  return object_schema;
}

}  // namespace lv::mcp::args
