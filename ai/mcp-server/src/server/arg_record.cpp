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

JsonValue type_schema(std::string_view type, std::string_view format, bool non_negative) {
  JsonObject o;
  o.insert("type", std::string(type));
  o.insert("format", std::string(format));
  if (non_negative) o.insert("minimum", 0);
  return o;
}

JsonValue ArgType<JsonObject>::schema(SchemaBuilder&) {
  JsonObject o;
  o.insert("type", "object");
  o.insert("additionalProperties", true);
  return o;
}

std::expected<JsonObject, json::JsonError> ArgType<JsonObject>::read(const JsonValue& v) {
  if (const JsonObject* o = v.as_object()) return *o;
  return std::unexpected(json::json_error(json::invalid_type(json::describe_value(v), "a map")));
}

JsonValue ArgType<std::array<double, 3>>::schema(SchemaBuilder&) {
  JsonObject o;
  o.insert("type", "array");
  o.insert("items", type_schema("number", "double", false));
  o.insert("minItems", 3);
  o.insert("maxItems", 3);
  return o;
}

JsonValue enum_schema(std::string_view doc, std::span<const EnumValue> values) {
  JsonArray plain;
  JsonArray described;
  for (const EnumValue& v : values) {
    if (v.doc.empty()) {
      plain.push_back(JsonValue(v.word));
    } else {
      JsonObject c;
      c.insert("type", "string");
      c.insert("const", std::string(v.word));
      c.insert("description", std::string(v.doc));
      described.push_back(std::move(c));
    }
  }
  JsonObject o;
  if (described.empty()) {
    o.insert("type", "string");
    o.insert("enum", std::move(plain));
  } else {
    JsonArray one_of;
    if (!plain.empty()) {
      JsonObject rest;
      rest.insert("type", "string");
      rest.insert("enum", std::move(plain));
      one_of.push_back(std::move(rest));
    }
    for (JsonValue& d : described) one_of.push_back(std::move(d));
    o.insert("oneOf", std::move(one_of));
  }
  if (!doc.empty()) o.insert("description", std::string(doc));
  return o;
}

namespace detail {

std::optional<JsonValue> parse_default(std::string_view json_text) {
  if (json_text.empty()) return std::nullopt;
  auto v = json::read_raw_json_value(json_text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

JsonValue object_schema(JsonObject properties, JsonArray required, std::string_view doc) {
  JsonObject o;
  o.insert("type", "object");
  o.insert("properties", std::move(properties));
  if (!required.empty()) o.insert("required", std::move(required));
  if (!doc.empty()) o.insert("description", std::string(doc));
  return o;
}

SchemaCaches& schema_caches() {
  static SchemaCaches caches;
  return caches;
}

}  // namespace detail

JsonValue finish_root_schema(JsonValue object_schema, std::string_view title, SchemaBuilder& b) {
  JsonObject* o = object_schema.as_object();
  o->insert("title", std::string(title));
  o->insert("$schema", std::string(kSchemaDialect));
  if (b.has_definitions()) o->insert("$defs", b.take_definitions());
  return object_schema;
}

}  // namespace lv::mcp::args
