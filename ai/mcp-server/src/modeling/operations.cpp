/*
 * Takes a batch of modelling operations in, checks its structure and describes the same list as a
 * JSON Schema. The intake first brings an array, a JSON text or a single operation into one list;
 * each entry is then matched against the known names and passed to the check for its op. The
 * checks hand back an empty optional when the entry passes or a message when it does not, and the
 * first message ends the whole batch. Nothing is rewritten on the way, so the list returned holds
 * the values that came in. The name table feeds both the check and the schema, which keeps the two
 * in step.
 */
#include "ai/mcp-server/src/modeling/operations.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>

#include "ai/mcp-server/src/format/display_name.hpp"
#include "ai/mcp-server/src/modeling/part_change.hpp"
#include "kernel/core/white_space.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::mcp::modeling {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// The names accepted by `check_operations` and published as the schema's enum. A new name also
// needs a branch in `check_operation`, whose last line treats whatever is left as `edit_sketch`,
// and a place in `kOpList`, which is kept by hand for the messages.
constexpr std::array<std::string_view, 15> kOps = {
    "add_feature",     "update_feature",   "delete_feature", "move_feature",     "suppress_feature",
    "set_parameter",   "delete_parameter", "rename_part",    "set_rollback",     "add_reference",
    "update_reference", "remove_reference", "set_material",  "set_appearance",   "edit_sketch"};
constexpr std::string_view kOpList =
    "add_feature, update_feature, delete_feature, move_feature, suppress_feature, set_parameter, delete_parameter, "
    "rename_part, set_rollback, add_reference, update_reference, remove_reference, set_material, set_appearance, "
    "edit_sketch";
// Used only to word a message. The check asks for a non-blank `type` and does not compare it with
// this list, so a type that is absent here still passes.
constexpr std::string_view kFeatureTypes =
    "sketch, extrude, revolve, box, cylinder, sphere, hole, fillet, chamfer, linear_pattern, circular_pattern, mirror, "
    "plane, loft, sweep, shell, draft, import, delete_face, offset_face, move_face, resize_hole, thread, boundary";
// Nesting limit of a batch sent as JSON text.
constexpr std::size_t kMaxTextDepth = 128;

using Refusal = std::optional<std::string>;

// Accepts a null pointer, so the result of `find` can be passed straight in: a missing member, a
// member of another kind and a text of white space alone all give false.
bool non_blank_text(const JsonValue* v) {
  const std::string* t = v ? v->as_string() : nullptr;
  return t != nullptr && !core::trim_unicode_white_space(*t).empty();
}

// Unlike `non_blank_text`, this dereferences `v` at once, so callers must first make sure that the
// member exists.
bool text_or_null(const JsonValue* v) { return v->is_string() || v->is_null(); }

// A member that must be a non-blank text.
Refusal required_text(const JsonObject& op, std::string_view name, std::string_view label, std::string_view example) {
  const JsonValue* v = op.find(name);
  if (v == nullptr) return fmt::format("{}: missing `{}`. Example: {}", label, name, example);
  if (!non_blank_text(v)) return fmt::format("{}: `{}` must be a non-empty string. Example: {}", label, name, example);
  return std::nullopt;
}

Refusal check_add_feature(const JsonObject& op, std::string_view label) {
  const JsonValue* feature = op.find("feature");
  if (feature == nullptr) {
    // A `type` beside `op` suggests that the feature's fields were written directly into the
    // operation, as in {"op": "add_feature", "type": "box"}, so the message then also shows how to
    // wrap them.
    return fmt::format("{}: missing `feature` object.{}", label,
                       op.find("type") ? " The feature fields must be wrapped: {\"op\": \"add_feature\", \"feature\": "
                                         "{\"id\": \"...\", \"type\": \"...\", ...}}."
                                       : "");
  }
  if (!feature->is_object()) return fmt::format("{}: `feature` must be an object", label);
  if (!non_blank_text(feature->find("type"))) {
    return fmt::format("{}: feature needs a string `type` (one of {})", label, kFeatureTypes);
  }
  // The `id` is optional, but when given it must hold more than white space.
  if (const JsonValue* id = feature->find("id"); id && !non_blank_text(id)) {
    return fmt::format("{}: feature `id` must be a non-empty string", label);
  }
  // Null is refused here, whereas `move_feature` accepts a null `after`. To add at the default
  // place the member has to be left out.
  if (const JsonValue* after = op.find("after"); after && !after->is_string()) {
    return fmt::format("{}: `after` must be a feature id string", label);
  }
  return std::nullopt;
}

