/*
 * Turns a JSON operation record into the matching alternative of Op. decode_part_op hands the tag
 * words, the variant specs and read_members to the shared tagged variant reader, which calls
 * read_members back with the index of the variant. The key table, the name table, kPartOpWords,
 * the alternatives of Op and the cases of the switch are tied together by that index alone, so an
 * operation must take the same place in each of them.
 */
#include "core/part/ops/part_op.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/part/values/expr_json.hpp"
#include "kernel/json/record.hpp"
#include "kernel/json/variant_spec.hpp"

namespace lv::part {

namespace {

using json::JsonError;
using json::JsonValue;
using json::RecordSpec;
template <class T>
using Result = std::expected<T, JsonError>;

// The keys of each variant in declaration order (also the element order of
// the positional form and the order of "unknown field" lists).
const std::array<std::vector<std::string_view>, kPartOpCount> kKeys = {{
    {"feature", "after"},
    {"id", "patch"},
    {"id"},
    {"id", "after"},
    {"id", "suppressed"},
    {"name", "value", "min", "max", "unit", "description"},
    {"name"},
    {"name"},
    {"to"},
    {"reference"},
    {"id", "patch"},
    {"id"},
    {"id", "edits"},
    {"body", "material"},
    {"body", "faces", "appearance", "replace", "clearFaces"},
}};

// Same order as kKeys: entry 5 here is "SetParameter", its keys are entry 5 there, and case 5 in
// read_members fills it. The array size is only an upper bound for the initialiser, so an entry
// too few still compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, kPartOpCount> kVariantNames = {
    "AddFeature",   "UpdateFeature",   "DeleteFeature",   "MoveFeature", "SuppressFeature",
    "SetParameter", "DeleteParameter", "RenamePart",      "SetRollback", "AddReference",
    "UpdateReference", "RemoveReference", "EditSketch",   "SetMaterial", "SetAppearance"};

std::vector<json::VariantSpecs> build_specs() {
  auto specs = json::tagged_variant_specs("Op", "op", kVariantNames, kKeys);
  // A short array names the position of the first field it lacks, however
  // many elements it has.
  for (auto& s : specs) s.array.length_names_missing_member = true;
  return specs;
}

// Built on the first call and shared by later ones. The initialisation of a local static is
// thread-safe, and the returned reference stays valid between decodes.
const std::vector<json::VariantSpecs>& variant_specs() {
  static const std::vector<json::VariantSpecs> specs = build_specs();
  return specs;
}

// Copies the value untouched, so that raw members pass through the same reader calls as typed
// ones.
Result<JsonValue> read_raw(const JsonValue& v) { return v; }
Result<std::vector<JsonValue>> read_raw_list(const JsonValue& v) {
  return json::read_sequence<JsonValue>(v, read_raw);
}

// The members of one variant, read by the record rules.
class Members : public json::VariantMembers<Op> {
 public:
  using VariantMembers::VariantMembers;

  bool required_flag(std::string_view key) { return reader().field<bool>(key); }
  std::optional<Expr> expr(std::string_view key) { return reader().optional_with<Expr>(key, read_expr); }
  std::optional<FaceSelector> faces(std::string_view key) {
    return reader().optional_with<FaceSelector>(key, [](const JsonValue& v) { return read_face_selector(v); });
  }
  std::vector<JsonValue> raw_list(std::string_view key) {
    return reader().field_with<std::vector<JsonValue>>(key, read_raw_list);
  }
  // Optional in the object form; in the positional form the element may be
  // null but not missing.
  std::optional<MaterialSpec> material(std::string_view key) {
    if (array_form()) return reader().field_with<std::optional<MaterialSpec>>(key, read_material_spec);
    // Two layers of optional: the outer is empty when the reader yields no member, the inner when
    // the spec itself reads as none. Both become nullopt, which clears the material.
    auto spec = reader().optional_with<std::optional<MaterialSpec>>(key, read_material_spec);
    return spec ? std::move(*spec) : std::nullopt;
  }
  std::optional<JsonValue> optional_raw(std::string_view key) { return present_with<JsonValue>(key, read_raw); }
};

// The member calls return plain values, not results, so a member that did not read shows up only
// in what finish returns. Each case therefore has to leave through finish and must not act on the
// values before it.
Result<Op> read_members(std::size_t kind, const JsonValue& body, const RecordSpec& spec) {
  Members m(body, spec);
  switch (kind) {
    case 0: {
      AddFeature op;
      op.feature = m.raw("feature");
      op.after = m.optional_text("after");
      return m.finish(std::move(op));
    }
    case 1: {
      UpdateFeature op;
      op.id = m.text("id");
      op.patch = m.raw("patch");
      return m.finish(std::move(op));
    }
    case 2: {
      DeleteFeature op{m.text("id")};
      return m.finish(std::move(op));
    }
    case 3: {
      MoveFeature op;
      op.id = m.text("id");
      op.after = m.optional_text("after");
      return m.finish(std::move(op));
    }
    case 4: {
      SuppressFeature op;
      op.id = m.text("id");
      op.suppressed = m.required_flag("suppressed");
      return m.finish(std::move(op));
    }
    // Only the name is read as required. The other members stay empty when absent, which keeps
    // "not given" apart from a value such as 0 or an empty text.
    case 5: {
      SetParameter op;
      op.name = m.text("name");
      op.value = m.expr("value");
      op.min = m.optional_number("min");
      op.max = m.optional_number("max");
      op.unit = m.optional_text("unit");
      op.description = m.optional_text("description");
      return m.finish(std::move(op));
    }
    case 6: {
      DeleteParameter op{m.text("name")};
      return m.finish(std::move(op));
    }
    case 7: {
      RenamePart op{m.text("name")};
      return m.finish(std::move(op));
    }
    case 8: {
      SetRollback op{m.optional_text("to")};
      return m.finish(std::move(op));
    }
    case 9: {
      AddReference op{m.raw("reference")};
      return m.finish(std::move(op));
    }
    // The patch may be any JSON value at this stage; update_reference refuses one that is not an
    // object.
    case 10: {
      UpdateReference op;
      op.id = m.text("id");
      op.patch = m.raw("patch");
      return m.finish(std::move(op));
    }
    case 11: {
      RemoveReference op{m.text("id")};
      return m.finish(std::move(op));
    }
    case 12: {
      EditSketch op;
      op.id = m.text("id");
      op.edits = m.raw_list("edits");
      return m.finish(std::move(op));
    }
    case 13: {
      SetMaterial op;
      op.body = m.optional_text("body");
      op.material = m.material("material");
      return m.finish(std::move(op));
    }
    // Stands for index 14, the last word. An operation added to the tables without a case of its
    // own would end up here and be read as SetAppearance.
    default: {
      SetAppearance op;
      op.body = m.optional_text("body");
      op.faces = m.faces("faces");
      // Kept raw because merge_appearance lays it over the current look, which is known only once
      // there is a document.
      op.appearance = m.optional_raw("appearance");
      op.replace = m.flag("replace");
      op.clear_faces = m.flag("clearFaces");
      return m.finish(std::move(op));
    }
  }
}

}  // namespace

// For example, ["set_parameter", "width", 80] has word 5 as its tag, so case 5 reads "width" as
// the name and 80 as the value.
std::expected<Op, json::JsonError> decode_part_op(json::JsonValue value) {
  return json::read_tagged_variant<Op>(std::move(value), "op", kPartOpWords, "Op", variant_specs(), read_members);
}

}  // namespace lv::part
