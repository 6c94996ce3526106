/*
 * Reads box, cylinder and sphere records from JSON and writes their members back. Dimensions are
 * required, while placement, operation and target are optional, and an absent one stays absent
 * through reading and writing. No default is filled in here, so code that uses the records has to
 * decide what absence means. The member tables also name the type tag, which the writers leave to
 * their caller.
 */
#include "core/part/features/primitives.hpp"

namespace lv::part {

using json::RecordReader;
using json::RecordSpec;

// Center and corner are read independently: having both, one or neither still gives a record. The
// initializers must follow the order of the struct's fields, as C++ requires of designated
// initializers.
JsonResult<BoxFeature> read_box(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "BoxFeature",
                               .members = {{"size"}, {"center"}, {"corner"}, {"operation"}, {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  BoxFeature b{.size = r.field<ExprPoint3>("size"),
               .center = r.optional<ExprPoint3>("center"),
               .corner = r.optional<ExprPoint3>("corner"),
               .operation = r.optional<SolidOperation>("operation"),
               .target = r.optional<std::string>("target")};
  return r.finish(std::move(b));
}

// The axis is one of the words `X`, `Y` and `Z` in upper case; `z` is an error.
JsonResult<Cylinder> read_cylinder(const json::JsonValue& v) {
  static const RecordSpec spec{
      .name = "Cylinder",
      .members = {{"radius"}, {"height"}, {"base"}, {"axis"}, {"operation"}, {"target"}},
      .tag = kFeatureTag};
  RecordReader r(v, spec);
  Cylinder c{.radius = r.field<Expr>("radius"),
             .height = r.field<Expr>("height"),
             .base = r.optional<ExprPoint3>("base"),
             .axis = r.optional<AxisName>("axis"),
             .operation = r.optional<SolidOperation>("operation"),
             .target = r.optional<std::string>("target")};
  return r.finish(std::move(c));
}

JsonResult<Sphere> read_sphere(const json::JsonValue& v) {
  static const RecordSpec spec{.name = "Sphere",
                               .members = {{"radius"}, {"center"}, {"operation"}, {"target"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  Sphere s{.radius = r.field<Expr>("radius"),
           .center = r.optional<ExprPoint3>("center"),
           .operation = r.optional<SolidOperation>("operation"),
           .target = r.optional<std::string>("target")};
  return r.finish(std::move(s));
}

// Keys go out in the order of the reader's table. Size has no presence check because a record
// cannot be without it.
void write_box_members(json::JsonWriter& w, const BoxFeature& b) {
  w.key("size");
  write_expr_point3(w, b.size);
  write_optional_with(w, "center", b.center, write_expr_point3);
  write_optional_with(w, "corner", b.corner, write_expr_point3);
  write_optional_word(w, "operation", b.operation);
  write_optional_string(w, "target", b.target);
}

void write_cylinder_members(json::JsonWriter& w, const Cylinder& c) {
  w.key("radius");
  write_expr(w, c.radius);
  w.key("height");
  write_expr(w, c.height);
  write_optional_with(w, "base", c.base, write_expr_point3);
  write_optional_word(w, "axis", c.axis);
  write_optional_word(w, "operation", c.operation);
  write_optional_string(w, "target", c.target);
}

void write_sphere_members(json::JsonWriter& w, const Sphere& s) {
  w.key("radius");
  write_expr(w, s.radius);
  write_optional_with(w, "center", s.center, write_expr_point3);
  write_optional_word(w, "operation", s.operation);
  write_optional_string(w, "target", s.target);
}

}  // namespace lv::part
