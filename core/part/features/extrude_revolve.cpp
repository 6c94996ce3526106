/*
 * Converts extrudes, revolves and the revolve's axis between JSON and their records. Each reader
 * pairs a static spec with a RecordReader and returns through finish; each feature writer appends
 * to an object that is already open. The axis is a record nested in the revolve, so its reader is
 * handed to the revolve's reader and its writer opens and closes an object of its own.
 */
#include "core/part/features/extrude_revolve.hpp"

namespace lv::part {

using json::RecordReader;
using json::RecordSpec;

JsonResult<Extrude> read_extrude(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "Extrude",
                               .members = {{"sketch"}, {"distance"}, {"direction"}, {"through"},
                                           {"draftAngle"}, {"operation"}, {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  // Only `sketch` is read as a required field. An extrude with neither `distance` nor `through` is
  // thus not turned away for lacking them, and both stay unset for regeneration to interpret.
  Extrude e{.sketch = r.field<std::string>("sketch"),
            .distance = r.optional<Expr>("distance"),
            .direction = r.optional<ExtrudeDirection>("direction"),
            .through = r.optional<bool>("through"),
            .draft_angle = r.optional<Expr>("draftAngle"),
            .operation = r.optional<SolidOperation>("operation"),
            .target = r.optional<std::string>("target")};
  return r.finish(std::move(e));
}

JsonResult<Axis2> read_axis2(const json::JsonValue& v) {
  // No tag here, unlike the feature specs: an axis is a plain nested value without a `type`
  // member.
  static const RecordSpec spec{.name = "Axis2", .members = {{"origin"}, {"direction"}}};
  RecordReader r(v, spec);
  Axis2 a{.origin = r.field<ExprPoint2>("origin"),
          .direction = r.field<ExprPoint2>("direction")};
  return r.finish(std::move(a));
}

JsonResult<Revolve> read_revolve(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "Revolve",
                               .members = {{"sketch"}, {"axis"}, {"angle"}, {"operation"}, {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  Revolve rev{.sketch = r.field<std::string>("sketch"),
              .axis = r.field_with<Axis2>("axis", read_axis2),
              .angle = r.optional<Expr>("angle"),
              .operation = r.optional<SolidOperation>("operation"),
              .target = r.optional<std::string>("target")};
  return r.finish(std::move(rev));
}

// Unset members stay out instead of being written with a default, so reading and writing a
// document does not add members to it. The `type` member is not written here.
void write_extrude_members(json::JsonWriter& w, const Extrude& e) {
  w.member("sketch", std::string_view(e.sketch));
  write_optional_expr(w, "distance", e.distance);
  write_optional_word(w, "direction", e.direction);
  write_optional_bool(w, "through", e.through);
  write_optional_expr(w, "draftAngle", e.draft_angle);
  write_optional_word(w, "operation", e.operation);
  write_optional_string(w, "target", e.target);
}

void write_axis2(json::JsonWriter& w, const Axis2& a) {
  w.begin_object();
  w.key("origin");
  write_expr_point2(w, a.origin);
  w.key("direction");
  write_expr_point2(w, a.direction);
  w.end_object();
}

void write_revolve_members(json::JsonWriter& w, const Revolve& r) {
  w.member("sketch", std::string_view(r.sketch));
  w.key("axis");
  // The key must come directly before this call, since write_axis2 begins with the object itself.
  write_axis2(w, r.axis);
  write_optional_expr(w, "angle", r.angle);
  write_optional_word(w, "operation", r.operation);
  write_optional_string(w, "target", r.target);
}

}  // namespace lv::part
