#include "core/part/document_json.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/part/reference.hpp"

namespace lv::part {

namespace {

using json::JsonValue;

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
  json::JsonObject o = feature_kind_to_object(feature.kind);
  o.insert("id", feature.id);
  if (feature.name) o.insert("name", *feature.name);
  if (feature.suppressed) o.insert("suppressed", true);
  return o;
}

JsonValue part_document_value(const PartDocument& doc) {
  json::JsonObject o;
  o.insert("schema", doc.schema);
  o.insert("name", doc.name);
  o.insert("units", doc.units);
  json::JsonArray parameters;
  parameters.reserve(doc.parameters.size());
  for (const Parameter& p : doc.parameters) parameters.push_back(parameter_to_value(p));
  o.insert("parameters", std::move(parameters));
  json::JsonArray features;
  features.reserve(doc.features.size());
  for (const Feature& f : doc.features) features.push_back(serialize_feature_value(f));
  o.insert("features", std::move(features));
  if (doc.rollback) o.insert("rollback", *doc.rollback);
  if (!doc.references.empty()) {
    json::JsonArray references;
    for (const Reference& r : doc.references) references.push_back(reference_to_value(r));
    o.insert("references", std::move(references));
  }
  if (doc.material) o.insert("material", material_spec_to_value(*doc.material));
  if (doc.appearance) o.insert("appearance", appearance_to_value(*doc.appearance));
  if (!doc.body_styles.empty()) o.insert("bodyStyles", body_styles_to_value(doc.body_styles));
  return o;
}

std::optional<std::string> find_non_finite_member(const PartDocument& doc) {
  std::string path;
  if (json::find_first_null(part_document_value(doc), path)) return path;
  return std::nullopt;
}

}  // namespace lv::part
