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

const std::vector<json::VariantSpecs>& variant_specs() {
  static const std::vector<json::VariantSpecs> specs = build_specs();
  return specs;
}

Result<JsonValue> read_raw(const JsonValue& v) { return v; }
// null gives none, any other value itself.
Result<std::optional<JsonValue>> read_optional_raw(const JsonValue& v) {
  if (v.is_null()) return std::optional<JsonValue>{};
  return std::optional<JsonValue>(v);
}
Result<std::vector<JsonValue>> read_raw_list(const JsonValue& v) {
  return json::read_sequence<JsonValue>(v, read_raw);
}

// The members of one variant, read by the record rules from the object (the
// tag left out) or from the elements after the tag.
class Members {
 public:
  Members(const JsonValue& body, const RecordSpec& spec) : array_form_(body.is_array()), reader_(body, spec) {}

  std::string text(std::string_view key) { return reader_.field_with<std::string>(key, json::read_string); }
  std::optional<std::string> optional_text(std::string_view key) {
    return reader_.optional_with<std::string>(key, json::read_string);
  }
  JsonValue raw(std::string_view key) { return reader_.field_with<JsonValue>(key, read_raw); }
  bool required_flag(std::string_view key) { return reader_.field_with<bool>(key, json::read_bool); }
  // Absent gives false; null is a type error like any other non-boolean.
  bool flag(std::string_view key) { return reader_.defaulted_with<bool>(key, false, json::read_bool); }
  std::optional<double> number(std::string_view key) { return reader_.optional_with<double>(key, json::read_f64); }
  std::optional<Expr> expr(std::string_view key) { return reader_.optional_with<Expr>(key, read_expr); }
  std::optional<FaceSelector> faces(std::string_view key) {
    return reader_.optional_with<FaceSelector>(key, [](const JsonValue& v) { return read_face_selector(v); });
  }
  std::vector<JsonValue> raw_list(std::string_view key) {
    return reader_.field_with<std::vector<JsonValue>>(key, read_raw_list);
  }
  // Optional in the object form; in the positional form the element may be
  // null but not missing.
  std::optional<MaterialSpec> material(std::string_view key) {
    if (array_form_) return reader_.field_with<std::optional<MaterialSpec>>(key, read_material_spec);
    auto spec = reader_.optional_with<std::optional<MaterialSpec>>(key, read_material_spec);
    return spec ? std::move(*spec) : std::nullopt;
  }
  std::optional<JsonValue> optional_raw(std::string_view key) {
    if (array_form_) return reader_.field_with<std::optional<JsonValue>>(key, read_optional_raw);
    return reader_.optional_with<JsonValue>(key, read_raw);
  }

  template <class T>
  Result<Op> finish(T&& op) {
    auto r = reader_.finish(std::forward<T>(op));
    if (!r) return std::unexpected(std::move(r.error()));
    return Op{std::move(*r)};
  }

 private:
  bool array_form_;
  json::RecordReader reader_;
};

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
    case 5: {
      SetParameter op;
      op.name = m.text("name");
      op.value = m.expr("value");
      op.min = m.number("min");
      op.max = m.number("max");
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
    default: {
      SetAppearance op;
      op.body = m.optional_text("body");
      op.faces = m.faces("faces");
      op.appearance = m.optional_raw("appearance");
      op.replace = m.flag("replace");
      op.clear_faces = m.flag("clearFaces");
      return m.finish(std::move(op));
    }
  }
}

}  // namespace

std::expected<Op, json::JsonError> decode_part_op(json::JsonValue value) {
  const bool object_form = value.is_object();
  auto kind = json::take_variant_tag(value, "op", kPartOpWords, "Op");
  if (!kind) return std::unexpected(std::move(kind.error()));
  const json::VariantSpecs& specs = variant_specs()[*kind];
  return read_members(*kind, value, object_form ? specs.object : specs.array);
}

}  // namespace lv::part
