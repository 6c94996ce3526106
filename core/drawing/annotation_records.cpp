/*
 * Reads annotations from JSON text or from a JSON value and writes them back, with one record for
 * every kind. Both read paths share the member table of annotation_spec: the text path picks a
 * field by the member's position in it, the value path by the member's name. Writing leaves out
 * absent values, empty lists and a false diameter, and reading fills in the same defaults. A new
 * member therefore has to go into the table, the switch, the value reader and the writer together.
 */
#include "core/drawing/annotation_records.hpp"

#include <utility>

#include <fmt/format.h>

#include "kernel/json/record.hpp"

namespace lv::drawing {

using json::JsonValue;
using json::TextReader;

namespace {

// The order is a contract with read_annotation_into, whose switch uses these positions: "id" is 0
// and "density" is 17. Inserting a member in the middle shifts every case after it. The `false`
// marks a member that may be missing; only "type" is required.
const json::RecordSpec& annotation_spec() {
  static const json::RecordSpec spec{.name = "Annotation",
                                     .members = {{"id", false},
                                                 {"type"},
                                                 {"view", false},
                                                 {"refs", false},
                                                 {"text", false},
                                                 {"position", false},
                                                 {"height", false},
                                                 {"sheet", false},
                                                 {"dimension", false},
                                                 {"characteristic", false},
                                                 {"tolerance", false},
                                                 {"diameter", false},
                                                 {"modifier", false},
                                                 {"datums", false},
                                                 {"process", false},
                                                 {"structure", false},
                                                 {"columns", false},
                                                 {"density", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

// A read word of the kind to the kind: "fcf" and "geometric_tolerance" are
// feature control frames.
AnnotationKind kind_of_read_word(std::size_t i) {
  // Runs parallel to kAnnotationKindReadWords, so the two must change together. The index cannot
  // simply be cast to the enum, because words 5, 6 and 7 all mean the same kind: "balloon" is word
  // 10 but enumerator 8.
  static constexpr std::array<AnnotationKind, 11> kKinds{
      AnnotationKind::Note,          AnnotationKind::HoleCallout,         AnnotationKind::Centerline,
      AnnotationKind::CenterMark,    AnnotationKind::Datum,               AnnotationKind::FeatureControlFrame,
      AnnotationKind::FeatureControlFrame, AnnotationKind::FeatureControlFrame, AnnotationKind::SurfaceFinish,
      AnnotationKind::BomTable,      AnnotationKind::Balloon};
  // An index past the table throws instead of reading beyond it.
  return kKinds.at(i);
}

Read<AnnotationKind> read_kind(TextReader& r) {
  LV_DRW_TRY(i, json::read_text_word(r, kAnnotationKindReadWords));
  return kind_of_read_word(*i);
}

// The counterpart of read_kind for values. Both use the same word list and the same mapping, so a
// name accepted in text is accepted in a value too.
Read<AnnotationKind> kind_from_value(const JsonValue& v) {
  LV_DRW_TRY(i, json::read_unit_word(v, kAnnotationKindReadWords));
  return kind_of_read_word(*i);
}

Read<std::vector<BomColumn>> read_columns(TextReader& r) {
  std::vector<BomColumn> columns;
  // When an element is refused, the error is returned and the columns gathered so far are dropped
  // with the local vector.
  LV_DRW_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_DRW_TRY(c, read_word<BomColumn>(r));
    columns.push_back(*c);
    return {};
  }));
  return columns;
}

Read<std::vector<BomColumn>> columns_from_value(const JsonValue& v) {
  return json::read_sequence<BomColumn>(v, word_from_value<BomColumn>);
}

// Assigns only after the whole list has been read, so `out` keeps its old content on failure.
Status read_list(TextReader& r, std::vector<std::string>& out) {
  LV_DRW_TRY(items, read_string_list(r));
  out = std::move(*items);
  return {};
}

}  // namespace

// Only the two runouts differ from their written words: "runout" becomes "circular runout", and
// "total_runout" loses its underscore. The others keep theirs, so a profile of a line is still
// named "profile_line".
std::string_view characteristic_display_name(GdtCharacteristic c) {
  if (c == GdtCharacteristic::Runout) return "circular runout";
  if (c == GdtCharacteristic::TotalRunout) return "total runout";
  return word_text(c);
}

namespace {

// Reads into a record in place, so that a long list grows without moving
// each record through temporaries.
Status read_annotation_into(TextReader& r, Annotation& a) {
  // `i` is the member's position in annotation_spec. A member that is missing from the text leaves
  // its field untouched, so `a` has to come in freshly constructed for the defaults to hold.
  return json::read_text_record(r, annotation_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        LV_DRW_TRY(s, r.read_string());
        a.id = std::move(*s);
        return {};
      }
      case 1: {
        LV_DRW_TRY(kind, read_kind(r));
        a.type = *kind;
        return {};
      }
      case 2: return read_nullable_string(r, a.view);
      case 3: return read_list(r, a.refs);
      case 4: return read_nullable_string(r, a.text);
      case 5: return read_nullable(r, a.position, read_point2);
      case 6: return read_nullable_number(r, a.height);
      case 7: return read_nullable_string(r, a.sheet);
      case 8: return read_nullable_string(r, a.dimension);
      case 9: return read_nullable(r, a.characteristic, read_word<GdtCharacteristic>);
      case 10: return read_nullable_number(r, a.tolerance);
      case 11: {
        LV_DRW_TRY(b, r.read_bool());
        a.diameter = *b;
        return {};
      }
      case 12: return read_nullable(r, a.modifier, read_word<MaterialModifier>);
      case 13: return read_list(r, a.datums);
      case 14: return read_nullable(r, a.process, read_word<SurfaceFinishProcess>);
      case 15: return read_nullable(r, a.structure, read_word<BomStructure>);
      case 16: {
        LV_DRW_TRY(columns, read_columns(r));
        a.columns = std::move(*columns);
        return {};
      }
      // Position 17, "density", is handled here as the last one. A member added after it needs its
      // own case, or its value would be read into the density.
      default: return read_nullable_number(r, a.density);
    }
  });
}

}  // namespace

