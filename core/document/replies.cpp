/*
 * Turns the records of part replies into JSON by streaming them, in call order, into a writer the
 * caller owns; no state is kept between calls. Larger records are built from smaller ones: the
 * part report and the model summary both list bodies through write_body_summary, which in turn
 * writes box, material and appearances. Most functions write one complete value and so may follow
 * a key, but write_op_errors and write_parameter_members write bare members and need an object
 * already open.
 */
#include "core/document/replies.hpp"

#include "core/part/document_json.hpp"
#include "core/part/regen/cached_records.hpp"
#include "core/part/regen/report_records.hpp"

namespace lv::document {
namespace {

// The coordinates go out as a bare array in the order x, y, z, so a reader tells them apart by
// position alone.
void write_point3(json::JsonWriter& w, const core::Point3& p) {
  w.begin_array().float_number(p.x).float_number(p.y).float_number(p.z).end_array();
}

// An empty list is still written, as `[]`, so a reader can count on the key being there. The items
// keep the order of the span.
template <class T, class Write>
void write_list(json::JsonWriter& w, std::string_view name, std::span<const T> items, Write&& write_item) {
  w.key(name).begin_array();
  for (const T& item : items) write_item(w, item);
  w.end_array();
}

// Leaves out the key along with the list when there are no items. Moving a member between this
// function and write_list changes whether readers may rely on its key.
template <class T, class Write>
void write_list_when_any(json::JsonWriter& w, std::string_view name, std::span<const T> items, Write&& write_item) {
  if (!items.empty()) write_list(w, name, items, write_item);
}

// Row by row, the translation last in each of the first three rows, as the
// value form writes it.
void write_transform(json::JsonWriter& w, const core::Matrix4& m) {
  w.begin_array();
  for (std::size_t i = 0; i < 4; ++i) {
    // The matrix is read by column but written by row, so entry (i, j) lands at position 4 * i + j
    // of one flat array of 16. The y translation, col(3)[1], comes out at position 7.
    for (std::size_t j = 0; j < 4; ++j) w.float_number(m.col(j)[i]);
  }
  w.end_array();
}

}  // namespace

void write_bbox(json::JsonWriter& w, const api::BoundingBox& box) {
  w.begin_object();
  // key() hands back the writer, so the key and its value fit in one call. Each key must be
  // followed by exactly one value.
  write_point3(w.key("min"), box.min);
  write_point3(w.key("max"), box.max);
  w.end_object();
}

void write_model_notice(json::JsonWriter& w, const part::ModelNotice& n) {
  w.begin_object();
  // The keys differ from the field names here: the flag `warning` becomes a severity word, `code`
  // goes out as "kind" and `summary` as "message". Renaming a field must not change the key.
  w.member("severity", n.warning ? "warning" : "info");
  w.key("kind").string(n.code);
  w.key("count").unsigned_integer(n.count);
  if (!n.body_names.empty()) w.key("bodies").strings(n.body_names);
  w.key("message").string(n.summary);
  w.end_object();
}

void write_body_material(json::JsonWriter& w, const part::BodyMaterial& m) {
  w.begin_object();
  if (!m.id.empty()) w.key("id").string(m.id);
  w.key("name").string(m.name);
  w.member("density", m.density);
  // The flag is written only when true, so a reader must take a missing "custom" as false.
  if (m.custom) w.member("custom", true);
  w.key("source").string(part::material_source_word(m.source));
  w.end_object();
}

void write_appearance(json::JsonWriter& w, const part::ResolvedAppearance& a) {
  w.begin_object();
  w.key("color").string(a.color);
  w.member("metalness", a.metalness);
  w.member("roughness", a.roughness);
  w.member("clearcoat", a.clearcoat);
  w.member("clearcoatRoughness", a.clearcoat_roughness);
  w.member("opacity", a.opacity);
  w.member("anisotropy", a.anisotropy);
  // The finish value is an index into the word table, so the two must keep the same order. at()
  // throws on a value past the table's end instead of reading beyond it.
  if (a.finish) w.key("finish").string(part::kFinishWords.at(static_cast<std::size_t>(*a.finish)));
  if (a.name) w.key("name").string(*a.name);
  w.end_object();
}

void write_face_appearance(json::JsonWriter& w, const part::FaceAppearance& f) {
  w.begin_object();
  w.key("faceIds").begin_array();
  for (const std::uint32_t id : f.faces) w.unsigned_integer(id);
  w.end_array();
  // The appearance is a nested object of its own, in the same form as a body's, so one reader can
  // serve both.
  write_appearance(w.key("appearance"), f.appearance);
  w.end_object();
}

void write_body_summary(json::JsonWriter& w, const part::BodySummary& b) {
  w.begin_object();
  w.key("bodyId").string(b.body_id);
  w.key("name").string(b.name);
  w.key("meshPath").string(b.mesh_path);
  write_bbox(w.key("bbox"), b.bbox);
  w.key("faceCount").unsigned_integer(b.face_count);
  w.key("edgeCount").unsigned_integer(b.edge_count);
  w.key("triangleCount").unsigned_integer(b.triangle_count);
  // Unlike the optional members below, an unknown volume keeps its key and is written as null, so
  // a reader can tell "no volume" without testing for the key.
  if (b.volume) {
    w.member("volume", *b.volume);
  } else {
    w.key("volume").null();
  }
  if (b.component_id) w.key("componentId").string(*b.component_id);
  if (b.transform) write_transform(w.key("transform"), *b.transform);
  if (b.material) write_body_material(w.key("material"), *b.material);
  if (b.mass) w.member("mass", *b.mass);
  if (b.appearance) write_appearance(w.key("appearance"), *b.appearance);
  // std::span is named here because write_list_when_any deduces its item type from a span and
  // would not accept a vector directly.
  write_list_when_any(w, "faceAppearances", std::span(b.face_appearances), write_face_appearance);
  w.member("exact", b.exact);
  if (b.warning) w.key("warning").string(*b.warning);
  w.end_object();
}

void write_model_summary(json::JsonWriter& w, const part::ModelSummary& s) {
  w.begin_object();
  w.key("modelId").string(s.model_id);
  w.key("name").string(s.name);
  w.key("sourcePath").string(s.source_path);
  w.key("units").string(s.units);
  // The body list is written even when empty, whereas the notices further down appear only when
  // there are some.
  write_list(w, "bodies", std::span(s.bodies), write_body_summary);
  write_bbox(w.key("bbox"), s.bbox);
  w.key("warnings").strings(s.warnings);
  write_list_when_any(w, "notices", std::span(s.notices), write_model_notice);
  w.member("loadMs", s.load_ms);
  // The kind picks its word by position, so kModelKindWords must follow the order of ModelKind,
  // just as the registry's variant does.
  w.key("kind").string(part::kModelKindWords.at(static_cast<std::size_t>(s.kind)));
  if (s.revision) w.key("revision").unsigned_integer(*s.revision);
  // "dirty" has three states: true, false, and left out when the summary does not say. Testing the
  // optional and not its value keeps an explicit false in the reply.
  if (s.dirty) w.member("dirty", *s.dirty);
  if (s.source_model_id) w.key("sourceModelId").string(*s.source_model_id);
  if (s.origin_path) w.key("originPath").string(*s.origin_path);
  w.end_object();
}

void write_op_errors(json::JsonWriter& w, std::span<const OpError> errors) {
  // Only the member is written, without braces around it, so the caller must have an object open
  // and can add members of its own before or after.
  write_list(w, "opErrors", errors, [](json::JsonWriter& out, const OpError& e) {
    out.begin_object();
    out.key("opIndex").unsigned_integer(e.op_index);
    if (e.feature_id) out.key("featureId").string(*e.feature_id);
    out.key("message").string(e.message);
    out.end_object();
  });
}

json::JsonValue op_errors_value(std::span<const OpError> errors) {
  // This builds the same records as write_op_errors in a second form, so a member added to one
  // must be added to the other.
  json::JsonArray list;
  list.reserve(errors.size());
  for (const OpError& e : errors) {
    json::JsonObject o;
    o.insert("opIndex", e.op_index);
    if (e.feature_id) o.insert("featureId", *e.feature_id);
    o.insert("message", e.message);
    // The object is moved into the list, which spares a copy of its strings; `o` is made anew for
    // each error.
    list.emplace_back(std::move(o));
  }
  return list;
}

void write_parameter_members(json::JsonWriter& w, const std::map<std::string, double>& values,
                             const std::map<std::string, std::string>& errors) {
  // The values are written even when there are none, as `{}`, while the errors need at least one
  // entry. The map's sorted order gives the names the same order in every reply.
  w.key("parameterValues").begin_object();
  for (const auto& [name, value] : values) w.member(name, value);
  w.end_object();
  if (!errors.empty()) {
    w.key("parameterErrors").begin_object();
    for (const auto& [name, error] : errors) w.key(name).string(error);
    w.end_object();
  }
}

void write_part_report(json::JsonWriter& w, const part::PartStateSnapshot& r) {
  w.begin_object();
  w.key("revision").unsigned_integer(r.revision);
  write_list(w, "features", std::span(r.features), part::write_feature_report);
  write_list(w, "bodies", std::span(r.bodies), write_body_summary);
  // "errors" is a number here, not a list.
  w.key("errors").unsigned_integer(r.errors);
  write_parameter_members(w, r.parameter_values, r.parameter_errors);
  w.member("regenMs", r.regen_ms);
  write_list_when_any(w, "sketches", std::span(r.sketches), part::write_sketch_report);
  write_list_when_any(w, "planes", std::span(r.planes), part::write_plane_report);
  write_list_when_any(w, "references", std::span(r.references), part::write_reference_report);
  // The cached hole and thread writers take a third argument, which the list helper does not pass,
  // so a lambda fixes it for each.
  write_list_when_any(w, "holes", std::span(r.holes), [](json::JsonWriter& out, const part::CachedHole& h) {
    part::write_cached_hole(out, h, part::AbsentMember::LeaveOut);
  });
  write_list_when_any(w, "threads", std::span(r.threads), [](json::JsonWriter& out, const part::CachedThread& t) {
    part::write_cached_thread(out, t, false);
  });
  if (!r.appearance_warnings.empty()) w.key("appearanceWarnings").strings(r.appearance_warnings);
  w.end_object();
}

void write_part_document(json::JsonWriter& w, const part::PartDocument& document) {
  // The text goes in as it is, without quoting or escaping, so part_json must deliver one complete
  // JSON value.
  w.raw(part::part_json(document));
}

std::string model_summary_text(const part::ModelSummary& summary) {
  // The writer fills `out`, so the string is declared first and outlives it.
  std::string out;
  json::JsonWriter w(out);
  write_model_summary(w, summary);
  return out;
}

}  // namespace lv::document
