/*
 * Converts the features that act on existing faces between JSON and their records: shells, drafts,
 * and deleting, offsetting, moving and resizing faces. Every reader follows one path, from a
 * static spec through a RecordReader to finish, and every writer appends to an object the caller
 * holds open. The writers emit members in the order the specs list them, so a new member needs the
 * same place in both. All of them treat `target` as optional and put it last.
 */
#include "core/part/features/face_features.hpp"

namespace lv::part {

using json::JsonValue;
using json::RecordReader;
using json::RecordSpec;

JsonResult<Shell> read_shell(const JsonValue& v) {
  // Being a function-local static, the spec is built once, on the first call, and that
  // initialization is thread-safe.
  static const RecordSpec spec{
      .name = "Shell", .members = {{"thickness"}, {"openFaces"}, {"target"}}, .tag = kFeatureTag};
  RecordReader r(v, spec);
  // The thickness is required but the faces are not: a shell without `openFaces` is accepted and
  // keeps the member unset, which differs from an empty selector. The other features in this file
  // require their faces.
  Shell s{.thickness = r.field<Expr>("thickness"),
          .open_faces = r.optional<FaceSelector>("openFaces"),
          .target = r.optional<std::string>("target")};
  return r.finish(std::move(s));
}

JsonResult<Draft> read_draft(const JsonValue& v) {
  static const RecordSpec spec{.name = "Draft",
                               .members = {{"faces"}, {"angle"}, {"pull"}, {"neutral"}, {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  // Faces and angle are required. `pull` and `neutral` stay unset when absent, so a later stage
  // can still tell a missing value from one that was written out.
  Draft d{.faces = r.field<FaceSelector>("faces"),
          .angle = r.field<Expr>("angle"),
          .pull = r.optional<SignedAxis>("pull"),
          .neutral = r.optional<Expr>("neutral"),
          .target = r.optional<std::string>("target")};
  return r.finish(std::move(d));
}

JsonResult<DeleteFace> read_delete_face(const JsonValue& v) {
  static const RecordSpec spec{.name = "DeleteFace", .members = {{"faces"}, {"target"}}, .tag = kFeatureTag};
  RecordReader r(v, spec);
  DeleteFace d{.faces = r.field<FaceSelector>("faces"),
               .target = r.optional<std::string>("target")};
  return r.finish(std::move(d));
}

JsonResult<OffsetFace> read_offset_face(const JsonValue& v) {
  static const RecordSpec spec{.name = "OffsetFace",
                               .members = {{"faces"}, {"distance"}, {"tangent"}, {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  // `tangent` is an optional bool and so has three states: an explicit false is kept apart from a
  // missing member.
  OffsetFace o{.faces = r.field<FaceSelector>("faces"),
               .distance = r.field<Expr>("distance"),
               .tangent = r.optional<bool>("tangent"),
               .target = r.optional<std::string>("target")};
  return r.finish(std::move(o));
}

JsonResult<MoveFace> read_move_face(const JsonValue& v) {
  static const RecordSpec spec{.name = "MoveFace",
                               .members = {{"faces"}, {"direction"}, {"distance"}, {"tangent"}, {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  // The optional direction is read before the required distance because designated initializers
  // must follow the order in which the struct declares its members.
  MoveFace m{.faces = r.field<FaceSelector>("faces"),
             .direction = r.optional<ExprPoint3>("direction"),
             .distance = r.field<Expr>("distance"),
             .tangent = r.optional<bool>("tangent"),
             .target = r.optional<std::string>("target")};
  return r.finish(std::move(m));
}

JsonResult<ResizeHole> read_resize_hole(const JsonValue& v) {
  static const RecordSpec spec{
      .name = "ResizeHole", .members = {{"faces"}, {"diameter"}, {"target"}}, .tag = kFeatureTag};
  RecordReader r(v, spec);
  ResizeHole h{.faces = r.field<FaceSelector>("faces"),
               .diameter = r.field<Expr>("diameter"),
               .target = r.optional<std::string>("target")};
  return r.finish(std::move(h));
}

void write_shell_members(json::JsonWriter& w, const Shell& s) {
  w.key("thickness");
  write_expr(w, s.thickness);
  // The selector writer is passed as a function because it is to run only when open faces are set;
  // the helper takes the key as well, so an unset member leaves no key without a value.
  write_optional_with(w, "openFaces", s.open_faces, write_face_selector);
  write_optional_string(w, "target", s.target);
}

// Required members take two calls, a key and then its value, and nothing may be written between
// them. The optional helpers take both at once.
void write_draft_members(json::JsonWriter& w, const Draft& d) {
  w.key("faces");
  write_face_selector(w, d.faces);
  w.key("angle");
  write_expr(w, d.angle);
  write_optional_word(w, "pull", d.pull);
  write_optional_expr(w, "neutral", d.neutral);
  write_optional_string(w, "target", d.target);
}

void write_delete_face_members(json::JsonWriter& w, const DeleteFace& d) {
  w.key("faces");
  write_face_selector(w, d.faces);
  write_optional_string(w, "target", d.target);
}

void write_offset_face_members(json::JsonWriter& w, const OffsetFace& o) {
  w.key("faces");
  write_face_selector(w, o.faces);
  w.key("distance");
  write_expr(w, o.distance);
  write_optional_bool(w, "tangent", o.tangent);
  write_optional_string(w, "target", o.target);
}

void write_move_face_members(json::JsonWriter& w, const MoveFace& m) {
  w.key("faces");
  write_face_selector(w, m.faces);
  // This optional member sits between two required ones. Moving it to the end with the others
  // would change the text, and the hash, of every move that has a direction.
  write_optional_with(w, "direction", m.direction, write_expr_point3);
  w.key("distance");
  write_expr(w, m.distance);
  write_optional_bool(w, "tangent", m.tangent);
  write_optional_string(w, "target", m.target);
}

// The diameter is written as an expression, not as an evaluated number, so a value given by a
// parameter stays tied to it.
void write_resize_hole_members(json::JsonWriter& w, const ResizeHole& r) {
  w.key("faces");
  write_face_selector(w, r.faces);
  w.key("diameter");
  write_expr(w, r.diameter);
  write_optional_string(w, "target", r.target);
}

}  // namespace lv::part