Read<Annotation> read_annotation(TextReader& r) {
  Annotation a;
  // On failure the error is returned and the partly filled record is dropped.
  LV_DRW_CHECK(read_annotation_into(r, a));
  return a;
}

Read<std::vector<Annotation>> read_annotations(TextReader& r) {
  std::vector<Annotation> annotations;
  // Each record is appended first and then filled in place. The reference from emplace_back is
  // used only until that record is finished, so it does not matter that the vector may move its
  // records when the next one is added.
  LV_DRW_CHECK(
      json::read_text_sequence(r, [&](std::size_t) { return read_annotation_into(r, annotations.emplace_back()); }));
  return annotations;
}

Read<Annotation> annotation_from_value(const JsonValue& v) {
  // The calls below return plain values even when a member is wrong; failures come out only in
  // finish, which gives either the record or an error. Nothing may act on the fields before that.
  json::RecordReader r(v, annotation_spec());
  Annotation a;
  a.id = r.defaulted<std::string>("id", std::string());
  // The one member without a fallback: a record that lacks its type is refused, not taken for a
  // note, even though Note is the default in the struct.
  a.type = r.field_with<AnnotationKind>("type", kind_from_value);
  a.view = r.optional<std::string>("view");
  a.refs = r.defaulted_with<std::vector<std::string>>("refs", {}, string_list_from_value);
  a.text = r.optional<std::string>("text");
  a.position = r.optional_with<core::Point2>("position", point2_from_value);
  a.height = r.optional<double>("height");
  a.sheet = r.optional<std::string>("sheet");
  a.dimension = r.optional<std::string>("dimension");
  a.characteristic = r.optional_with<GdtCharacteristic>("characteristic", word_from_value<GdtCharacteristic>);
  a.tolerance = r.optional<double>("tolerance");
  a.diameter = r.defaulted<bool>("diameter", false);
  a.modifier = r.optional_with<MaterialModifier>("modifier", word_from_value<MaterialModifier>);
  a.datums = r.defaulted_with<std::vector<std::string>>("datums", {}, string_list_from_value);
  a.process = r.optional_with<SurfaceFinishProcess>("process", word_from_value<SurfaceFinishProcess>);
  a.structure = r.optional_with<BomStructure>("structure", word_from_value<BomStructure>);
  a.columns = r.defaulted_with<std::vector<BomColumn>>("columns", {}, columns_from_value);
  a.density = r.optional<double>("density");
  return r.finish(std::move(a));
}

