/*
 * Reads and writes the import record and its nested source, transform and rotation. Reading goes
 * down through the nested readers, each of which collects its members and settles success or
 * failure in finish. Writing follows the same nesting, with the nested writers producing whole
 * objects and the top one adding members to an object already open. No file is opened here; paths
 * and names pass through as strings.
 */
#include "core/part/features/import_feature.hpp"

namespace lv::part {

using json::JsonValue;
using json::RecordReader;
using json::RecordSpec;

// All four members are optional and no rule links them, so `{}` reads as a source that names
// nothing. Choosing between `embedded` and `path` is left to the code that uses the record.
JsonResult<ImportSource> read_import_source(const JsonValue& v) {
  static const RecordSpec spec{.name = "ImportSource",
                               .members = {{"embedded"}, {"path"}, {"name"}, {"link"}}};
  RecordReader r(v, spec);
  ImportSource s{.embedded = r.optional<std::string>("embedded"),
                 .path = r.optional<std::string>("path"),
                 .name = r.optional<std::string>("name"),
                 .link = r.optional<bool>("link")};
  return r.finish(std::move(s));
}

// Both members are required: a rotation is either given whole, with axis and angle, or left out of
// the transform.
JsonResult<ImportRotate> read_import_rotate(const JsonValue& v) {
  static const RecordSpec spec{.name = "ImportRotate", .members = {{"axis"}, {"angle"}}};
  RecordReader r(v, spec);
  ImportRotate rot{.axis = r.field_with<Axis3>("axis", read_axis3),
                   .angle = r.field<Expr>("angle")};
  return r.finish(std::move(rot));
}

// Either part may be missing, and an empty transform stays distinct from no transform at all.
JsonResult<ImportTransform> read_import_transform(const JsonValue& v) {
  static const RecordSpec spec{.name = "ImportTransform", .members = {{"rotate"}, {"translate"}}};
  RecordReader r(v, spec);
  ImportTransform t{.rotate = r.optional_with<ImportRotate>("rotate", read_import_rotate),
                    .translate = r.optional<ExprPoint3>("translate")};
  return r.finish(std::move(t));
}

// `source` alone is required. The remaining members stay unset when missing, and no defaults are
// filled in here.
JsonResult<ImportFeature> read_import(const JsonValue& v) {
  static const RecordSpec spec{.name = "ImportFeature",
                               .members = {{"source"}, {"bodies"}, {"transform"}, {"operation"},
                                           {"target"}, {"skipHidden"}, {"placed"}},
                               .tag = kFeatureTag};
  RecordReader r(v, spec);
  ImportFeature f{.source = r.field_with<ImportSource>("source", read_import_source),
                  .bodies = r.optional<std::vector<std::uint32_t>>("bodies"),
                  .transform = r.optional_with<ImportTransform>("transform", read_import_transform),
                  .operation = r.optional<SolidOperation>("operation"),
                  .target = r.optional<std::string>("target"),
                  .skip_hidden = r.optional<bool>("skipHidden"),
                  .placed = r.optional<bool>("placed")};
  return r.finish(std::move(f));
}

void write_import_source(json::JsonWriter& w, const ImportSource& s) {
  w.begin_object();
  write_optional_string(w, "embedded", s.embedded);
  write_optional_string(w, "path", s.path);
  write_optional_string(w, "name", s.name);
  write_optional_bool(w, "link", s.link);
  w.end_object();
}

void write_import_transform(json::JsonWriter& w, const ImportTransform& t) {
  w.begin_object();
  // The rotation's object is written in place, and both its members are written without a test
  // because read_import_rotate requires them.
  if (t.rotate) {
    w.key("rotate").begin_object();
    w.key("axis");
    write_axis3(w, t.rotate->axis);
    w.key("angle");
    write_expr(w, t.rotate->angle);
    w.end_object();
  }
  write_optional_with(w, "translate", t.translate, write_expr_point3);
  w.end_object();
}

// Adds members to the caller's open object, in the order ImportFeature declares them.
void write_import_members(json::JsonWriter& w, const ImportFeature& f) {
  w.key("source");
  write_import_source(w, f.source);
  // Tests whether the list was given, not whether it has entries. An unset list writes nothing, an
  // empty one writes `[]`, and one holding 0 and 2 writes `[0,2]`, so the three cases stay apart
  // when read back.
  if (f.bodies) {
    w.key("bodies").begin_array();
    for (std::uint32_t b : *f.bodies) w.unsigned_integer(b);
    w.end_array();
  }
  write_optional_with(w, "transform", f.transform, write_import_transform);
  write_optional_word(w, "operation", f.operation);
  write_optional_string(w, "target", f.target);
  write_optional_bool(w, "skipHidden", f.skip_hidden);
  write_optional_bool(w, "placed", f.placed);
}

}  // namespace lv::part
