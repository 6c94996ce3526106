/*
 * Converts views between JSON and the View record. Text is read through a callback that gets a
 * member's position in a table, while parsed values are read by member name; both use the same two
 * tables, so they agree on names and on what may be absent. Writing has a single path, and the
 * value form is built from it. The table order, the numbered cases of the text reader and the
 * order of the writer belong together and have to change together.
 */
#include "core/drawing/view_records.hpp"

#include <utility>

#include "core/drawing/sheet_records.hpp"
#include "kernel/json/record.hpp"

namespace lv::drawing {

using json::JsonValue;
using json::TextReader;

namespace {

// The order matters twice: a positional array such as `["front","detail"]` is matched against it,
// and read_view_into switches on the index. No member is required, so `{}` is a valid record. The
// table is built on first use and lives until the program ends, which keeps the returned reference
// valid.
const json::RecordSpec& view_spec() {
  static const json::RecordSpec spec{.name = "View",
                                     .members = {{"id", false},
                                                 {"type", false},
                                                 {"orientation", false},
                                                 {"position", false},
                                                 {"scale", false},
                                                 {"showHidden", false},
                                                 {"showTangent", false},
                                                 {"showCenterlines", false},
                                                 {"label", false},
                                                 {"parent", false},
                                                 {"center", false},
                                                 {"radius", false},
                                                 {"plane", false},
                                                 {"name", false},
                                                 {"sheet", false},
                                                 {"explode", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

// `point` is the one member a plane cannot leave out.
const json::RecordSpec& plane_spec() {
  static const json::RecordSpec spec{.name = "SectionPlane",
                                     .members = {{"point"}, {"direction", false}, {"flip", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

// parse_scale reports a plain string, which is wrapped here so that a bad scale travels as the
// same error type as other record failures. The text `1:2` gives 0.5.
Read<double> view_scale_from_value(const JsonValue& v) {
  auto scale = parse_scale(v);
  if (!scale) return std::unexpected(json::json_error(std::move(scale.error())));
  return *scale;
}

// A null leaves the member absent instead of failing. The lambda adapts the reader's member
// function to the callable that read_nullable takes; the two helpers below do the same.
Status read_nullable_string(TextReader& r, std::optional<std::string>& out) {
  return read_nullable(r, out, [](TextReader& t) { return t.read_string(); });
}

Status read_nullable_number(TextReader& r, std::optional<double>& out) {
  return read_nullable(r, out, [](TextReader& t) { return t.read_f64(); });
}

Status read_nullable_bool(TextReader& r, std::optional<bool>& out) {
  return read_nullable(r, out, [](TextReader& t) { return t.read_bool(); });
}

}  // namespace

Read<SectionPlane> read_section_plane(TextReader& r) {
  // Starts from the struct's defaults, so members missing from the text stay vertical and
  // unflipped without further code.
  SectionPlane plane;
  LV_DRW_CHECK(json::read_text_record(r, plane_spec(), [&](std::size_t i) -> Status {
    if (i == 0) {
      LV_DRW_TRY(p, read_point2(r));
      plane.point = *p;
      return {};
    }
    // Direction and flip may be left out but not set to null, since they are read without the
    // nullable helper: `"flip":null` is an error.
    if (i == 1) {
      LV_DRW_TRY(d, read_word<SectionDirection>(r));
      plane.direction = *d;
      return {};
    }
    // What remains is index 2, as the table has three members.
    LV_DRW_TRY(b, r.read_bool());
    plane.flip = *b;
    return {};
  }));
  return plane;
}

Read<SectionPlane> section_plane_from_value(const JsonValue& v) {
  json::RecordReader r(v, plane_spec());
  SectionPlane plane;
  plane.point = r.field_with<core::Point2>("point", point2_from_value);
  // The fallbacks repeat the defaults in SectionPlane, which the text reader relies on. Changing
  // one side alone would make the same record read differently from text and from a value.
  plane.direction = r.defaulted_with<SectionDirection>("direction", SectionDirection::Vertical,
                                                       word_from_value<SectionDirection>);
  plane.flip = r.defaulted<bool>("flip", false);
  // The field calls above return plain values, so a failure among them comes out here. The plane
  // must not be used before this result has been checked.
  return r.finish(std::move(plane));
}

namespace {

// Reads into a record in place, so that a long list grows without moving
// each record through temporaries.
Status read_view_into(TextReader& r, View& view) {
  // The index is the position in view_spec, so 4 is `scale` and 12 is `plane`. Inserting a member
  // in the middle of the table shifts the cases after it.
  return json::read_text_record(r, view_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      // Unlike the cases from 2 on, `id` and `type` refuse null; they may be absent and then keep
      // the record's defaults.
      case 0: {
        LV_DRW_TRY(s, r.read_string());
        view.id = std::move(*s);
        return {};
      }
      case 1: {
        LV_DRW_TRY(kind, read_word<ViewKind>(r));
        view.type = *kind;
        return {};
      }
      case 2: return read_nullable(r, view.orientation, read_word<ViewOrientation>);
      case 3: return read_nullable(r, view.position, read_point2);
      case 4: return read_nullable(r, view.scale, read_scale);
      case 5: return read_nullable_bool(r, view.show_hidden);
      case 6: return read_nullable_bool(r, view.show_tangent);
      case 7: return read_nullable_bool(r, view.show_centerlines);
      case 8: return read_nullable_string(r, view.label);
      case 9: return read_nullable_string(r, view.parent);
      case 10: return read_nullable(r, view.center, read_point2);
      case 11: return read_nullable_number(r, view.radius);
      case 12: return read_nullable(r, view.plane, read_section_plane);
      case 13: return read_nullable_string(r, view.name);
      case 14: return read_nullable_string(r, view.sheet);
      // Stands for index 15, `explode`. A member appended to the table without its own case would
      // end up here and overwrite it.
      default: return read_nullable_number(r, view.explode);
    }
  });
}

}  // namespace

Read<View> read_view(TextReader& r) {
  View view;
  LV_DRW_CHECK(read_view_into(r, view));
  return view;
}

Read<std::vector<View>> read_views(TextReader& r) {
  std::vector<View> views;
  // Each record is filled inside the vector. The reference from emplace_back is used for that one
  // element, because the next growth may move the elements. If an entry fails, the half-filled
  // list is dropped with the error.
  LV_DRW_CHECK(json::read_text_sequence(r, [&](std::size_t) { return read_view_into(r, views.emplace_back()); }));
  return views;
}

Read<View> view_from_value(const JsonValue& v) {
  json::RecordReader r(v, view_spec());
  View view;
  // An absent id becomes an empty string here rather than an error; validate_drawing judges ids
  // later.
  view.id = r.defaulted<std::string>("id", std::string());
  view.type = r.defaulted_with<ViewKind>("type", ViewKind::Standard, word_from_value<ViewKind>);
  // From here on, null and absent give the same result, an empty optional, matching the nullable
  // reads of the text path.
  view.orientation = r.optional_with<ViewOrientation>("orientation", word_from_value<ViewOrientation>);
  view.position = r.optional_with<core::Point2>("position", point2_from_value);
  view.scale = r.optional_with<double>("scale", view_scale_from_value);
  view.show_hidden = r.optional<bool>("showHidden");
  view.show_tangent = r.optional<bool>("showTangent");
  view.show_centerlines = r.optional<bool>("showCenterlines");
  view.label = r.optional<std::string>("label");
  view.parent = r.optional<std::string>("parent");
  view.center = r.optional_with<core::Point2>("center", point2_from_value);
  view.radius = r.optional<double>("radius");
  view.plane = r.optional_with<SectionPlane>("plane", section_plane_from_value);
  view.name = r.optional<std::string>("name");
  view.sheet = r.optional<std::string>("sheet");
  view.explode = r.optional<double>("explode");
  return r.finish(std::move(view));
}

std::expected<View, std::string> decode_drawing_value(const JsonValue& v, std::string_view label) {
  auto view = view_from_value(v);
  // The caller gets plain text with its label in front, not the structured error.
  if (!view) return std::unexpected(invalid_record_text(label, view.error()));
  return std::move(*view);
}

void write_view(json::JsonWriter& w, const View& view) {
  w.begin_object();
  w.member("id", std::string_view(view.id));
  // The id and type are written even when they hold defaults; the members below appear when set,
  // so an empty record becomes `{"id":"","type":"standard"}`.
  w.member("type", word_text(view.type));
  if (view.orientation) w.member("orientation", word_text(*view.orientation));
  if (view.position) write_point2(w.key("position"), *view.position);
  // Written as a floating-point number, so a whole value keeps its fraction: 5 becomes 5.0.
  if (view.scale) w.key("scale").float_number(*view.scale);
  if (view.show_hidden) w.member("showHidden", *view.show_hidden);
  if (view.show_tangent) w.member("showTangent", *view.show_tangent);
  if (view.show_centerlines) w.member("showCenterlines", *view.show_centerlines);
  if (view.label) w.member("label", std::string_view(*view.label));
  if (view.parent) w.member("parent", std::string_view(*view.parent));
  if (view.center) write_point2(w.key("center"), *view.center);
  if (view.radius) w.key("radius").float_number(*view.radius);
  if (view.plane) {
    w.key("plane").begin_object();
    write_point2(w.key("point"), view.plane->point);
    // The direction is written even when it is the default, while a false flip is left out and
    // reads back as false.
    w.member("direction", word_text(view.plane->direction));
    if (view.plane->flip) w.member("flip", true);
    w.end_object();
  }
  if (view.name) w.member("name", std::string_view(*view.name));
  if (view.sheet) w.member("sheet", std::string_view(*view.sheet));
  if (view.explode) w.key("explode").float_number(*view.explode);
  w.end_object();
}

void write_views(json::JsonWriter& w, const std::vector<View>& views) {
  // Writes its own key, so the writer must be inside an open object when this is called.
  w.key("views").begin_array();
  for (const View& v : views) write_view(w, v);
  w.end_array();
}

// Goes through write_view, so there is no second list of members to keep in step with the file
// form.
json::JsonValue encode_view_value(const View& view) { return value_form(view, write_view); }

}  // namespace lv::drawing
