/*
 * Reads and writes face and edge selectors, with the pick names they carry, as JSON, and tells
 * whether a selector sets any criterion. Reading goes through a record spec that fixes the member
 * names and their order, and an error comes out of the reader's finish. Output exists twice, once
 * streamed to a writer and once built as a JSON value, and both must give the same keys in the
 * same order. Nothing here resolves a selector against a body or checks that its members fit
 * together.
 */
#include "core/part/values/selectors.hpp"

#include "kernel/json/record.hpp"

namespace lv::part {
namespace {

using json::JsonValue;

// The array form is read by position, so reordering these names changes the meaning of stored
// arrays. The names must match the keys in read_face_selector.
json::RecordSpec face_spec(TooLongArray too_long) {
  return json::RecordSpec{
      .name = "FaceSelector",
      .members = {{"near"}, {"plane"}, {"normal"}, {"ids"}, {"surface"}, {"radius"}, {"diameter"},
                  {"concave"}, {"axis"}, {"names"}},
      .too_long = too_long};
}

// Has its own order, different from the face selector's: `near` comes sixth here and first there.
json::RecordSpec edge_spec(TooLongArray too_long) {
  return json::RecordSpec{
      .name = "EdgeSelector",
      .members = {{"all"}, {"parallel"}, {"type"}, {"plane"}, {"radius"}, {"near"}, {"ids"}, {"names"}},
      .too_long = too_long};
}

// The first call builds all four specs; later calls only choose one. They are static so that the
// returned reference outlives the call.
const json::RecordSpec& spec_for(bool face, TooLongArray too_long) {
  static const json::RecordSpec face_seq = face_spec(TooLongArray::ElementsInSequence);
  static const json::RecordSpec face_fewer = face_spec(TooLongArray::FewerElementsInArray);
  static const json::RecordSpec edge_seq = edge_spec(TooLongArray::ElementsInSequence);
  static const json::RecordSpec edge_fewer = edge_spec(TooLongArray::FewerElementsInArray);
  if (face) return too_long == TooLongArray::ElementsInSequence ? face_seq : face_fewer;
  return too_long == TooLongArray::ElementsInSequence ? edge_seq : edge_fewer;
}

// Inserts the word of an enum member, or nothing when it is absent, so that no null appears in the
// object.
template <class E>
void put_word(json::JsonObject& o, std::string_view key, const std::optional<E>& e) {
  if (e) o.insert(std::string(key), JsonValue(word_text(*e)));
}

// Unlike the selector specs, this one has no variant for too_long: the selector's choice is not
// passed on to its pick names.
const json::RecordSpec& pick_name_spec() {
  static const json::RecordSpec spec{.name = "PickName",
                                     .members = {{"name"}, {"kind", false}, {"axis", false}, {"normal", false}}};
  return spec;
}

// Entries pair with the `near` points by index, so a missing name is written as null. Skipping it
// would shift each later name to the wrong point.
void write_pick_names(json::JsonWriter& w, const PickNames& names) {
  w.begin_array();
  for (const auto& n : names) {
    if (!n) {
      w.null();
      continue;
    }
    write_pick_name(w, *n);
  }
  w.end_array();
}

}  // namespace

// Clears the names on a copy and compares the rest with a default selector, so a new member counts
// as a criterion without a change here. Presence is what counts: `concave` set to false or an
// empty `ids` list makes the selector non-empty.
bool is_empty(const FaceSelector& s) {
  FaceSelector criteria = s;
  criteria.names.reset();
  return criteria == FaceSelector{};
}

// Has three outcomes: an error, a name, or success with an empty optional for null. Callers must
// therefore test both layers before using the name.
std::expected<std::optional<PickName>, json::JsonError> read_pick_name(const JsonValue& v) {
  if (v.is_null()) return std::optional<PickName>();
  json::RecordReader r(v, pick_name_spec());
  PickName p;
  p.name = r.field<std::string>("name");
  p.kind = r.optional<PickKind>("kind");
  p.axis = r.optional<AxisName>("axis");
  p.normal = r.optional<SignedAxis>("normal");
  auto done = r.finish(std::move(p));
  // The reader yields a plain PickName, so error and value are each moved over into the nested
  // return type.
  if (!done) return std::unexpected(std::move(done.error()));
  return std::optional<PickName>(std::move(*done));
}

void write_pick_name(json::JsonWriter& w, const PickName& n) {
  w.begin_object();
  w.member("name", n.name);
  if (n.kind) w.member("kind", word_text(*n.kind));
  if (n.axis) w.member("axis", word_text(*n.axis));
  if (n.normal) w.member("normal", word_text(*n.normal));
  w.end_object();
}

// Null elements become empty entries and are not dropped, so the list keeps its length and its
// pairing with `near`.
std::expected<PickNames, json::JsonError> read_pick_names(const json::JsonValue& v) {
  return json::read_sequence<std::optional<PickName>>(v, read_pick_name);
}

// Value counterpart of write_pick_names and write_pick_name together; a change to either belongs
// here too.
json::JsonValue pick_names_to_value(const PickNames& names) {
  json::JsonArray out;
  for (const auto& n : names) {
    if (!n) {
      out.emplace_back(nullptr);
      continue;
    }
    json::JsonObject o;
    o.insert("name", JsonValue(n->name));
    put_word(o, "kind", n->kind);
    put_word(o, "axis", n->axis);
    put_word(o, "normal", n->normal);
    out.emplace_back(std::move(o));
  }
  return JsonValue(std::move(out));
}

// Lists the criteria one by one, so a new member must be added by hand. An `all` of false and
// empty lists count as unset: {"all": false, "ids": []} is empty, even with names present.
bool is_empty(const EdgeSelector& s) {
  return s.all != true && !s.parallel && !s.type && !s.plane && !s.radius &&
         (!s.near || s.near->empty()) && (!s.ids || s.ids->empty());
}

std::expected<FaceSelector, json::JsonError> read_face_selector(const json::JsonValue& v,
                                                                TooLongArray too_long) {
  json::RecordReader r(v, spec_for(true, too_long));
  FaceSelector s;
  // The lambda is there to pass too_long on to the points; `ids` and `names` take no such choice
  // and use their readers directly.
  s.near = r.optional_with<std::vector<ExprPoint3>>(
      "near", [&](const JsonValue& e) { return read_expr_point3_list(e, too_long); });
  s.plane = r.optional<BoundsSide>("plane");
  s.normal = r.optional<SignedAxis>("normal");
  s.ids = r.optional_with<std::vector<std::uint32_t>>("ids", read_entity_numbers);
  s.surface = r.optional<SurfaceKind>("surface");
  s.radius = r.optional<Expr>("radius");
  s.diameter = r.optional<Expr>("diameter");
  s.concave = r.optional<bool>("concave");
  s.axis = r.optional<AxisName>("axis");
  s.names = r.optional_with<PickNames>("names", read_pick_names);
  // No combination of members is refused here; an empty selector reads successfully and is left
  // for is_empty to detect.
  return r.finish(std::move(s));
}

// Works as read_face_selector does, with the edge spec. That spec must be the one chosen here,
// since the keys and the array positions differ.
std::expected<EdgeSelector, json::JsonError> read_edge_selector(const json::JsonValue& v,
                                                                TooLongArray too_long) {
  json::RecordReader r(v, spec_for(false, too_long));
  EdgeSelector s;
  s.all = r.optional<bool>("all");
  s.parallel = r.optional<AxisName>("parallel");
  s.type = r.optional<EdgeType>("type");
  s.plane = r.optional<BoundsSide>("plane");
  s.radius = r.optional<Expr>("radius");
  s.near = r.optional_with<std::vector<ExprPoint3>>(
      "near", [&](const JsonValue& e) { return read_expr_point3_list(e, too_long); });
  s.ids = r.optional_with<std::vector<std::uint32_t>>("ids", read_entity_numbers);
  s.names = r.optional_with<PickNames>("names", read_pick_names);
  return r.finish(std::move(s));
}

void write_face_selector(json::JsonWriter& w, const FaceSelector& s) {
  w.begin_object();
  if (s.near) write_expr_point3_list(w.key("near"), *s.near);
  if (s.plane) w.member("plane", word_text(*s.plane));
  if (s.normal) w.member("normal", word_text(*s.normal));
  if (s.ids) write_entity_numbers(w.key("ids"), *s.ids);
  if (s.surface) w.member("surface", word_text(*s.surface));
  if (s.radius) write_expr(w.key("radius"), *s.radius);
  if (s.diameter) write_expr(w.key("diameter"), *s.diameter);
  // Tests whether the member is present, not its value, so a stored false is written out and
  // survives a round trip.
  if (s.concave) w.member("concave", *s.concave);
  if (s.axis) w.member("axis", word_text(*s.axis));
  if (s.names) write_pick_names(w.key("names"), *s.names);
  w.end_object();
}

void write_edge_selector(json::JsonWriter& w, const EdgeSelector& s) {
  w.begin_object();
  // Presence is tested here as well: `all` set to false is written, although is_empty treats it as
  // unset.
  if (s.all) w.member("all", *s.all);
  if (s.parallel) w.member("parallel", word_text(*s.parallel));
  if (s.type) w.member("type", word_text(*s.type));
  if (s.plane) w.member("plane", word_text(*s.plane));
  if (s.radius) write_expr(w.key("radius"), *s.radius);
  if (s.near) write_expr_point3_list(w.key("near"), *s.near);
  if (s.ids) write_entity_numbers(w.key("ids"), *s.ids);
  if (s.names) write_pick_names(w.key("names"), *s.names);
  w.end_object();
}

// Must insert the same keys in the same order as write_face_selector. An empty but present list
// still gets its key, which keeps it distinct from an absent one.
json::JsonValue face_selector_to_value(const FaceSelector& s) {
  json::JsonObject o;
  if (s.near) o.insert("near", expr_point3_list_to_value(*s.near));
  put_word(o, "plane", s.plane);
  put_word(o, "normal", s.normal);
  if (s.ids) o.insert("ids", entity_numbers_to_value(*s.ids));
  put_word(o, "surface", s.surface);
  if (s.radius) o.insert("radius", expr_to_value(*s.radius));
  if (s.diameter) o.insert("diameter", expr_to_value(*s.diameter));
  if (s.concave) o.insert("concave", JsonValue(*s.concave));
  put_word(o, "axis", s.axis);
  if (s.names) o.insert("names", pick_names_to_value(*s.names));
  return JsonValue(std::move(o));
}

// Pairs with write_edge_selector in the same way; a new edge member needs an entry in both, in
// edge_spec, in read_edge_selector and in is_empty if it is a criterion.
json::JsonValue edge_selector_to_value(const EdgeSelector& s) {
  json::JsonObject o;
  if (s.all) o.insert("all", JsonValue(*s.all));
  put_word(o, "parallel", s.parallel);
  put_word(o, "type", s.type);
  put_word(o, "plane", s.plane);
  if (s.radius) o.insert("radius", expr_to_value(*s.radius));
  if (s.near) o.insert("near", expr_point3_list_to_value(*s.near));
  if (s.ids) o.insert("ids", entity_numbers_to_value(*s.ids));
  if (s.names) o.insert("names", pick_names_to_value(*s.names));
  return JsonValue(std::move(o));
}

}  // namespace lv::part
