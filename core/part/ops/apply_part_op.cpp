/*
 * Applies one edit operation to a part document in place. The dispatcher at the end hands each
 * kind to its handler, which returns the id concerned, nothing where there is none, or an error
 * text. The handlers defined here check their input before they change the document, so an error
 * leaves it as it was, except for a sketch edit, which may keep solved positions. Feature patches
 * go through JSON and are read back like a new feature. The rollback mark names a feature by id,
 * is "@start" before the first one, and is absent when nothing is held back.
 */
#include "core/part/ops/apply_part_op.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/part/document_json.hpp"
#include "core/part/ops/op_handlers.hpp"
#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/sketch_edit_json.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"
#include "core/part/values/parameters.hpp"
#include "core/part/values/text_util.hpp"

namespace lv::part {

namespace {

using json::JsonValue;

using detail::fail;

std::string no_feature(std::string_view id) { return fmt::format("no feature with id '{}'", id); }

// Position of the first feature with exactly this id.
std::optional<std::size_t> feature_index(const PartDocument& document, std::string_view id) {
  for (std::size_t i = 0; i < document.features.size(); ++i) {
    if (document.features[i].id == id) return i;
  }
  return std::nullopt;
}

// The naming list borrows the names from the features, so it must not outlive them.
std::string default_name(const std::vector<Feature>& features, const FeatureKind& kind) {
  std::vector<FeatureNaming> naming;
  naming.reserve(features.size());
  for (const Feature& f : features) {
    naming.push_back({feature_kind_word(f.kind), f.name ? std::optional<std::string_view>(*f.name) : std::nullopt});
  }
  return default_feature_name(naming, feature_kind_word(kind));
}

bool blank(std::string_view text) { return trim_unicode(text).empty(); }

PartOpResult add_feature(PartDocument& document, AddFeature op) {
  auto read = read_feature_header(op.feature);
  if (!read) return fail(std::move(read.error()));
  Feature feature = std::move(*read);
  // An empty id asks for a free one. A given id must be well formed and unused, because every
  // later operation finds its feature by id and would reach only the first of two.
  if (feature.id.empty()) {
    feature.id = next_free_feature_id(document.features);
  } else {
    if (auto problem = check_user_id(feature.id)) return fail(std::move(*problem));
    if (feature_index(document, feature.id)) {
      return fail(fmt::format("a feature with id '{}' already exists", feature.id));
    }
  }
  // Named before it is inserted, so the feature does not count among the names already in use. A
  // name of blanks counts as missing.
  if (!feature.name || blank(*feature.name)) feature.name = default_name(document.features, feature.kind);

  const std::size_t count = document.features.size();
  const std::size_t rolled_to = rollback_index(document.rollback, document.features);
  // A new feature goes where the part is rolled back to, else to the end. With three features and
  // an index of 1 it lands at position 1, and the rollback then names it.
  std::size_t position = rolled_to < count ? rolled_to : count;
  if (op.after) {
    const auto after = feature_index(document, *op.after);
    if (!after) return fail(fmt::format("'after': no feature with id '{}'", *op.after));
    // An explicit place wins over the rollback position. The rollback moves along only if both
    // happen to be the same.
    position = *after + 1;
  }
  // Copied first, because the feature is moved into the list while the id is still needed for the
  // rollback and the result.
  std::string id = feature.id;
  document.features.insert(document.features.begin() + static_cast<std::ptrdiff_t>(position), std::move(feature));
  // A feature added at the rollback position regenerates too.
  if (rolled_to < count && position == rolled_to) document.rollback = id;
  return std::optional<std::string>(std::move(id));
}

PartOpResult update_feature(PartDocument& document, UpdateFeature op) {
  const auto index = feature_index(document, op.id);
  if (!index) return fail(no_feature(op.id));
  const json::JsonObject* patch = op.patch.as_object();
  if (patch == nullptr) return fail("'patch' must be an object");
  // The patch is laid over the written form of the feature, so it can set, replace or remove
  // members of any kind without code for each.
  auto merged = detail::merge_record_patch(serialize_feature_value(document.features[*index]), *patch, op.id,
                                           "a feature id cannot be changed");
  if (!merged) return fail(std::move(merged.error()));
  auto read = read_feature_header(*merged);
  if (!read) return fail(std::move(read.error()));
  // Replaced only after the merge and the reading have succeeded; a bad patch leaves the old
  // feature.
  document.features[*index] = std::move(*read);
  return std::optional<std::string>(std::move(op.id));
}

PartOpResult delete_feature(PartDocument& document, DeleteFeature op) {
  const auto index = feature_index(document, op.id);
  if (!index) return fail(no_feature(op.id));
  // Must run before the erase, while the neighbour's index still holds. With f1, f2, f3 rolled
  // back to f2, deleting f2 moves the mark to f1; deleting a marked first feature gives "@start".
  if (document.rollback == op.id) {
    document.rollback = *index == 0 ? std::string("@start") : document.features[*index - 1].id;
  }
  document.features.erase(document.features.begin() + static_cast<std::ptrdiff_t>(*index));
  return std::optional<std::string>(std::move(op.id));
}

// `rollback` stays where it is, also when it names the moved feature.
PartOpResult move_feature(PartDocument& document, MoveFeature op) {
  const auto index = feature_index(document, op.id);
  if (!index) return fail(no_feature(op.id));
  // Both conditions are settled before anything is taken out. The lookup after the erase is used
  // without a check and relies on them.
  if (op.after) {
    if (*op.after == op.id) return fail("a feature cannot be moved after itself");
    if (!feature_index(document, *op.after)) return fail(fmt::format("'after': no feature with id '{}'", *op.after));
  }
  Feature moved = std::move(document.features[*index]);
  document.features.erase(document.features.begin() + static_cast<std::ptrdiff_t>(*index));
  std::size_t position = 0;
  // Looked up again because the erase may have shifted the target. Moving f1 behind f3 in f1, f2,
  // f3 finds f3 at 1 after the erase and inserts at 2, giving f2, f3, f1. Without a target the
  // feature goes to the front.
  if (op.after) position = *feature_index(document, *op.after) + 1;
  document.features.insert(document.features.begin() + static_cast<std::ptrdiff_t>(position), std::move(moved));
  return std::optional<std::string>(std::move(op.id));
}

PartOpResult suppress_feature(PartDocument& document, SuppressFeature op) {
  const auto index = feature_index(document, op.id);
  if (!index) return fail(no_feature(op.id));
  // The flag is set to the given value and not toggled, so repeating the operation changes
  // nothing.
  document.features[*index].suppressed = op.suppressed;
  return std::optional<std::string>(std::move(op.id));
}

// The expression of a value is not read here: its errors show in the
// regeneration. Nothing compares min with max.
PartOpResult set_parameter(PartDocument& document, SetParameter op) {
  if (!is_valid_parameter_name(op.name)) {
    return fail(fmt::format("invalid parameter name '{}' (use letters, digits and _; start with a letter or _)",
                            op.name));
  }
  // Expressions read such a name as the constant or function, so a parameter called that could not
  // be addressed.
  if (is_reserved_expr_name(op.name)) return fail(fmt::format("'{}' is a reserved name (constant or function)", op.name));
  // An empty unit is a valid choice and is stored, while an absent one leaves the old unit in
  // place.
  if (op.unit && *op.unit != "mm" && *op.unit != "deg" && !op.unit->empty()) {
    return fail(fmt::format("unit must be \"mm\", \"deg\" or \"\" (got \"{}\")", *op.unit));
  }
  if (op.value) {
    // Applies to plain numbers only. A value given as expression text has no number here and
    // passes.
    if (const auto number = op.value->number(); number && !std::isfinite(*number)) {
      return fail("parameter value must be finite");
    }
  }
  // For an existing parameter only the members that were given are overwritten, so a limit can be
  // changed this way but not removed. The checks above have all passed by now, so the update is
  // never half done.
  for (Parameter& p : document.parameters) {
    if (p.name != op.name) continue;
    if (op.value) p.value = std::move(*op.value);
    if (op.min) p.min = op.min;
    if (op.max) p.max = op.max;
    if (op.unit) p.unit = std::move(op.unit);
    if (op.description) p.description = std::move(op.description);
    return std::optional<std::string>{};
  }
  // Only a new parameter must bring a value; its other members may stay absent.
  if (!op.value) return fail(fmt::format("new parameter '{}' needs a value", op.name));
  document.parameters.push_back(Parameter{.name = std::move(op.name),
                                          .value = std::move(*op.value),
                                          .unit = std::move(op.unit),
                                          .min = op.min,
                                          .max = op.max,
                                          .description = std::move(op.description)});
  return std::optional<std::string>{};
}

// Whether some text anywhere in the value reads as an expression that names
// `name`.
bool value_mentions(const JsonValue& value, std::string_view name) {
  // Strings are split into tokens, so "2*t" names t but "total" does not. Arrays and objects are
  // searched to any depth through their values, not their keys; numbers, booleans and null never
  // match.
  if (const std::string* text = value.as_string()) return expr_mentions_name(tokenize_expr(*text), name);
  if (const json::JsonArray* items = value.as_array()) {
    return std::any_of(items->begin(), items->end(), [&](const JsonValue& v) { return value_mentions(v, name); });
  }
  if (const json::JsonObject* members = value.as_object()) {
    return std::any_of(members->begin(), members->end(),
                       [&](const json::JsonMember& m) { return value_mentions(m.value, name); });
  }
  return false;
}

PartOpResult delete_parameter(PartDocument& document, const DeleteParameter& op) {
  const auto it = std::find_if(document.parameters.begin(), document.parameters.end(),
                               [&](const Parameter& p) { return p.name == op.name; });
  if (it == document.parameters.end()) return fail(fmt::format("no parameter named '{}'", op.name));
  // Deleting is refused while something still names the parameter, and the message lists every
  // user. The search only reads the document, so the iterator found above stays valid for the
  // erase.
  const std::vector<std::string> users = parameter_users(document, op.name);
  if (!users.empty()) {
    return fail(fmt::format("parameter '{}' is still used by {}; change those first", op.name, fmt::join(users, ", ")));
  }
  document.parameters.erase(it);
  return std::optional<std::string>{};
}

PartOpResult rename_part(PartDocument& document, RenamePart op) {
  if (blank(op.name)) return fail("part name cannot be empty");
  document.name = std::move(op.name);
  return std::optional<std::string>{};
}

PartOpResult set_rollback(PartDocument& document, SetRollback op) {
  if (!op.to) {
    document.rollback.reset();
    return std::optional<std::string>{};
  }
  // With no features there is nothing to hold back, so the start mark is stored as no rollback.
  if (*op.to == "@start") {
    if (document.features.empty()) {
      document.rollback.reset();
    } else {
      document.rollback = std::move(op.to);
    }
    return std::optional<std::string>{};
  }
  const auto index = feature_index(document, *op.to);
  if (!index) return fail(fmt::format("'to': no feature with id '{}'", *op.to));
  // Rolling to the last feature holds nothing back either and clears the mark: with f1, f2, f3,
  // going to f3 resets it and going to f2 stores "f2". The result names the feature in both cases.
  if (*index + 1 == document.features.size()) {
    document.rollback.reset();
  } else {
    document.rollback = *op.to;
  }
  return std::optional<std::string>(std::move(*op.to));
}

// A solve that meets every equation replaces the stored entities before the
// edits run, and stays when they then fail.
PartOpResult edit_sketch(PartDocument& document, EditSketch op) {
  const auto index = feature_index(document, op.id);
  if (!index) return fail(no_feature(op.id));
  const ParameterScope parameters = evaluate_parameters(document.parameters);
  auto* sketch = std::get_if<Sketch>(&document.features[*index].kind);
  if (sketch == nullptr) return fail(fmt::format("feature '{}' is not a sketch", op.id));
  // The edits are parsed before the sketch is touched, so a malformed list fails without any
  // change.
  auto edits = parse_sketch_edits(JsonValue(json::JsonArray(std::move(op.edits))));
  if (!edits) return fail(fmt::format("invalid sketch edit: {}", edits.error()));
  if (!sketch->entities.empty()) {
    // Solved first so that the edits start from positions that satisfy the constraints and
    // dimensions. A solve that fails or leaves equations unmet is no error here; the stored
    // positions are used as they are.
    auto solved = solver::solve_sketch_in_solver(sketch->entities, sketch->constraints, sketch->dimensions, parameters);
    if (solved && solved->report.solved) sketch->entities = std::move(solved->entities);
  }
  auto edited = apply_sketch_edits(sketch->entities, sketch->constraints, sketch->dimensions, *edits);
  if (!edited) return fail(std::move(edited.error()));
  // All three lists come from the same edit result and are replaced together, so none is left from
  // before the edit.
  sketch->entities = std::move(edited->entities);
  sketch->constraints = std::move(edited->constraints);
  sketch->dimensions = std::move(edited->dimensions);
  return std::optional<std::string>(std::move(op.id));
}

}  // namespace

namespace detail {

// Null removes the member and any other value is taken over whole. Nested objects are not merged:
// a patch for a size has to give the complete size.
void shallow_merge(json::JsonObject& target, const json::JsonObject& patch) {
  for (const json::JsonMember& m : patch) {
    if (m.value.is_null()) {
      target.erase(m.key);
    } else {
      target.insert(m.key, m.value);
    }
  }
}

std::expected<JsonValue, std::string> merge_record_patch(JsonValue record, const json::JsonObject& patch,
                                                         std::string_view own_id, std::string_view id_message) {
  json::JsonObject* target = record.as_object();
  if (target == nullptr) return std::unexpected(std::string("the record is not an object"));
  // An id in the patch is tolerated only when it repeats the record's own. Null is refused as
  // well, since the merge would read it as a removal.
  for (const json::JsonMember& m : patch) {
    if (m.key != "id") continue;
    const std::string* id = m.value.as_string();
    if (id == nullptr || *id != own_id) return std::unexpected(std::string(id_message));
  }
  // The patch is read-only, so the id is dropped from a copy. The merge then cannot touch the
  // record's id.
  json::JsonObject rest = patch;
  rest.erase("id");
  shallow_merge(*target, rest);
  return record;
}

}  // namespace detail

// Collects users in document order: parameters, then features, then references. A parameter that
// names itself is not its own user, but a second parameter of the same name counts if its text
// mentions it. That matches deletion, which removes the first of that name.
std::vector<std::string> parameter_users(const PartDocument& document, std::string_view name) {
  std::vector<std::string> users;
  bool self_seen = false;
  for (const Parameter& p : document.parameters) {
    // The parameter itself: the first one of that name.
    if (!self_seen && p.name == name) {
      self_seen = true;
      continue;
    }
    // A plain number has no text and cannot mention anything.
    const std::string* text = p.value.text();
    if (text != nullptr && expr_mentions_name(tokenize_expr(*text), name)) {
      users.push_back(fmt::format("parameter '{}'", p.name));
    }
  }
  // Every text of a feature counts, not only its expression members.
  for (const Feature& f : document.features) {
    if (value_mentions(serialize_feature_value(f), name)) users.push_back(fmt::format("feature '{}'", f.id));
  }
  for (const Reference& r : document.references) {
    // Only the plane of a reference is searched, so its id or label cannot block a deletion.
    if (value_mentions(plane_to_value(r.plane), name)) users.push_back(fmt::format("reference '{}'", r.id));
  }
  return users;
}

PartOpResult apply_part_op(PartDocument& document, Op op) {
  // The operation is moved into its handler and is used up afterwards. The last branch takes
  // whatever kind is left, so a kind added to the variant needs a branch of its own before it.
  return std::visit(
      [&](auto&& o) -> PartOpResult {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, AddFeature>) return add_feature(document, std::move(o));
        else if constexpr (std::is_same_v<T, UpdateFeature>) return update_feature(document, std::move(o));
        else if constexpr (std::is_same_v<T, DeleteFeature>) return delete_feature(document, std::move(o));
        else if constexpr (std::is_same_v<T, MoveFeature>) return move_feature(document, std::move(o));
        else if constexpr (std::is_same_v<T, SuppressFeature>) return suppress_feature(document, std::move(o));
        else if constexpr (std::is_same_v<T, SetParameter>) return set_parameter(document, std::move(o));
        else if constexpr (std::is_same_v<T, DeleteParameter>) return delete_parameter(document, o);
        else if constexpr (std::is_same_v<T, RenamePart>) return rename_part(document, std::move(o));
        else if constexpr (std::is_same_v<T, SetRollback>) return set_rollback(document, std::move(o));
        else if constexpr (std::is_same_v<T, AddReference>) return detail::add_reference(document, std::move(o));
        else if constexpr (std::is_same_v<T, UpdateReference>) return detail::update_reference(document, std::move(o));
        else if constexpr (std::is_same_v<T, RemoveReference>) return detail::remove_reference(document, o);
        else if constexpr (std::is_same_v<T, EditSketch>) return edit_sketch(document, std::move(o));
        else if constexpr (std::is_same_v<T, SetMaterial>) return detail::set_material(document, std::move(o));
        else return detail::set_appearance(document, std::move(o));
      },
      std::move(op));
}

}  // namespace lv::part
