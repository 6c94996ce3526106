/*
 * Turns a feature's JSON object into a FeatureKind and back by dispatching on the variant index.
 * On reading, the `type` word becomes an index, and that index picks a typed reader from a table;
 * on writing, the index picks the word and a visitor picks the record's writer. The variant's
 * alternatives, the tag words and the reader table therefore have to stay in one order. Text
 * output is built on the same member writer, and the in-memory object is parsed back from that
 * text.
 */
#include "core/part/features/feature_kind.hpp"

#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::part {

namespace {

using Reader = JsonResult<FeatureKind> (*)(const json::JsonValue&);

// Adapts a typed record reader to the one signature the table can hold. Read is a template
// argument rather than a parameter, so each instantiation is an ordinary function whose address
// fits Reader.
template <class Record, JsonResult<Record> (*Read)(const json::JsonValue&)>
JsonResult<FeatureKind> read_as(const json::JsonValue& v) {
  auto r = Read(v);
  if (!r) return std::unexpected(std::move(r.error()));
  // Naming the alternative by type ties the variant's index to Record, not to the table slot it
  // was called from.
  return FeatureKind(std::in_place_type<Record>, std::move(*r));
}

// Indexed by kind, in the order of kFeatureKindWords.
constexpr std::array<Reader, kFeatureKindCount> kReaders{
    read_as<Sketch, read_sketch>,
    read_as<Extrude, read_extrude>,
    read_as<Revolve, read_revolve>,
    read_as<BoxFeature, read_box>,
    read_as<Cylinder, read_cylinder>,
    read_as<Sphere, read_sphere>,
    read_as<Hole, read_hole>,
    read_as<Fillet, read_fillet>,
    read_as<Chamfer, read_chamfer>,
    read_as<LinearPattern, read_linear_pattern>,
    read_as<CircularPattern, read_circular_pattern>,
    read_as<Mirror, read_mirror>,
    read_as<Loft, read_loft>,
    read_as<Sweep, read_sweep>,
    read_as<Shell, read_shell>,
    read_as<Draft, read_draft>,
    read_as<PlaneFeature, read_plane_feature>,
    read_as<ImportFeature, read_import>,
    read_as<DeleteFace, read_delete_face>,
    read_as<OffsetFace, read_offset_face>,
    read_as<MoveFace, read_move_face>,
    read_as<ResizeHole, read_resize_hole>,
    read_as<Thread, read_thread>,
    read_as<Boundary, read_boundary>,
};

// Overload set for std::visit, one overload per record type with no generic fallback. A new
// alternative needs its overload here as well as its word and its table entry.
struct MemberWriter {
  json::JsonWriter& w;
  void operator()(const Sketch& x) const { write_sketch_members(w, x); }
  void operator()(const Extrude& x) const { write_extrude_members(w, x); }
  void operator()(const Revolve& x) const { write_revolve_members(w, x); }
  void operator()(const BoxFeature& x) const { write_box_members(w, x); }
  void operator()(const Cylinder& x) const { write_cylinder_members(w, x); }
  void operator()(const Sphere& x) const { write_sphere_members(w, x); }
  void operator()(const Hole& x) const { write_hole_members(w, x); }
  void operator()(const Fillet& x) const { write_fillet_members(w, x); }
  void operator()(const Chamfer& x) const { write_chamfer_members(w, x); }
  void operator()(const LinearPattern& x) const { write_linear_pattern_members(w, x); }
  void operator()(const CircularPattern& x) const { write_circular_pattern_members(w, x); }
  void operator()(const Mirror& x) const { write_mirror_members(w, x); }
  void operator()(const Loft& x) const { write_loft_members(w, x); }
  void operator()(const Sweep& x) const { write_sweep_members(w, x); }
  void operator()(const Shell& x) const { write_shell_members(w, x); }
  void operator()(const Draft& x) const { write_draft_members(w, x); }
  void operator()(const PlaneFeature& x) const { write_plane_members(w, x); }
  void operator()(const ImportFeature& x) const { write_import_members(w, x); }
  void operator()(const DeleteFace& x) const { write_delete_face_members(w, x); }
  void operator()(const OffsetFace& x) const { write_offset_face_members(w, x); }
  void operator()(const MoveFace& x) const { write_move_face_members(w, x); }
  void operator()(const ResizeHole& x) const { write_resize_hole_members(w, x); }
  void operator()(const Thread& x) const { write_thread_members(w, x); }
  void operator()(const Boundary& x) const { write_boundary_members(w, x); }
};

}  // namespace

// Checks run from the outside in: object, then tag present, then tag known, and only then the
// record's own reader. The first failure returns at once.
JsonResult<FeatureKind> read_feature_kind(const json::JsonValue& feature) {
  const json::JsonObject* object = feature.as_object();
  // The part-document reader hands over only objects holding `type`; other
  // callers get an error value rather than a fault.
  if (object == nullptr) {
    return std::unexpected(json::json_error(
        json::invalid_type(json::describe_value(feature), "internally tagged enum FeatureKind")));
  }
  // Looked up again even though the part-document reader has checked it, because this function may
  // be called directly.
  const json::JsonValue* tag = object->find(kFeatureTag);
  if (tag == nullptr) return std::unexpected(json::json_error(json::missing_field(kFeatureTag)));
  auto index = json::read_tag(*tag, kFeatureKindWords);
  if (!index) return std::unexpected(std::move(index.error()));
  // The index serves both tables: "hole" is word 6, so entry 6 has to be read_hole. A std::array
  // with too few initializers still compiles and holds null pointers at the end, so extend the
  // table with the words. The whole object is passed on, tag included.
  return kReaders.at(*index)(feature);
}

// Neither opens nor closes an object, so the caller can put its own members, such as `id`, before
// these.
void write_feature_kind(json::JsonWriter& w, const FeatureKind& kind) {
  w.member(kFeatureTag, feature_kind_word(kind));
  std::visit(MemberWriter{w}, kind);
}

std::string feature_kind_to_json(const FeatureKind& kind) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  write_feature_kind(w, kind);
  w.end_object();
  return out;
}

json::JsonObject feature_kind_to_object(const FeatureKind& kind) {
  // The written text is the one form that both the compact text and the
  // value must agree on, so the value is read back from it.
  auto value = json::read_raw_json_value(feature_kind_to_json(kind));
  // A failed parse and a value that is not an object both end up as null, so one test covers them.
  json::JsonObject* object = value ? value->as_object() : nullptr;
  if (object == nullptr) throw core::KernelFault("written feature is not a JSON object");
  // The object lives inside the local value, which ends here, so its members are moved out rather
  // than copied.
  return std::move(*object);
}

}  // namespace lv::part