Refusal check_set_parameter(const JsonObject& op, std::string_view label) {
  if (auto r = required_text(op, "name", label, R"({"op":"set_parameter","name":"width","value":80})")) return r;
  // Both dereferences rely on `required_text` having just found a non-blank string under this
  // name.
  const std::string& name = *op.find("name")->as_string();
  if (!valid_parameter_name(name)) {
    return fmt::format("{}: parameter name \"{}\" is invalid; use letters, digits and _ and start with a letter or _ "
                       "(e.g. \"hole_d\")",
                       label, name);
  }
  // A missing `value` passes, so an operation may carry other members alone. A present one must be
  // a number or a non-blank text: 80 and "width/2" pass, while "", null and true are refused. The
  // expression itself is not evaluated here.
  if (const JsonValue* value = op.find("value"); value && !value->is_number() && !non_blank_text(value)) {
    return fmt::format("{}.value: must be a number or an expression string (e.g. 80 or \"width/2\"), got {}", label,
                       json::to_compact_text(*value));
  }
  if (const JsonValue* unit = op.find("unit")) {
    const std::string* u = unit->as_string();
    // The empty string is a valid unit and differs from leaving the member out, which the schema
    // describes as "mm". Null is not a text and is refused.
    if (u == nullptr || (*u != "mm" && *u != "deg" && !u->empty())) {
      return fmt::format("{}: `unit` must be \"mm\", \"deg\" or \"\"", label);
    }
  }
  // Each bound is optional and tested alone; their order, and whether the value lies between them,
  // is not compared here.
  for (std::string_view bound : {"min", "max"}) {
    if (const JsonValue* v = op.find(bound); v && !v->is_number()) {
      return fmt::format("{}: `{}` must be a number", label, bound);
    }
  }
  return std::nullopt;
}

Refusal check_add_reference(const JsonObject& op, std::string_view label) {
  const JsonValue* reference = op.find("reference");
  if (reference == nullptr || !reference->is_object()) {
    // This example is part of the format string itself, so its braces are doubled to come out as
    // single ones. The examples given to `required_text` are arguments and must not be doubled.
    return fmt::format(
        "{}: needs a `reference` object, e.g. "
        R"({{"op":"add_reference","reference":{{"id":"photo","image":{{"path":"/Users/me/photo.jpg"}},"plane":{{"base":"XZ"}},"placement":{{"origin":[0,40],"width":150}}}}}})",
        label);
  }
  // All three must be objects before the image is looked into; for `plane` and `placement` nothing
  // inside is checked.
  for (std::string_view name : {"image", "plane", "placement"}) {
    const JsonValue* v = reference->find(name);
    if (v == nullptr || !v->is_object()) return fmt::format("{}: reference needs a `{}` object", label, name);
  }
  const JsonValue* image = reference->find("image");
  const JsonValue* path = image->find("path");
  const JsonValue* data_url = image->find("dataUrl");
  // One string source is enough, and the other may then be missing or of any kind. Whether the
  // file exists or the data can be decoded is not tested here.
  if (!(path && path->is_string()) && !(data_url && data_url->is_string())) {
    return fmt::format("{}: image needs `path` (absolute PNG/JPEG file) or `dataUrl`", label);
  }
  return std::nullopt;
}

