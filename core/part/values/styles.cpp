/*
 * Converts body and face styles between JSON and plain structs, in both directions. Reading goes
 * from the map of bodies down to one body, its face list and each face; a reader hands back either
 * a finished value or an error, and nested readers pass theirs upward. Output exists twice, as
 * text streamed through a JsonWriter and as a built JsonValue. The two must leave out the same
 * members in the same cases, or one style would give two different documents.
 */
#include "core/part/values/styles.hpp"

#include "kernel/json/record.hpp"

namespace lv::part {
namespace {

using json::JsonValue;

const json::RecordSpec& face_style_spec() {
  static const json::RecordSpec spec{.name = "FaceStyle",
                                     .members = {{"faces"}, {"appearance"}},
                                     .too_long = TooLongArray::FewerElementsInArray};
  return spec;
}

// The member order is also the order of the positional array form, so `faces` is element 2.
// read_body_style uses that index directly; a member added or moved ahead of `faces` must change
// it too.
const json::RecordSpec& body_style_spec() {
  static const json::RecordSpec spec{.name = "BodyStyle",
                                     .members = {{"material"}, {"appearance"}, {"faces"}},
                                     .too_long = TooLongArray::FewerElementsInArray};
  return spec;
}

}  // namespace

std::expected<FaceStyle, json::JsonError> read_face_style(const json::JsonValue& v) {
  json::RecordReader r(v, face_style_spec());
  FaceStyle s;
  // The face selector is read with the same long-array wording as the record itself, so the
  // wrapper lambda passes that choice on.
  s.faces = r.field_with<FaceSelector>(
      "faces", [](const JsonValue& e) { return read_face_selector(e, TooLongArray::FewerElementsInArray); });
  s.appearance = r.field<Appearance>("appearance");
  return r.finish(std::move(s));
}

std::expected<std::vector<FaceStyle>, json::JsonError> read_face_styles(const json::JsonValue& v) {
  return json::read_sequence<FaceStyle>(v, read_face_style);
}

std::expected<BodyStyle, json::JsonError> read_body_style(const json::JsonValue& v) {
  json::RecordReader r(v, body_style_spec());
  BodyStyle s;
  // A null material is no material; the MaterialSpec reader says so itself.
  if (const JsonValue* m = r.member("material")) {
    auto spec = read_material_spec(*m);
    if (spec) {
      s.material = std::move(*spec);
    } else {
      r.report("material", std::move(spec.error()));
    }
  }
  s.appearance = r.optional<Appearance>("appearance");
  // `faces` has no absent state in the value: null is refused.
  if (const auto* o = v.as_object()) {
    if (const JsonValue* f = o->find("faces"); f != nullptr && f->is_null()) {
      r.report("faces", json::json_error(json::invalid_type("null", "a sequence")));
    }
  } else if (const auto* a = v.as_array(); a != nullptr && a->size() > 2 && (*a)[2].is_null()) {
    r.report("faces", json::json_error(json::invalid_type("null", "a sequence")));
  }
  // An absent list becomes an empty one, which the writers omit again, so the value survives a
  // round trip.
  s.faces = r.optional_with<std::vector<FaceStyle>>("faces", read_face_styles).value_or(std::vector<FaceStyle>{});
  return r.finish(std::move(s));
}

std::expected<BodyStyles, json::JsonError> read_body_styles(const json::JsonValue& v) {
  const json::JsonObject* o = v.as_object();
  if (o == nullptr) return std::unexpected(json::json_error(json::invalid_type(json::describe_value(v), "a map")));
  BodyStyles styles;
  for (const auto& member : *o) {
    auto style = read_body_style(member.value);
    // The first bad body ends the read, and the styles gathered so far are dropped.
    if (!style) return std::unexpected(std::move(style.error()));
    styles.emplace(member.key, std::move(*style));
  }
  return styles;
}

void write_face_style(json::JsonWriter& w, const FaceStyle& style) {
  w.begin_object();
  // w.key runs as an argument, so the key is out before the selector writes its value.
  write_face_selector(w.key("faces"), style.faces);
  write_appearance(w.key("appearance"), style.appearance);
  w.end_object();
}

void write_body_style(json::JsonWriter& w, const BodyStyle& style) {
  w.begin_object();
  if (style.material) write_material_spec(w.key("material"), *style.material);
  if (style.appearance) write_appearance(w.key("appearance"), *style.appearance);
  // An empty list is left out, so a style with nothing set is written as {}.
  if (!style.faces.empty()) {
    w.key("faces").begin_array();
    for (const auto& f : style.faces) write_face_style(w, f);
    w.end_array();
  }
  w.end_object();
}

void write_body_styles(json::JsonWriter& w, const BodyStyles& styles) {
  w.begin_object();
  for (const auto& [id, style] : styles) write_body_style(w.key(id), style);
  w.end_object();
}

json::JsonValue face_style_to_value(const FaceStyle& style) {
  json::JsonObject o;
  o.insert("faces", face_selector_to_value(style.faces));
  o.insert("appearance", appearance_to_value(style.appearance));
  return JsonValue(std::move(o));
}

json::JsonValue body_style_to_value(const BodyStyle& style) {
  json::JsonObject o;
  if (style.material) o.insert("material", material_spec_to_value(*style.material));
  if (style.appearance) o.insert("appearance", appearance_to_value(*style.appearance));
  if (!style.faces.empty()) {
    json::JsonArray faces;
    for (const auto& f : style.faces) faces.push_back(face_style_to_value(f));
    o.insert("faces", JsonValue(std::move(faces)));
  }
  return JsonValue(std::move(o));
}

json::JsonValue body_styles_to_value(const BodyStyles& styles) {
  json::JsonObject o;
  // Map iteration follows the ids, so equal styles give the same member order whatever order they
  // were added in.
  for (const auto& [id, style] : styles) o.insert(id, body_style_to_value(style));
  return JsonValue(std::move(o));
}

}  // namespace lv::part
