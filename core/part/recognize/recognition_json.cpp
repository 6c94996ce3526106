/*
 * Writes a recognition result as JSON text, and derives the JSON value from that same text.
 * recognition_text opens the outer object and hands each body to write_body, which passes every
 * feature list through `list` with the writer for its type. All of them append through one
 * JsonWriter, so the order of calls is the order of the output, and each writer must close what it
 * opens.
 */
#include "core/part/recognize/recognition_json.hpp"

#include <utility>

#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part::recognize {

namespace {

using json::JsonWriter;

// The numbers arrive rounded to six decimals.
void triple(JsonWriter& w, double x, double y, double z) {
  // Points and vectors share this form, an array of exactly three numbers without member names.
  w.begin_array();
  w.float_number(x).float_number(y).float_number(z);
  w.end_array();
}
void point(JsonWriter& w, const core::Point3& p) { triple(w, p.x, p.y, p.z); }
void vector(JsonWriter& w, const core::Vector3& v) { triple(w, v.x, v.y, v.z); }

void points(JsonWriter& w, const std::vector<core::Point3>& ps) {
  w.begin_array();
  for (const core::Point3& p : ps) point(w, p);
  w.end_array();
}

void ids(JsonWriter& w, const std::vector<std::uint32_t>& xs) {
  w.begin_array();
  for (const std::uint32_t x : xs) w.unsigned_integer(x);
  w.end_array();
}

void write_wizard(JsonWriter& w, const HoleWizardRef& r) {
  w.begin_object();
  w.member("feature", r.feature);
  w.member("kind", r.kind);
  // Absent optional values are left out rather than written as null, so a reader has to test
  // whether the member exists.
  if (r.standard) w.member("standard", *r.standard);
  if (r.size) w.member("size", *r.size);
  if (r.fit) w.member("fit", *r.fit);
  w.member("role", r.role);
  w.key("callout").begin_array();
  for (const std::string& line : r.callout) w.string(line);
  w.end_array();
  w.end_object();
}

void write_hole(JsonWriter& w, const RecognizedHole& h) {
  w.begin_object();
  w.member("id", h.id);
  // w.key() returns the writer, so the helper writes the value straight after its key. A key must
  // be followed by exactly one value; a helper that wrote nothing would break the object.
  ids(w.key("faceIds"), h.face_ids);
  ids(w.key("wallFaceIds"), h.wall_face_ids);
  w.member("diameter", h.diameter);
  vector(w.key("axis"), h.axis);
  point(w.key("center"), h.center);
  w.member("depth", h.depth);
  w.member("through", h.through);
  points(w.key("near"), h.near);
  if (h.wizard) write_wizard(w.key("wizard"), *h.wizard);
  if (h.thread) w.member("thread", *h.thread);
  w.end_object();
}

void write_boss(JsonWriter& w, const RecognizedBoss& b) {
  w.begin_object();
  w.member("id", b.id);
  ids(w.key("faceIds"), b.face_ids);
  ids(w.key("wallFaceIds"), b.wall_face_ids);
  w.member("diameter", b.diameter);
  vector(w.key("axis"), b.axis);
  point(w.key("center"), b.center);
  w.member("height", b.height);
  points(w.key("near"), b.near);
  w.end_object();
}

void write_fillet(JsonWriter& w, const RecognizedFillet& f) {
  w.begin_object();
  w.member("id", f.id);
  ids(w.key("faceIds"), f.face_ids);
  // The radius is optional in the result, so a fillet without one still appears, with its faces
  // and points but no "radius".
  if (f.radius) w.member("radius", *f.radius);
  w.member("convex", f.convex);
  points(w.key("near"), f.near);
  w.end_object();
}

void write_chamfer(JsonWriter& w, const RecognizedChamfer& c) {
  w.begin_object();
  w.member("id", c.id);
  ids(w.key("faceIds"), c.face_ids);
  w.member("width", c.width);
  w.member("distance", c.distance);
  w.member("convex", c.convex);
  points(w.key("near"), c.near);
  w.end_object();
}

void write_plane(JsonWriter& w, const PlanarFace& p) {
  w.begin_object();
  w.key("faceId").unsigned_integer(p.face_id);
  vector(w.key("normal"), p.normal);
  w.member("area", p.area);
  point(w.key("point"), p.point);
  w.end_object();
}

// `write` is called as write(w, item) and must write one complete value per item. An empty vector
// gives an empty array, so the key before it still has its value.
template <typename T, typename Write>
void list(JsonWriter& w, const std::vector<T>& items, Write write) {
  w.begin_array();
  for (const T& item : items) write(w, item);
  w.end_array();
}

void write_body(JsonWriter& w, const BodyFeatures& b) {
  w.begin_object();
  w.member("bodyId", b.body_id);
  w.key("faces").unsigned_integer(b.faces);
  list(w.key("holes"), b.holes, write_hole);
  list(w.key("bosses"), b.bosses, write_boss);
  list(w.key("fillets"), b.fillets, write_fillet);
  list(w.key("chamfers"), b.chamfers, write_chamfer);
  list(w.key("planes"), b.planes, write_plane);
  // Zero is not written, so a missing "planesOmitted" means that no planes were left out.
  if (b.planes_omitted != 0) w.key("planesOmitted").unsigned_integer(b.planes_omitted);
  // Unlike the five lists above, which appear even when empty, "threads" is present only if there
  // is something in it.
  if (!b.threads.empty()) {
    // The lambda fixes the third argument of write_cached_thread, which gives it the two-argument
    // shape `list` calls.
    list(w.key("threads"), b.threads, [](JsonWriter& out, const CachedThread& t) { write_cached_thread(out, t, false); });
  }
  w.end_object();
}

}  // namespace

std::string recognition_text(const RecognitionResult& result) {
  std::string out;
  // The writer appends to `out` by reference, so the string must be declared before it and is
  // complete only after the last end_object.
  JsonWriter w(out);
  w.begin_object();
  w.member("modelId", result.model_id);
  if (result.revision) w.key("revision").unsigned_integer(*result.revision);
  w.member("exact", result.exact);
  list(w.key("bodies"), result.bodies, write_body);
  w.key("notes").begin_array();
  for (const std::string& note : result.notes) w.string(note);
  w.end_array();
  w.end_object();
  return out;
}

json::JsonValue recognition_value(const RecognitionResult& result) {
  // One writer for both roads: the value is the text read back, so members,
  // values and omissions cannot drift apart. The text holds only finite
  // numbers and nests a few levels deep, so reading it cannot fail.
  auto value = json::read_raw_json_value(recognition_text(result));
  // If the text were ever refused, the caller would get a default JsonValue instead of an error.
  return value ? std::move(*value) : json::JsonValue{};
}

}  // namespace lv::part::recognize
