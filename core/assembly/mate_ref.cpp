/*
 * Reads and writes the references that mates hold, from a text stream or from a parsed value. Both
 * readers share ref_spec and fill a MateRef without asking how many geometry members are set;
 * geometry_member_count gives that number to code that cares. A fixed point takes the same route
 * on both paths: the text reader parses one whole value and passes it to ref_point_from_value,
 * since its form is known only from the value itself.
 */
#include "core/assembly/mate_ref.hpp"

#include <utility>

#include "kernel/json/record.hpp"

namespace lv::assembly {

using json::JsonError;
using json::JsonValue;
using json::TextReader;

namespace {

constexpr std::string_view kRefPointName = "RefPoint";

// The position of each name is the case number in read_mate_ref, from `component` at 0 to `plane`
// at 7, so both must change together.
const json::RecordSpec& ref_spec() {
  static const json::RecordSpec spec{.name = "MateRef",
                                     .members = {{"component"},
                                                 {"body", false},
                                                 {"face", false},
                                                 {"edge", false},
                                                 {"vertex", false},
                                                 {"point", false},
                                                 {"axis", false},
                                                 {"plane", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

// The coordinate form of a point: exactly three numbers or texts.
std::optional<part::ExprPoint3> coordinates_of(const JsonValue& v) {
  const json::JsonArray* a = v.as_array();
  // The size test comes before any element is read, so [1, 2] is refused here and the indexing
  // below stays in range.
  if (a == nullptr || a->size() != 3) return std::nullopt;
  std::array<part::Expr, 3> xyz;
  for (std::size_t i = 0; i < 3; ++i) {
    auto e = part::read_expr((*a)[i]);
    // The reason for a bad element is dropped on purpose: no triple means the caller goes on to
    // try the text form.
    if (!e) return std::nullopt;
    xyz[i] = std::move(*e);
  }
  return part::ExprPoint3{std::move(xyz[0]), std::move(xyz[1]), std::move(xyz[2])};
}

// Works for std::optional and HeapOptional alike, as it needs just reset and assignment from the
// value. `component` does not pass through here, because it has no unset state for a null to
// select.
template <class Out, class F>
Status read_optional(TextReader& r, Out& out, F&& read) {
  LV_ASM_TRY(null, r.skip_null());
  if (*null) {
    out.reset();
    return {};
  }
  LV_ASM_TRY(value, read(r));
  out = std::move(*value);
  return {};
}

}  // namespace

// `component` and `body` are not counted, since they say where to look and not what to find. A
// reference with `face` and `point` gives 2, which resolve_mate_ref refuses.
std::size_t geometry_member_count(const MateRef& ref) {
  return static_cast<std::size_t>(ref.face.has_value()) + static_cast<std::size_t>(ref.edge.has_value()) +
         static_cast<std::size_t>(ref.vertex.has_value()) + static_cast<std::size_t>(ref.point.has_value()) +
         static_cast<std::size_t>(ref.axis.has_value()) + static_cast<std::size_t>(ref.plane.has_value());
}

Read<RefPoint> ref_point_from_value(const JsonValue& v) {
  // An array of three is tried first, then a text. Any text is accepted at this stage; a word
  // other than "origin" is turned down later, in resolve_mate_ref.
  if (auto xyz = coordinates_of(v)) return RefPoint{std::move(*xyz)};
  if (const std::string* text = v.as_string()) return RefPoint{*text};
  return std::unexpected(json::json_error(json::untagged_mismatch(kRefPointName)));
}

Read<RefPoint> read_ref_point(TextReader& r) {
  LV_ASM_TRY(value, r.read_value());
  auto point = ref_point_from_value(*value);
  // ref_point_from_value sees the value but not the reader, so its error is passed through
  // at_reader here.
  if (!point) return std::unexpected(at_reader(r, point.error()));
  return std::move(*point);
}

Read<MateRef> read_mate_ref(TextReader& r) {
  MateRef ref;
  LV_ASM_CHECK(json::read_text_record(r, ref_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        LV_ASM_TRY(s, r.read_string());
        ref.component = std::move(*s);
        return {};
      }
      case 1: return read_optional(r, ref.body, [](TextReader& t) { return t.read_string(); });
      case 2: return read_optional(r, ref.face, read_face_selector_text);
      case 3: return read_optional(r, ref.edge, read_edge_selector_text);
      case 4: return read_optional(r, ref.vertex, read_expr_triple_text);
      case 5: return read_optional(r, ref.point, read_ref_point);
      case 6: return read_optional(r, ref.axis, read_word_text_of<part::AxisName>);
      default: return read_optional(r, ref.plane, read_word_text_of<part::BasePlane>);
    }
  }));
  return ref;
}

Read<MateRef> mate_ref_from_value(const JsonValue& v) {
  json::RecordReader r(v, ref_spec());
  MateRef ref;
  ref.component = r.field<std::string>("component");
  ref.body = r.optional<std::string>("body");
  // The array policy is passed on explicitly so that an overlong selector array is treated in the
  // same way as an overlong reference.
  ref.face = r.optional_with<part::FaceSelector>(
      "face", [](const JsonValue& m) { return part::read_face_selector(m, json::TooLongArray::FewerElementsInArray); });
  ref.edge = r.optional_with<part::EdgeSelector>(
      "edge", [](const JsonValue& m) { return part::read_edge_selector(m, json::TooLongArray::FewerElementsInArray); });
  ref.vertex = r.optional_with<part::ExprPoint3>("vertex", expr_triple_from_value);
  ref.point = r.optional_with<RefPoint>("point", ref_point_from_value);
  ref.axis = r.optional_with<part::AxisName>("axis", word_from_value_of<part::AxisName>);
  ref.plane = r.optional_with<part::BasePlane>("plane", word_from_value_of<part::BasePlane>);
  // Failures of the member calls above surface here, so ref must not be returned directly.
  return r.finish(std::move(ref));
}

void write_mate_ref_text(json::JsonWriter& w, const MateRef& ref) {
  w.begin_object();
  w.member("component", std::string_view(ref.component));
  if (ref.body) w.member("body", std::string_view(*ref.body));
  if (ref.face) part::write_face_selector(w.key("face"), *ref.face);
  if (ref.edge) part::write_edge_selector(w.key("edge"), *ref.edge);
  if (ref.vertex) part::write_expr_point3(w.key("vertex"), *ref.vertex);
  if (ref.point) {
    w.key("point");
    // The key is already written, so exactly one value must follow. RefPoint has two alternatives,
    // which is why the other branch can take the string without a test.
    if (const auto* xyz = std::get_if<part::ExprPoint3>(&ref.point->value)) {
      part::write_expr_point3(w, *xyz);
    } else {
      w.string(std::get<std::string>(ref.point->value));
    }
  }
  if (ref.axis) w.member("axis", part::word_text(*ref.axis));
  if (ref.plane) w.member("plane", part::word_text(*ref.plane));
  w.end_object();
}

}  // namespace lv::assembly
