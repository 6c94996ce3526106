/*
 * Turns the repeating features to and from JSON. Each reader hands the value and a static member
 * table to a RecordReader, pulls the members into a record, and lets finish return either that
 * record or the error met on the way. The feature writers emit keys and values into an object that
 * the caller has already opened, while the axis opens and closes its own.
 */
#include "core/part/features/pattern.hpp"

namespace lv::part {

using json::RecordReader;
using json::RecordSpec;

// Read without a tag because the axis is nested in other records. The member order gives the array
// form its meaning: in [[0,0,0],[0,0,1]] the first point is the origin and the second the
// direction.
JsonResult<Axis3> read_axis3(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "Axis3", .members = {{"origin"}, {"direction"}}};
  RecordReader r(v, spec);
  Axis3 a{.origin = r.field<ExprPoint3>("origin"),
          .direction = r.field<ExprPoint3>("direction")};
  return r.finish(std::move(a));
}

void write_axis3(json::JsonWriter& w, const Axis3& a) {
  w.begin_object();
  w.key("origin");
  write_expr_point3(w, a.origin);
  w.key("direction");
  write_expr_point3(w, a.direction);
  w.end_object();
}

// The count stays an expression, so its value is not looked at here.
JsonResult<LinearPattern> read_linear_pattern(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "LinearPattern",
                               .members = {{"features"}, {"direction"}, {"count"}, {"spacing"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  LinearPattern p{.features = r.field_with<std::vector<std::string>>("features", read_id_list),
                  .direction = r.field<ExprPoint3>("direction"),
                  .count = r.field<Expr>("count"),
                  .spacing = r.field<Expr>("spacing")};
  return r.finish(std::move(p));
}

// An absent angle is kept as absent, not replaced by a full turn, so writing the record back adds
// no member.
JsonResult<CircularPattern> read_circular_pattern(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "CircularPattern",
                               .members = {{"features"}, {"axis"}, {"count"}, {"angle"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  CircularPattern p{.features = r.field_with<std::vector<std::string>>("features", read_id_list),
                    .axis = r.field_with<Axis3>("axis", read_axis3),
                    .count = r.field<Expr>("count"),
                    .angle = r.optional<Expr>("angle")};
  return r.finish(std::move(p));
}

// The table names the tag so that `type` passes without counting as a member of the record.
JsonResult<Mirror> read_mirror(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "Mirror", .members = {{"features"}, {"plane"}}, .tag = kFeatureTag};
  RecordReader r(v, spec);
  Mirror m{.features = r.field_with<std::vector<std::string>>("features", read_id_list),
           .plane = r.field<Plane>("plane")};
  return r.finish(std::move(m));
}

void write_linear_pattern_members(json::JsonWriter& w, const LinearPattern& p) {
  w.key("features");
  write_feature_ids(w, p.features);
  w.key("direction");
  write_expr_point3(w, p.direction);
  w.key("count");
  write_expr(w, p.count);
  w.key("spacing");
  write_expr(w, p.spacing);
}

void write_circular_pattern_members(json::JsonWriter& w, const CircularPattern& p) {
  w.key("features");
  write_feature_ids(w, p.features);
  w.key("axis");
  write_axis3(w, p.axis);
  w.key("count");
  write_expr(w, p.count);
  write_optional_expr(w, "angle", p.angle);
}

void write_mirror_members(json::JsonWriter& w, const Mirror& m) {
  w.key("features");
  write_feature_ids(w, m.features);
  w.key("plane");
  write_plane(w, m.plane);
}

}  // namespace lv::part