// Shared by the material and appearance checks. A missing or null `body` passes, which the schema
// describes as the whole part.
Refusal check_body(const JsonObject& op, std::string_view label) {
  if (const JsonValue* body = op.find("body"); body && !text_or_null(body)) {
    return fmt::format("{}: `body` must be a body id string such as \"b0\"", label);
  }
  return std::nullopt;
}

Refusal check_set_appearance(const JsonObject& op, std::string_view label) {
  if (auto r = check_body(op, label)) return r;
  const JsonValue* appearance = op.find("appearance");
  // The member has to be present even when the appearance is to be removed: null is the request to
  // remove, so leaving it out is refused rather than read as null.
  if (appearance == nullptr || !(appearance->is_null() || appearance->is_object())) {
    return fmt::format("{}: needs `appearance` (object, or null to remove), e.g. "
                       R"({{"op":"set_appearance","appearance":{{"color":"#2a5db0","finish":"satin"}}}})",
                       label);
  }
  // Null `faces` counts as none. With a selector, `body` must be a string, because faces are
  // chosen within one body; the null that `check_body` let through is refused at this point.
  if (const JsonValue* faces = op.find("faces"); faces && !faces->is_null()) {
    if (!faces->is_object()) return fmt::format("{}: `faces` must be a face selector object", label);
    const JsonValue* body = op.find("body");
    if (body == nullptr || !body->is_string()) {
      return fmt::format("{}: face appearance needs `body` (the body the faces belong to)", label);
    }
  }
  return std::nullopt;
}

Refusal check_edit_sketch(const JsonObject& op, std::string_view label) {
  if (auto r = required_text(op, "id", label,
                             R"({"op":"edit_sketch","id":"s1","edits":[{"edit":"trim","entity":"l2","at":[10,0]}]})")) {
    return r;
  }
  const JsonValue* edits = op.find("edits");
  if (edits == nullptr || !edits->is_array()) {
    return fmt::format("{}: needs an `edits` array of sketch edits (trim, extend, split, offset, fillet, chamfer, "
                       "mirror, move, rotate, scale, linear_pattern, circular_pattern, explode, construction, delete, "
                       "project)",
                       label);
  }
  const JsonArray& list = *edits->as_array();
  // Looks only for a string `edit` in each entry, and the index in the message counts from 0. An
  // empty array passes, and neither the edit's name nor its other members are compared with the
  // list above.
  for (std::size_t j = 0; j < list.size(); ++j) {
    const JsonValue* edit = list[j].find("edit");
    if (!list[j].is_object() || edit == nullptr || !edit->is_string()) {
      return fmt::format("{}: edits[{}] needs a string `edit` (e.g. \"offset\")", label, j);
    }
  }
  return std::nullopt;
}

