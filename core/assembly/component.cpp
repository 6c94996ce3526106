/*
 * Reads the components of an assembly from JSON, writes them back, and turns their transforms into
 * placements. There are two ways in: straight from text through a TextReader, or from a parsed
 * JsonValue. Both share the record specs and the source kind helpers, so they agree on member
 * names and on most messages. Reading checks the shape of the data; whether a transform makes
 * sense is checked later, when placement_from_transform is called. The writer leaves out members
 * that hold their default, and the readers fill those defaults in again.
 */
#include "core/assembly/component.hpp"

#include <cmath>
#include <utility>

#include "core/part/document_json.hpp"
#include "core/part/record_helpers.hpp"
#include "kernel/json/record.hpp"

namespace lv::assembly {

using json::JsonValue;
using json::TextReader;
using json::TokenKind;

namespace {

// Degrees times this gives radians: 90 becomes about 1.5708.
constexpr double kDegreesToRadians = 0.017453292519943295;
// A quaternion shorter than this has no direction to normalise.
constexpr double kMinQuaternionNorm = 1e-12;

// The text reader hands its callback a member's position in this list, so read_transform depends
// on the order: 0 position, 1 rotation, 2 quaternion. Reordering the names here would store values
// in the wrong fields.
const json::RecordSpec& transform_spec() {
  static const json::RecordSpec spec{
      .name = "Transform",
      .members = {{"position", false}, {"rotation", false}, {"quaternion", false}},
      .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

// The positions are the case numbers in read_component, from 0 for id to 7 for material; a new
// member needs a matching case there. The source is the one member listed without false, and
// component_from_value likewise fetches it with field_with instead of an optional read.
const json::RecordSpec& component_spec() {
  static const json::RecordSpec spec{.name = "Component",
                                     .members = {{"id", false},
                                                 {"name", false},
                                                 {"source"},
                                                 {"transform", false},
                                                 {"fixed", false},
                                                 {"suppressed", false},
                                                 {"color", false},
                                                 {"material", false}},
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

// The index found here has to equal the index of the matching ComponentSource alternative, because
// write_component_text picks the word by source.index(). The comparison is exact, so letter case
// counts.
std::optional<std::size_t> source_kind(std::string_view name) {
  for (std::size_t i = 0; i < kSourceKindWords.size(); ++i) {
    if (kSourceKindWords[i] == name) return i;
  }
  return std::nullopt;
}

std::string unknown_source_kind(std::string_view name) {
  return json::unknown_variant(name, json::expected_list(kSourceKindWords));
}

// Kind 1, the embedded part, must be handled by the caller: it is not text, and the default branch
// would turn it into a ModelSource.
ComponentSource text_source(std::size_t kind, std::string text) {
  switch (kind) {
    case 0: return PathSource{std::move(text)};
    case 2: return StepSource{std::move(text)};
    default: return ModelSource{std::move(text)};
  }
}

// Takes the elements row by row, as formulas are usually written down, and regroups them into the
// columns that Matrix3 is built from. Passing rows to Matrix3 directly would give the transpose,
// which for a rotation is the opposite turn.
core::Matrix3 from_rows(double a00, double a01, double a02, double a10, double a11, double a12, double a20,
                        double a21, double a22) {
  return core::Matrix3{{a00, a10, a20}, {a01, a11, a21}, {a02, a12, a22}};
}

template <std::size_t N>
bool all_finite(const std::array<double, N>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Writes one array value, so the caller must have written its key first, as in
// write_numbers(w.key("position"), ...).
template <std::size_t N>
void write_numbers(json::JsonWriter& w, const std::array<double, N>& values) {
  w.begin_array();
  for (double v : values) w.model_number(v);
  w.end_array();
}

}  // namespace

// ---- Sources ----------------------------------------------------------------

Read<ComponentSource> read_component_source(TextReader& r) {
  // A source is an object with exactly one key that names its kind, such as {"path":
  // "parts/a.lvcad"}. The key decides how the value after it is read.
  LV_ASM_TRY(kind, r.peek_value());
  if (*kind == TokenKind::String) {
    LV_ASM_TRY(name, r.read_string());
    // A bare string is always an error, but a known kind such as "path" gets a different message
    // from an unknown word: the name is right and its content is missing.
    if (source_kind(*name)) return std::unexpected(r.error_here(json::invalid_type("unit variant", "newtype variant")));
    return std::unexpected(r.error_here(unknown_source_kind(*name)));
  }
  if (*kind != TokenKind::Object) return std::unexpected(r.error_at_next(json::syntax::kExpectedValue));
  LV_ASM_CHECK(r.begin_object(json::kFoundMap));
  LV_ASM_TRY(key, r.next_key());
  // An empty key result means that the object ended at once, so {} is refused here.
  if (!*key) return std::unexpected(r.error_at_next(json::syntax::kExpectedValue));
  const auto index = source_kind(**key);
  if (!index) return std::unexpected(r.error_after_key(unknown_source_kind(**key)));
  ComponentSource source;
  if (*index == 1) {
    // The embedded part is read from the same reader, in place, without building a JsonValue
    // first.
    LV_ASM_TRY(doc, read_embedded_part_text(r));
    source = PartSource{std::move(*doc)};
  } else {
    LV_ASM_TRY(text, r.read_string());
    source = text_source(*index, std::move(*text));
  }
  // Refuses a second member before end_object runs: in {"path": "a", "step": "b"} the comma is
  // reported. If there is no next byte, end_object deals with it.
  if (auto next = r.peek_byte(); next && *next != '}') {
    return std::unexpected(r.error_at_next(json::syntax::kExpectedValue));
  }
  LV_ASM_CHECK(r.end_object());
  return source;
}

// Follows the same rules as read_component_source, but the input is already parsed, so the errors
// carry no text position.
Read<ComponentSource> component_source_from_value(const JsonValue& v) {
  if (const std::string* name = v.as_string()) {
    if (source_kind(*name)) return std::unexpected(json::json_error(json::invalid_type("unit variant", "newtype variant")));
    return std::unexpected(json::json_error(unknown_source_kind(*name)));
  }
  const json::JsonObject* o = v.as_object();
  if (o == nullptr) {
    return std::unexpected(json::json_error(json::invalid_type(json::describe_value(v), "string or map")));
  }
  // Covers both the empty object and one with several kinds.
  if (o->size() != 1) {
    return std::unexpected(json::json_error(json::invalid_value(json::kFoundMap, "map with a single key")));
  }
  const json::JsonMember& m = o->at(0);
  const auto index = source_kind(m.key);
  if (!index) return std::unexpected(json::json_error(unknown_source_kind(m.key)));
  if (*index == 1) {
    LV_ASM_TRY(doc, part::read_part_document(m.value));
    return PartSource{std::move(*doc)};
  }
  LV_ASM_TRY(text, json::read_string(m.value));
  return text_source(*index, std::move(*text));
}

// ---- Transforms -------------------------------------------------------------

Read<Transform> read_transform(TextReader& r) {
  // Members absent from the text keep the values set here. Having both a rotation and a quaternion
  // is not an error at this stage; placement_from_transform refuses it.
  Transform t;
  LV_ASM_CHECK(json::read_text_record(r, transform_spec(), [&](std::size_t i) -> Status {
    if (i == 0) {
      LV_ASM_TRY(p, read_number_array_text<3>(r));
      t.position = *p;
      return {};
    }
    // Null counts as absent for rotation and quaternion. The position was handled above, without
    // this test.
    LV_ASM_TRY(null, r.skip_null());
    if (i == 1) {
      if (*null) {
        t.rotation.reset();
        return {};
      }
      LV_ASM_TRY(angles, read_number_array_text<3>(r));
      t.rotation = *angles;
      return {};
    }
    if (*null) {
      t.quaternion.reset();
      return {};
    }
    LV_ASM_TRY(q, read_number_array_text<4>(r));
    t.quaternion = *q;
    return {};
  }));
  return t;
}

Read<Transform> transform_from_value(const JsonValue& v) {
  const json::RecordSpec& spec = transform_spec();
  json::RecordReader r(v, spec);
  Transform t;
  // An absent position becomes three zeros, while the other two members stay empty optionals.
  t.position = part::detail::optional_not_null<std::array<double, 3>>(
      r, v, spec, "position", detail::array_of_length_text(3), std::array<double, 3>{}, number_array_from_value<3>);
  t.rotation = r.optional_with<std::array<double, 3>>("rotation", number_array_from_value<3>);
  t.quaternion = r.optional_with<std::array<double, 4>>("quaternion", number_array_from_value<4>);
  return r.finish(std::move(t));
}

// ---- Components -------------------------------------------------------------

Read<Component> read_component(TextReader& r) {
  // Each case number is a position in component_spec. The first member that fails ends the reading
  // with its error.
  Component c;
  LV_ASM_CHECK(json::read_text_record(r, component_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: {
        LV_ASM_TRY(s, r.read_string());
        c.id = std::move(*s);
        return {};
      }
      // Name and color are both optional strings, so they share the read and differ in the target
      // field.
      case 1:
      case 6: {
        LV_ASM_TRY(s, read_opt_string_text(r));
        (i == 1 ? c.name : c.color) = std::move(*s);
        return {};
      }
      case 2: {
        LV_ASM_TRY(source, read_component_source(r));
        c.source = std::move(*source);
        return {};
      }
      case 3: {
        LV_ASM_TRY(t, read_transform(r));
        c.transform = std::move(*t);
        return {};
      }
      case 4:
      case 5: {
        LV_ASM_TRY(b, r.read_bool());
        (i == 4 ? c.fixed : c.suppressed) = *b;
        return {};
      }
      // Position 7, the material, is what remains for the default branch.
      default: {
        LV_ASM_TRY(m, read_opt_material_spec(r));
        c.material = std::move(*m);
        return {};
      }
    }
  }));
  return c;
}

Read<Component> component_from_value(const JsonValue& v) {
  const json::RecordSpec& spec = component_spec();
  // Unlike the text reader, this goes through the members by name. The RecordReader keeps track of
  // errors, and finish returns either the component or the failure.
  json::RecordReader r(v, spec);
  const auto string = [](const JsonValue& m) { return json::read_string(m); };
  const auto flag = [](const JsonValue& m) { return json::read_bool(m); };
  Component c;
  c.id = part::detail::optional_not_null<std::string>(r, v, spec, "id", "a string", std::string(), string);
  c.name = r.optional<std::string>("name");
  c.source = r.field_with<ComponentSource>("source", component_source_from_value);
  c.transform = part::detail::optional_not_null<Transform>(r, v, spec, "transform", json::struct_text("Transform"),
                                                           Transform{}, transform_from_value);
  c.fixed = part::detail::optional_not_null<bool>(r, v, spec, "fixed", "a boolean", false, flag);
  c.suppressed = part::detail::optional_not_null<bool>(r, v, spec, "suppressed", "a boolean", false, flag);
  c.color = r.optional<std::string>("color");
  // The material has its own reader, outside the RecordReader's helpers, so its error has to be
  // handed over with report; otherwise finish would not know of it.
  if (const JsonValue* m = r.member("material")) {
    auto material = part::read_material_spec(*m);
    if (material) {
      c.material = std::move(*material);
    } else {
      r.report("material", std::move(material.error()));
    }
  }
  return r.finish(std::move(c));
}

Read<std::vector<Component>> read_component_list(TextReader& r) {
  std::vector<Component> components;
  // The first component that cannot be read ends the list, and the components read so far are
  // dropped.
  LV_ASM_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_ASM_TRY(c, read_component(r));
    components.push_back(std::move(*c));
    return {};
  }));
  return components;
}

Read<std::vector<Component>> component_list_from_value(const JsonValue& v) {
  return json::read_sequence<Component>(v, component_from_value);
}

// ---- Placement ----------------------------------------------------------------

std::expected<Placement, std::string> placement_from_transform(const Transform& transform) {
  if (!all_finite(transform.position)) return std::unexpected(std::string("transform.position must be finite numbers"));
  if (transform.rotation && transform.quaternion) {
    return std::unexpected(std::string("give transform.rotation or transform.quaternion, not both"));
  }
  // With neither a rotation nor a quaternion given, the rotation a new Placement starts with is
  // kept.
  Placement placement;
  placement.translation = core::Vector3{transform.position[0], transform.position[1], transform.position[2]};
  if (transform.quaternion) {
    // The scalar part comes last: [x, y, z, w].
    const auto [qx, qy, qz, qw] = *transform.quaternion;
    const double n = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    // Written so that a NaN norm fails too.
    if (!(n > kMinQuaternionNorm && std::isfinite(n))) {
      return std::unexpected(std::string("transform.quaternion must be a non-zero [x, y, z, w]"));
    }
    // Dividing by the norm lets the file hold a quaternion of another length. For [0, 0, 1, 1] the
    // norm is about 1.414, so z and w become 0.7071; the first row is then 0, -1, 0 and the second
    // 1, 0, 0, a quarter turn about Z that takes X to Y.
    const double x = qx / n, y = qy / n, z = qz / n, w = qw / n;
    placement.rotation = from_rows(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),  //
                                   2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),  //
                                   2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y));
  } else if (transform.rotation) {
    if (!all_finite(*transform.rotation)) {
      return std::unexpected(std::string("transform.rotation must be finite numbers"));
    }
    const double rx = (*transform.rotation)[0] * kDegreesToRadians;
    const double ry = (*transform.rotation)[1] * kDegreesToRadians;
    const double rz = (*transform.rotation)[2] * kDegreesToRadians;
    const double cx = std::cos(rx), sx = std::sin(rx);
    const double cy = std::cos(ry), sy = std::sin(ry);
    const double cz = std::cos(rz), sz = std::sin(rz);
    // Each matrix turns counter-clockwise for a positive angle when seen from the positive end of
    // its axis; the minus sign sits in another place for Y.
    const core::Matrix3 about_x = from_rows(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    const core::Matrix3 about_y = from_rows(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    const core::Matrix3 about_z = from_rows(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    // X first, then Y, then Z, all about the fixed world axes.
    placement.rotation = about_z * (about_y * about_x);
  }
  return placement;
}

// Turns first and shifts afterwards, so the rotation is about the component's own origin. With a
// quarter turn about Z and a translation of (10, 0, 0), the point (1, 0, 0) goes to (0, 1, 0) and
// then to (10, 1, 0).
core::Point3 place_point(const Placement& placement, core::Point3 p) {
  const core::Vector3 turned = placement.rotation * core::Vector3{p.x, p.y, p.z};
  return core::Point3{turned.x + placement.translation.x, turned.y + placement.translation.y,
                      turned.z + placement.translation.z};
}

// ---- Writing ------------------------------------------------------------------

bool is_identity_transform(const Transform& t) {
  // Exact comparisons on purpose: only a transform that is exactly the
  // identity is left out of the file.
  const auto zero = [](double v) { return v == 0.0; };
  // A NaN is not equal to zero, so such a transform does not pass for the identity.
  if (!(zero(t.position[0]) && zero(t.position[1]) && zero(t.position[2]))) return false;
  // Angles are compared as stored: [360, 0, 0] turns nothing but is still kept in the file.
  if (t.rotation && !(zero((*t.rotation)[0]) && zero((*t.rotation)[1]) && zero((*t.rotation)[2]))) return false;
  if (t.quaternion && !(zero((*t.quaternion)[0]) && zero((*t.quaternion)[1]) && zero((*t.quaternion)[2]))) {
    return false;
  }
  return true;
}

// Writes one component object with its members in the order of component_spec. `compact` must
// match the layout of the writer, as it selects the layout of an embedded part.
void write_component_text(json::JsonWriter& w, const Component& component, const std::string* stored_path,
                          bool compact) {
  w.begin_object();
  w.member("id", std::string_view(component.id));
  if (component.name) w.member("name", std::string_view(*component.name));
  w.key("source").begin_object();
  w.key(kSourceKindWords[component.source.index()]);
  if (const auto* embedded = std::get_if<PartSource>(&component.source)) {
    // The part's own writer continues the text (at this depth when pretty).
    w.raw("");
    if (compact) {
      part::write_part_json(*embedded->document, w.out());
    } else {
      part::write_part_json_pretty(*embedded->document, w.out(), w.depth());
    }
  } else if (const auto* path = std::get_if<PathSource>(&component.source)) {
    // The replacement text is used for path and step sources alone; embedded parts and model ids
    // ignore it.
    w.string(stored_path != nullptr ? *stored_path : path->path);
  } else if (const auto* step = std::get_if<StepSource>(&component.source)) {
    w.string(stored_path != nullptr ? *stored_path : step->path);
  } else {
    w.string(std::get<ModelSource>(component.source).model_id);
  }
  w.end_object();
  const Transform& t = component.transform;
  if (!is_identity_transform(t)) {
    w.key("transform").begin_object();
    // A component that is turned but sits at the origin gets no position member; the readers
    // supply the zeros again.
    if (!(t.position[0] == 0.0 && t.position[1] == 0.0 && t.position[2] == 0.0)) {
      write_numbers(w.key("position"), t.position);
    }
    if (t.rotation) write_numbers(w.key("rotation"), *t.rotation);
    if (t.quaternion) write_numbers(w.key("quaternion"), *t.quaternion);
    w.end_object();
  }
  // False flags are left out, which reads back the same because both readers default them to
  // false.
  if (component.fixed) w.member("fixed", true);
  if (component.suppressed) w.member("suppressed", true);
  if (component.color) w.member("color", std::string_view(*component.color));
  if (component.material) part::write_material_spec(w.key("material"), *component.material);
  w.end_object();
}

}  // namespace lv::assembly
