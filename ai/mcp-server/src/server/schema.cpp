/*
 * Builds and checks the JSON Schemas that describe tool arguments. Types reached by a field are
 * collected once as named definitions and pointed to by "$ref", while descriptions, bounds and
 * defaults are written onto a field's schema afterwards, guided by the "type" found in it.
 * Preparing a root schema first checks that it describes an object and then works on a copy.
 * Reasons for refusal travel back as text, which fail_input_schema turns into a logged stop.
 */
#include "ai/mcp-server/src/server/schema.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "ai/mcp-server/src/log/log.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::args {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

JsonValue SchemaBuilder::reference(std::string_view name, const std::function<JsonValue()>& make) {
  if (!defs_.contains(name)) {
    // A placeholder first, so that a type that reaches itself refers to its
    // definition instead of building it again.
    defs_.insert(std::string(name), JsonValue(true));
    JsonValue definition = make();
    // make() may call reference() again and add to defs_, so the result is stored by name once it
    // has returned, not through a reference kept from before.
    defs_.insert(std::string(name), std::move(definition));
  }
  JsonObject ref;
  ref.insert("$ref", fmt::format("#/$defs/{}", name));
  return ref;
}

namespace {
// Whether the schema's "type" (a text or a list) names `kind`.
bool type_names(const JsonObject& o, std::string_view kind) {
  const JsonValue* type = o.find("type");
  // A schema without "type", such as a bare {"$ref": ...}, matches no kind, so decorate_field
  // gives it no bounds.
  if (type == nullptr) return false;
  if (const std::string* t = type->as_string()) return *t == kind;
  if (const JsonArray* list = type->as_array()) {
    for (const JsonValue& v : *list) {
      if (v.is_string() && *v.as_string() == kind) return true;
    }
  }
  return false;
}
}  // namespace

void decorate_field(JsonValue& schema, std::string_view description, const Bounds& bounds,
                    const std::optional<JsonValue>& default_value) {
  JsonObject* o = schema.as_object();
  if (o == nullptr) {
    // Bounds alone do not turn the schema into an object: without a "type" they would not be
    // written anyway.
    if (description.empty() && !default_value) return;
    // The schema true with a description is the empty schema with one.
    schema = JsonValue(JsonObject{});
    o = schema.as_object();
  }
  if (!description.empty()) o->insert("description", std::string(description));
  if (type_names(*o, "number") || type_names(*o, "integer")) {
    if (bounds.minimum) o->insert("minimum", *bounds.minimum);
    if (bounds.maximum) o->insert("maximum", *bounds.maximum);
  }
  // A type list can take number bounds and length bounds together. If it names both "array" and
  // "string", the lengths count as items only.
  if (type_names(*o, "array")) {
    if (bounds.min_length) o->insert("minItems", *bounds.min_length);
    if (bounds.max_length) o->insert("maxItems", *bounds.max_length);
  } else if (type_names(*o, "string")) {
    if (bounds.min_length) o->insert("minLength", *bounds.min_length);
    if (bounds.max_length) o->insert("maxLength", *bounds.max_length);
  }
  if (default_value) o->insert("default", *default_value);
}

std::expected<void, std::string> check_input_schema(const JsonValue& schema, std::string_view tool_label) {
  const JsonValue* type = schema.find("type");
  if (type == nullptr) {
    return std::unexpected(fmt::format(
        "Schema is missing 'type' field. MCP specification requires {} to have root type 'object'.", tool_label));
  }
  const std::string* t = type->as_string();
  // A list such as ["object", "null"] is refused too, and shown in the message as compact JSON.
  if (t == nullptr) {
    return std::unexpected(fmt::format("Schema 'type' field has unexpected format: {}. Expected \"object\".",
                                       json::to_compact_text(*type)));
  }
  if (*t != "object") {
    return std::unexpected(fmt::format(
        "MCP specification requires tool {} to have root type 'object', but found '{}'.", tool_label, *t));
  }
  return {};
}

std::expected<JsonValue, std::string> prepare_input_schema(const JsonValue& schema, std::string_view tool_label) {
  if (auto ok = check_input_schema(schema, tool_label); !ok) return std::unexpected(ok.error());
  // The caller's schema stays unchanged, and the titles and descriptions of nested fields are
  // kept.
  JsonValue prepared = schema;
  if (JsonObject* o = prepared.as_object()) {
    o->erase("title");
    o->erase("description");
  }
  return prepared;
}

void fail_input_schema(std::string_view type_path, std::string_view reason) {
  const std::string message = fmt::format("Invalid input schema for `{}`: {}", type_path, reason);
  log::error(log::Target::Main, message);
  std::fprintf(stderr, "lumovessa-mcp: %s\n", message.c_str());
  std::abort();
}

std::shared_ptr<const JsonValue> no_argument_schema() {
  // Initialised on the first call, even with several threads calling; the value is const, so
  // callers can share it.
  static const std::shared_ptr<const JsonValue> schema = [] {
    JsonObject o;
    o.insert("type", "object");
    o.insert("properties", JsonObject{});
    return std::make_shared<const JsonValue>(std::move(o));
  }();
  return schema;
}

}  // namespace lv::mcp::args