// Expects a name already found in `kOps`. The label, such as "operations[2] (move_feature)",
// starts the messages so that the client can tell which entry to correct.
Refusal check_operation(const JsonObject& op, std::string_view name, std::string_view label) {
  if (name == "add_feature") return check_add_feature(op, label);
  if (name == "update_feature") {
    if (auto r = required_text(op, "id", label, R"({"op":"update_feature","id":"base","patch":{"distance":12}})")) {
      return r;
    }
    // An empty patch passes, and its fields are not checked against the feature.
    const JsonValue* patch = op.find("patch");
    if (patch == nullptr || !patch->is_object()) {
      return fmt::format("{}: needs a `patch` object with the fields to change, e.g. {{\"distance\": 12}}", label);
    }
    return std::nullopt;
  }
  if (name == "delete_feature") return required_text(op, "id", label, R"({"op":"delete_feature","id":"f3"})");
  if (name == "move_feature") {
    if (auto r = required_text(op, "id", label, R"({"op":"move_feature","id":"f3","after":"f1"})")) return r;
    // Both a missing and a null `after` pass; the schema gives first place as the default for a
    // move.
    if (const JsonValue* after = op.find("after"); after && !text_or_null(after)) {
      return fmt::format("{}: `after` must be a feature id string", label);
    }
    return std::nullopt;
  }
  if (name == "suppress_feature") {
    if (auto r = required_text(op, "id", label, R"({"op":"suppress_feature","id":"f3","suppressed":true})")) return r;
    const JsonValue* suppressed = op.find("suppressed");
    // There is no default: the boolean must be written out, and texts such as "true" or the number
    // 1 are refused.
    if (suppressed == nullptr || !suppressed->is_bool()) return fmt::format("{}: needs boolean `suppressed`", label);
    return std::nullopt;
  }
  if (name == "set_parameter") return check_set_parameter(op, label);
  if (name == "delete_parameter") return required_text(op, "name", label, R"({"op":"delete_parameter","name":"old_param"})");
  if (name == "rename_part") {
    if (auto r = required_text(op, "name", label, R"({"op":"rename_part","name":"Motor bracket"})")) return r;
    // The name is known to be non-blank here, and the display-name rules decide the rest; their
    // result, message or none, becomes the result of this check.
    return format::display_name_problem(*op.find("name")->as_string(), fmt::format("{}: name", label));
  }
  if (name == "set_rollback") {
    // Missing and null both pass. The text is not compared with "@start" or with known features,
    // since this check sees just the operation and not the model.
    if (const JsonValue* to = op.find("to"); to && !text_or_null(to)) {
      return fmt::format("{}: `to` must be a feature id, \"@start\", or omitted (roll to the end), e.g. "
                         R"({{"op":"set_rollback","to":"f3"}})",
                         label);
    }
    return std::nullopt;
  }
  if (name == "add_reference") return check_add_reference(op, label);
  if (name == "update_reference") {
    if (auto r = required_text(op, "id", label, R"({"op":"update_reference","id":"photo","patch":{"opacity":0.5}})")) {
      return r;
    }
    const JsonValue* patch = op.find("patch");
    if (patch == nullptr || !patch->is_object()) {
      return fmt::format(
          "{}: needs a `patch` object, e.g. {{\"calibration\": {{\"p1\": [0, 0], \"p2\": [60, 0], \"distance\": 100}}}}",
          label);
    }
    return std::nullopt;
  }
  if (name == "remove_reference") return required_text(op, "id", label, R"({"op":"remove_reference","id":"photo"})");
  if (name == "set_material") {
    if (auto r = check_body(op, label)) return r;
    const JsonValue* material = op.find("material");
    // Three kinds pass: null, a text or an object. A custom object's `name` and `density` are not
    // looked at here.
    if (material == nullptr || !(material->is_null() || material->is_string() || material->is_object())) {
      return fmt::format("{}: needs `material`: a library id (list_materials), a custom {{\"name\", \"density\"}} "
                         "object, or null to remove, e.g. {{\"op\":\"set_material\",\"material\":\"aluminium_6061\"}}",
                         label);
    }
    return std::nullopt;
  }
  if (name == "set_appearance") return check_set_appearance(op, label);
  // The one name left is `edit_sketch`, so it needs no comparison.
  return check_edit_sketch(op, label);
}

// Builds the smallest schema node, a `type` with an optional description; an empty description is
// left out rather than published as "".
JsonValue typed(std::string_view type, std::string_view description = {}) {
  JsonObject o;
  o.insert("type", std::string(type));
  if (!description.empty()) o.insert("description", std::string(description));
  return o;
}

// In JSON Schema an array under `type` means that any one of the listed types is accepted, so
// {"number", "string"} allows both 80 and "width/2".
JsonValue typed_list(std::initializer_list<std::string_view> types, std::string_view description = {}) {
  JsonArray list;
  for (std::string_view t : types) list.push_back(JsonValue(t));
  JsonObject o;
  o.insert("type", std::move(list));
  if (!description.empty()) o.insert("description", std::string(description));
  return o;
}

