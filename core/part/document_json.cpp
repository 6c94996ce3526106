/*
 * Renders a part document along two parallel routes: one streams members into a JsonWriter as
 * text, the other builds a JsonObject tree. Compact and pretty text both pass through
 * write_document and differ only in layout and indentation, while the value route assembles the
 * same members partly from helpers that each add one key to a caller's object. The top-level
 * member list therefore exists twice, and a member added to one route needs adding to the other,
 * with the same condition for leaving it out. The search for non-finite numbers runs on the value
 * form.
 */
#include "core/part/document_json.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/part/reference.hpp"

namespace lv::part {

namespace {

using json::JsonValue;

// The order of these calls is the order of the text, so moving one changes the compact text and
// every cache key hashed from it. Empty `parameters` and `features` are still written as [],
// whereas empty references and body styles leave no key behind.
void write_document(json::JsonWriter& w, const PartDocument& doc) {
  w.begin_object();
  w.member("schema", std::string_view(doc.schema));
  w.member("name", std::string_view(doc.name));
  w.member("units", std::string_view(doc.units));
  w.key("parameters").begin_array();
  for (const Parameter& p : doc.parameters) write_parameter(w, p);
  w.end_array();
  w.key("features").begin_array();
  for (const Feature& f : doc.features) write_feature_json(w, f);
  w.end_array();
  if (doc.rollback) w.member("rollback", std::string_view(*doc.rollback));
  if (!doc.references.empty()) {
    w.key("references").begin_array();
    for (const Reference& r : doc.references) write_reference(w, r);
    w.end_array();
  }
  if (doc.material) write_material_spec(w.key("material"), *doc.material);
  if (doc.appearance) write_appearance(w.key("appearance"), *doc.appearance);
  if (!doc.body_styles.empty()) write_body_styles(w.key("bodyStyles"), doc.body_styles);
  w.end_object();
}

}  // namespace

void write_part_json(const PartDocument& doc, std::string& out) {
  json::JsonWriter w(out);
  write_document(w, doc);
}

std::string part_json(const PartDocument& doc) {
  std::string out;
  write_part_json(doc, out);
  return out;
}

void write_part_json_pretty(const PartDocument& doc, std::string& out, std::size_t depth) {
  if (depth == 0) {
    json::JsonWriter w(out, json::Layout::Pretty);
    write_document(w, doc);
    return;
  }
  // The pretty layout puts a raw newline only between lines (strings escape
  // theirs), so indenting every new line indents the whole document.
  std::string text;
  json::JsonWriter w(text, json::Layout::Pretty);
  write_document(w, doc);
  // Two spaces per level: at depth 2 each newline is followed by four extra spaces. The first line
  // gets none, because it continues the line that holds the caller's key.
  const std::string indent(2 * depth, ' ');
  out.reserve(out.size() + text.size());
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
}

void write_feature_json(json::JsonWriter& w, const Feature& feature) {
  w.begin_object();
  w.member("id", std::string_view(feature.id));
  if (feature.name) w.member("name", std::string_view(*feature.name));
  if (feature.suppressed) w.member("suppressed", true);
  write_feature_kind(w, feature.kind);
  w.end_object();
}

JsonValue serialize_feature_value(const Feature& feature) {
  // Starting from the kind's members and adding `id` afterwards reverses the text writer's order,
  // which has no effect here because the object sorts its keys.
  json::JsonObject o = feature_kind_to_object(feature.kind);
  o.insert("id", feature.id);
  if (feature.name) o.insert("name", *feature.name);
  if (feature.suppressed) o.insert("suppressed", true);
  return o;
}

void material_value(json::JsonObject& target, const MaterialSpec& material) {
  target.insert("material", material_spec_to_value(material));
}

void document_appearance_value(json::JsonObject& target, const Appearance& appearance) {
  target.insert("appearance", appearance_to_value(appearance));
}

void parameters_value(json::JsonObject& target, const std::vector<Parameter>& parameters) {
  json::JsonArray values;
  values.reserve(parameters.size());
  for (const Parameter& p : parameters) values.push_back(parameter_to_value(p));
  target.insert("parameters", std::move(values));
}

void references_value(json::JsonObject& target, const std::vector<Reference>& references) {
  json::JsonArray values;
  values.reserve(references.size());
  for (const Reference& r : references) values.push_back(reference_to_value(r));
  target.insert("references", std::move(values));
}

void body_styles_value(json::JsonObject& target, const BodyStyles& styles) {
  target.insert("bodyStyles", body_styles_to_value(styles));
}

JsonValue part_document_value(const PartDocument& doc) {
  json::JsonObject o;
  o.insert("schema", doc.schema);
  o.insert("name", doc.name);
  o.insert("units", doc.units);
  parameters_value(o, doc.parameters);
  json::JsonArray features;
  features.reserve(doc.features.size());
  for (const Feature& f : doc.features) features.push_back(serialize_feature_value(f));
  o.insert("features", std::move(features));
  if (doc.rollback) o.insert("rollback", *doc.rollback);
  if (!doc.references.empty()) references_value(o, doc.references);
  if (doc.material) material_value(o, *doc.material);
  if (doc.appearance) document_appearance_value(o, *doc.appearance);
  if (!doc.body_styles.empty()) body_styles_value(o, doc.body_styles);
  return o;
}

std::optional<std::string> find_non_finite_member(const PartDocument& doc) {
  std::string path;
  // This relies on absent members being left out of the value: if an unset rollback were stored as
  // null, its path would be reported as a bad number.
  if (json::find_first_null(part_document_value(doc), path)) return path;
  return std::nullopt;
}

}  // namespace lv::part