std::expected<Annotation, std::string> decode_annotation_value(const JsonValue& v) {
  // The same reading as annotation_from_value, with the error turned into message text for callers
  // that do not handle the structured one.
  auto a = annotation_from_value(v);
  if (!a) return std::unexpected(invalid_record_text("annotation", a.error()));
  return std::move(*a);
}

void write_annotation(json::JsonWriter& w, const Annotation& a) {
  w.begin_object();
  w.member("id", std::string_view(a.id));
  // Writes the one standard word of the kind. A frame read as "fcf" or "geometric_tolerance" comes
  // out as "feature_control_frame", so reading and writing back can change the word but not the
  // kind.
  w.member("type", word_text(a.type));
  if (a.view) w.member("view", std::string_view(*a.view));
  if (!a.refs.empty()) write_string_list(w.key("refs"), a.refs);
  if (a.text) w.member("text", std::string_view(*a.text));
  if (a.position) write_point2(w.key("position"), *a.position);
  if (a.height) w.key("height").float_number(*a.height);
  if (a.sheet) w.member("sheet", std::string_view(*a.sheet));
  if (a.dimension) w.member("dimension", std::string_view(*a.dimension));
  if (a.characteristic) w.member("characteristic", word_text(*a.characteristic));
  if (a.tolerance) w.key("tolerance").float_number(*a.tolerance);
  // Both readers start from false, so leaving a false out loses nothing. The same holds for the
  // empty lists.
  if (a.diameter) w.member("diameter", true);
  if (a.modifier) w.member("modifier", word_text(*a.modifier));
  if (!a.datums.empty()) write_string_list(w.key("datums"), a.datums);
  if (a.process) w.member("process", word_text(*a.process));
  if (a.structure) w.member("structure", word_text(*a.structure));
  if (!a.columns.empty()) {
    w.key("columns").begin_array();
    for (BomColumn c : a.columns) w.string(word_text(c));
    w.end_array();
  }
  if (a.density) w.key("density").float_number(*a.density);
  w.end_object();
}

void write_annotations(json::JsonWriter& w, const std::vector<Annotation>& annotations) {
  // Unlike the lists inside a record, this key is written even for an empty list, which gives an
  // empty array. The caller must have an object open, since a key is written first.
  w.key("annotations").begin_array();
  for (const Annotation& a : annotations) write_annotation(w, a);
  w.end_array();
}

json::JsonValue encode_annotation_value(const Annotation& annotation) {
  // Built on write_annotation, so that the value form follows the same rules for left-out members
  // as the text.
  return value_form(annotation, write_annotation);
}

std::optional<std::string> fcf_refs_error(const Annotation& annotation) {
  // One reference is enough to pass; whether it names an edge of the view is not checked here.
  if (!annotation.refs.empty()) return std::nullopt;
  return fmt::format("{} '{}': needs refs: [an edge of the view]", "feature control frame", annotation.id);
}

// Puts the annotation's id in front of the message, so that the failing frame can be found among
// several.
std::string fcf_error(const Annotation& annotation, std::string message) {
  return fmt::format("feature control frame '{}': {}", annotation.id, message);
}

}  // namespace lv::drawing