JsonArray names(std::initializer_list<std::string_view> list) {
  JsonArray out;
  for (std::string_view n : list) out.push_back(JsonValue(n));
  return out;
}

}  // namespace

std::expected<JsonArray, std::string> read_batch(const JsonValue& operations, std::string_view too_many_tail,
                                                std::string_view not_a_list) {
  const JsonValue* value = &operations;
  // Holds the decoded text for as long as `value` may point to it. The address also serves as a
  // mark below: `value == &parsed` tells an owned value, which may be moved from, from the
  // caller's constant one, which must be copied.
  JsonValue parsed;
  // Text is decoded once only. If the decoded value is itself a string, it matches neither form
  // below and gives `not_a_list`.
  if (const std::string* text = operations.as_string()) {
    auto read = json::read_raw_json_value(*text, kMaxTextDepth);
    if (!read) {
      return std::unexpected(fmt::format(
          "`operations` must be a JSON array of operation objects (got a string that is not valid JSON: {})",
          json::to_string(read.error())));
    }
    parsed = std::move(*read);
    value = &parsed;
  }
  JsonArray batch;
  if (const JsonArray* list = value->as_array()) {
    if (list->empty()) return std::unexpected(std::string("`operations` is empty; send at least one operation"));
    // The limit is inclusive: 200 operations pass and 201 are refused as a whole, without cutting
    // the list short.
    if (list->size() > kMaxOperations) {
      return std::unexpected(
          fmt::format("at most {} operations per call (got {}); {}", kMaxOperations, list->size(), too_many_tail));
    }
    // `list` may point into `parsed`, so it must not be used after this move.
    batch = value == &parsed ? std::move(*parsed.as_array()) : *list;
  } else if (value->is_object() && value->find("op") != nullptr) {
    batch.push_back(value == &parsed ? std::move(parsed) : *value);
  } else {
    return std::unexpected(std::string(not_a_list));
  }
  return batch;
}

std::expected<JsonArray, std::string> check_operations(const JsonValue& operations) {
  auto read = read_batch(operations, "split the work into smaller batches",
                         "`operations` must be an array of operation objects, e.g. [{\"op\": \"set_parameter\", "
                         "\"name\": \"width\", \"value\": 80}]");
  if (!read) return read;
  JsonArray batch = std::move(*read);
  // The batch is not changed inside this loop, so the pointers taken into its entries stay valid.
  // It is returned only after every entry has passed; one bad entry among many refuses them all.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const JsonObject* op = batch[i].as_object();
    if (op == nullptr) {
      return std::unexpected(fmt::format("operations[{}]: must be an object with an `op` field, got {}", i,
                                         json::to_compact_text(batch[i])));
    }
    const JsonValue* name = op->find("op");
    const std::string* text = name ? name->as_string() : nullptr;
    if (text == nullptr) {
      return std::unexpected(fmt::format("operations[{}]: missing string field `op` (one of {})", i, kOpList));
    }
    // The match is exact, with no trimming or change of case, so "Add_Feature" is an unknown op.
    if (std::find(kOps.begin(), kOps.end(), *text) == kOps.end()) {
      return std::unexpected(fmt::format("operations[{}]: unknown op \"{}\"; valid ops: {}. To add a feature use "
                                         "{{\"op\": \"add_feature\", \"feature\": {{...}}}}",
                                         i, *text, kOpList));
    }
    const std::string label = fmt::format("operations[{}] ({})", i, *text);
    if (auto refusal = check_operation(*op, *text, label)) return std::unexpected(std::move(*refusal));
  }
  return batch;
}

