#pragma once
// Part operation records: one edit of a part document as the page and AI
// clients send it, e.g. {"op": "set_parameter", "name": "width", "value": 80}
// or its positional form ["set_parameter", "width", 80]. The reader decides
// the shape of an operation only; ids, names and values that need the
// document are judged when the operation is applied (apply_part_op).
//
// Records that have readers of their own and are needed only when applied
// (features, patches, reference images, sketch edits, appearances) are
// carried as raw JSON values.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/part/values/expr.hpp"
#include "core/part/values/material.hpp"
#include "core/part/values/selectors.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"

namespace lv::part {

struct AddFeature {
  json::JsonValue feature;           // a feature record
  std::optional<std::string> after;  // the feature the new one follows
};
struct UpdateFeature {
  std::string id;
  json::JsonValue patch;  // the members to change; null removes one
};
struct DeleteFeature {
  std::string id;
};
struct MoveFeature {
  std::string id;
  std::optional<std::string> after;  // none: to the front
};
struct SuppressFeature {
  std::string id;
  bool suppressed = false;
};
struct SetParameter {
  std::string name;
  std::optional<Expr> value;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::string> unit;
  std::optional<std::string> description;
};
struct DeleteParameter {
  std::string name;
};
struct RenamePart {
  std::string name;
};
struct SetRollback {
  std::optional<std::string> to;  // a feature id or "@start"; none: everything regenerates
};
struct AddReference {
  json::JsonValue reference;  // a reference image record
};
struct UpdateReference {
  std::string id;
  json::JsonValue patch;
};
struct RemoveReference {
  std::string id;
};
struct EditSketch {
  std::string id;
  std::vector<json::JsonValue> edits;  // sketch edit records
};
struct SetMaterial {
  std::optional<std::string> body;
  std::optional<MaterialSpec> material;  // none clears
};
struct SetAppearance {
  std::optional<std::string> body;
  std::optional<FaceSelector> faces;
  std::optional<json::JsonValue> appearance;  // none clears
  bool replace = false;
  bool clear_faces = false;  // key "clearFaces"
};

// Alternatives in the order of the tag words.
using Op = std::variant<AddFeature, UpdateFeature, DeleteFeature, MoveFeature, SuppressFeature, SetParameter,
                        DeleteParameter, RenamePart, SetRollback, AddReference, UpdateReference, RemoveReference,
                        EditSketch, SetMaterial, SetAppearance>;

inline constexpr std::size_t kPartOpCount = 15;
inline constexpr std::array<std::string_view, kPartOpCount> kPartOpWords{
    "add_feature",      "update_feature",   "delete_feature", "move_feature",     "suppress_feature",
    "set_parameter",    "delete_parameter", "rename_part",    "set_rollback",     "add_reference",
    "update_reference", "remove_reference", "edit_sketch",    "set_material",     "set_appearance"};
static_assert(std::variant_size_v<Op> == kPartOpCount);

// The tag word of an operation.
inline std::string_view part_op_word(const Op& op) { return kPartOpWords.at(op.index()); }

// One operation from an object tagged by "op" or an array of the tag and the
// members in declaration order. The first problem ends the reading; its
// error carries no position.
std::expected<Op, json::JsonError> decode_part_op(json::JsonValue value);

}  // namespace lv::part