// The members of all ops share one flat property table, and only `op` is required of every entry.
// What a particular op needs cannot be read from `required`; the description texts name the ops
// concerned, and `check_operations` enforces the needs when a batch arrives.
JsonValue operations_schema() {
  JsonObject feature_properties;
  feature_properties.insert("id", typed("string"));
  feature_properties.insert("type", typed("string"));
  feature_properties.insert("name", typed("string"));
  feature_properties.insert("suppressed", typed("boolean"));
  // `typed` returns a temporary; its object is copied out before the statement ends, so no pointer
  // into the temporary is kept.
  JsonObject feature = *typed("object",
                               "add_feature: {id, type, ...}; the fields of each type are in modeling_reference "
                               "topic features.")
                         .as_object();
  feature.insert("required", names({"type"}));
  feature.insert("properties", std::move(feature_properties));

  JsonObject reference_properties;
  for (const char* member : {"image", "plane", "placement"}) reference_properties.insert(member, typed("object"));
  JsonObject reference = *typed("object",
                                "add_reference: a tracing image {id?, image: {path}, plane, placement: {origin, "
                                "width}, opacity?, calibration?} (topic references).")
                           .as_object();
  // The same three members that `check_add_reference` demands; a change to one list has to be made
  // in the other.
  reference.insert("required", names({"image", "plane", "placement"}));
  reference.insert("properties", std::move(reference_properties));

  JsonObject op = *typed("string").as_object();
  JsonArray op_names;
  // Built from the table that the check searches, so the published names and the accepted ones
  // cannot drift apart.
  for (std::string_view n : kOps) op_names.push_back(JsonValue(n));
  op.insert("enum", std::move(op_names));

  JsonObject unit = *typed("string", "set_parameter: \"mm\" (default), \"deg\" or \"\" (none).").as_object();
  // Mirrors the three texts that `check_set_parameter` allows.
  unit.insert("enum", names({"mm", "deg", ""}));

  JsonObject properties;
  properties.insert("op", std::move(op));
  properties.insert("feature", std::move(feature));
  properties.insert("after", typed("string", "add_feature, move_feature: after this feature id (add: default the "
                                             "end; move: default first)."));
  properties.insert("id", typed("string", "The feature (or reference) id."));
  properties.insert("to", typed("string", "set_rollback: the last feature that regenerates (\"@start\": none); omit "
                                          "for the end."));
  properties.insert("patch", typed("object", "update_feature, update_reference: fields to replace; null removes one."));
  properties.insert("reference", std::move(reference));
  properties.insert("suppressed", typed("boolean", "suppress_feature: true skips the feature."));
  properties.insert("name", typed("string", "Parameter name ([A-Za-z_][A-Za-z0-9_]*); rename_part: the new name."));
  properties.insert("value", typed_list({"number", "string"},
                                        "set_parameter: a number or an expression."));
  properties.insert("unit", std::move(unit));
  properties.insert("min", typed("number"));
  properties.insert("max", typed("number"));
  properties.insert("description", typed("string"));
  properties.insert("material",
                    typed_list({"string", "object", "null"},
                               "set_material: a library id, a custom {name, density g/cm³, appearance?}, or null."));
  properties.insert("body", typed("string", "set_material, set_appearance: body id (default the whole part)."));
  properties.insert("faces", typed("object", "set_appearance: face selector of body's faces."));
  properties.insert("appearance",
                    typed_list({"object", "null"},
                               "set_appearance: {color, finish, metalness, roughness, clearcoat, opacity, name}, "
                               "merged; null removes."));

  JsonObject items;
  items.insert("type", "object");
  items.insert("required", names({"op"}));
  items.insert("properties", std::move(properties));

  JsonObject list;
  list.insert("type", "array");
  // Both bounds match `read_batch`, which refuses an empty list and one longer than the same
  // constant. The schema describes the array form only, though the intake also takes a text or a
  // single operation.
  list.insert("minItems", 1);
  list.insert("maxItems", kMaxOperations);
  list.insert("items", std::move(items));
  return list;
}

}  // namespace lv::mcp::modeling
