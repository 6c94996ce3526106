/*
 * Applies one operation to an assembly document by dispatching on the operation's kind to a
 * handler for components, mates, parameters, the name or the exploded view. Added records are read
 * from JSON into a local object, checked and appended last. Updates write the stored record to
 * JSON, merge the patch into that copy, read it back, check it and only then overwrite the
 * original. Parameter changes are handed to the part operations through a temporary part document.
 * Before a parameter is deleted, the mates' expression texts are searched for its name.
 */
#include "core/assembly/ops/apply_asm_op.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/assembly/validation.hpp"
#include "core/part/ops/apply_part_op.hpp"
#include "core/part/values/expr_lang.hpp"
#include "core/part/values/text_util.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"

namespace lv::assembly {
namespace {

using json::JsonObject;
using json::JsonValue;
using Outcome = std::expected<AsmOpOutcome, std::string>;

// Gets the JSON form by writing the record as text and parsing that text again, so the writer
// stays the one place that defines the format. If the text cannot be parsed, a default value comes
// back; `patched` refuses a form that is not an object.
template <class T, class Write>
JsonValue json_form(const T& record, Write write) {
  std::string text;
  json::JsonWriter w(text);
  write(w, record);
  auto value = json::read_raw_json_value(text);
  return value ? std::move(*value) : JsonValue();
}

JsonValue component_value(const Component& c) {
  return json_form(c, [](json::JsonWriter& w, const Component& x) { write_component_text(w, x, nullptr, true); });
}
JsonValue mate_value(const Mate& m) { return json_form(m, write_mate_text); }

// Linear search; returns end() when no item has the id. The iterator is invalidated by growth of
// the vector, so handlers use it before any insertion.
template <class T>
auto find_by_id(std::vector<T>& items, std::string_view id) {
  return std::find_if(items.begin(), items.end(), [&](const T& item) { return item.id == id; });
}

// The parameter list on a scratch part document, for the part operations.
Outcome on_scratch_part(AssemblyDocument& document, part::Op op) {
  part::PartDocument scratch;
  scratch.parameters = std::move(document.parameters);
  auto applied = part::apply_part_op(scratch, std::move(op));
  // Moved back before the result is tested. Returning the error first would leave the document
  // with the moved-from list.
  document.parameters = std::move(scratch.parameters);
  if (!applied) return std::unexpected(std::move(applied.error()));
  return AsmOpOutcome{};
}

// The texts of a mate that may name parameters.
std::vector<std::string> mate_texts(const Mate& mate) {
  std::vector<std::string> texts;
  for (const auto* e : {&mate.value, &mate.min, &mate.max, &mate.ratio}) {
    if (*e) {
      // An expression can also hold something other than text, such as a plain number; that names
      // no parameter and is passed over.
      if (const auto* text = std::get_if<std::string>(&(*e)->value)) texts.push_back(*text);
    }
  }
  for (const MateRef* ref : {&mate.a, mate.b ? &*mate.b : nullptr, mate.c ? &*mate.c : nullptr,
                             mate.d ? &*mate.d : nullptr}) {
    // References are scanned in their JSON form, so expressions nested in points or selectors are
    // found without a case for each field.
    if (ref != nullptr) collect_value_texts(mate_ref_scan_value(*ref), texts);
  }
  return texts;
}

// Compares whole names taken from the parsed expression, not substrings: a mate using "width2 + 1"
// does not count as a user of "width".
bool mate_uses_parameter(const Mate& mate, std::string_view name) {
  for (const std::string& text : mate_texts(mate)) {
    auto tree = part::tokenize_expr(text);
    // The scanned texts may include some that are not expressions, so one that does not parse is
    // skipped instead of failing the search.
    if (!tree) continue;
    const auto names = part::collect_expr_names(*tree);
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  }
  return false;
}

Outcome add_component(AssemblyDocument& document, AddComponent& op, const ModelSourceLookup& lookup) {
  auto read = component_from_value(op.component);
  if (!read) return std::unexpected(fmt::format("invalid component: {}", read.error().message));
  Component component = std::move(*read);
  if (component.id.empty()) {
    // A generated id needs no duplicate check here, unlike one supplied by the caller, which is
    // checked for both form and uniqueness.
    component.id = next_component_id(document.components);
  } else {
    if (auto ok = check_item_id(component.id, "component"); !ok) return std::unexpected(std::move(ok.error()));
    if (find_by_id(document.components, component.id) != document.components.end()) {
      return std::unexpected(fmt::format("a component with id '{}' already exists", component.id));
    }
  }
  const JsonObject* given = op.component.as_object();
  // The first component of an empty document is fixed unless the caller decided otherwise. The raw
  // JSON is consulted because the parsed record cannot show whether "fixed" was left out or given
  // as false; an explicit false is kept.
  if (given != nullptr && !given->contains("fixed") && document.components.empty()) component.fixed = true;
  if (auto ok = resolve_component_source(component, lookup); !ok) return std::unexpected(std::move(ok.error()));
  // Copied before the component is moved into the list, because the outcome still has to report
  // it.
  std::string id = component.id;
  document.components.push_back(std::move(component));
  return AsmOpOutcome{std::move(id), false};
}

// The record's JSON form changed by the patch and read back.
template <class FromValue>
auto patched(const JsonValue& patch, std::string_view id, JsonValue form, FromValue from_value,
             std::string_view what) -> std::expected<typename decltype(from_value(form))::value_type, std::string> {
  // `form` is a by-value copy, so a refused merge or a failed read never reaches the stored
  // record. Reading the merged form back with `from_value` puts a patched record through the same
  // parsing as a new one.
  const JsonObject* changes = patch.as_object();
  if (changes == nullptr) return std::unexpected(std::string("'patch' must be an object"));
  JsonObject* object = form.as_object();
  if (object == nullptr) return std::unexpected(fmt::format("invalid {}: cannot be written", what));
  if (auto merged = merge_assembly_patch(*object, *changes, id); !merged) {
    return std::unexpected(std::move(merged.error()));
  }
  auto read = from_value(form);
  if (!read) return std::unexpected(fmt::format("invalid {}: {}", what, read.error().message));
  return std::move(*read);
}

Outcome update_component(AssemblyDocument& document, UpdateComponent& op, const ModelSourceLookup& lookup) {
  const auto it = find_by_id(document.components, op.id);
  if (it == document.components.end()) return std::unexpected(fmt::format("no component with id '{}'", op.id));
  auto changed = patched(op.patch, op.id, component_value(*it), component_from_value, "component");
  if (!changed) return std::unexpected(std::move(changed.error()));
  // Done on every update, not just when the patch names a source: the patch may have introduced a
  // `model` source, and an embedded part is checked again. The stored component is overwritten
  // only after this succeeds.
  if (auto ok = resolve_component_source(*changed, lookup); !ok) return std::unexpected(std::move(ok.error()));
  *it = std::move(*changed);
  return AsmOpOutcome{op.id, false};
}

Outcome remove_component(AssemblyDocument& document, const RemoveComponent& op) {
  const auto it = find_by_id(document.components, op.id);
  if (it == document.components.end()) return std::unexpected(fmt::format("no component with id '{}'", op.id));
  document.components.erase(it);
  // Mates that refer to the component through any of their references go with it, so none is left
  // pointing at a missing id. The outcome names just the component, not the mates dropped here.
  std::erase_if(document.mates, [&](const Mate& m) { return mate_uses_component(m, op.id); });
  return AsmOpOutcome{op.id, false};
}

Outcome add_mate(AssemblyDocument& document, AddMate& op) {
  auto read = mate_from_value(op.mate);
  if (!read) return std::unexpected(fmt::format("invalid mate: {}", read.error().message));
  Mate mate = std::move(*read);
  if (mate.id.empty()) {
    mate.id = next_mate_id(document.mates);
  } else {
    if (auto ok = check_item_id(mate.id, "mate"); !ok) return std::unexpected(std::move(ok.error()));
    if (find_by_id(document.mates, mate.id) != document.mates.end()) {
      return std::unexpected(fmt::format("a mate with id '{}' already exists", mate.id));
    }
  }
  // Runs once the id is settled and before the append, so the document passed in does not yet
  // contain this mate.
  if (auto ok = validate_mate(document, mate); !ok) return std::unexpected(std::move(ok.error()));
  std::string id = mate.id;
  document.mates.push_back(std::move(mate));
  return AsmOpOutcome{std::move(id), false};
}

Outcome update_mate(AssemblyDocument& document, UpdateMate& op) {
  const auto it = find_by_id(document.mates, op.id);
  if (it == document.mates.end()) return std::unexpected(fmt::format("no mate with id '{}'", op.id));
  auto changed = patched(op.patch, op.id, mate_value(*it), mate_from_value, "mate");
  if (!changed) return std::unexpected(std::move(changed.error()));
  // Here the document still holds the mate's previous version while the changed one is validated.
  // No duplicate id check is needed, since the merge refuses a different id.
  if (auto ok = validate_mate(document, *changed); !ok) return std::unexpected(std::move(ok.error()));
  *it = std::move(*changed);
  return AsmOpOutcome{op.id, false};
}

Outcome remove_mate(AssemblyDocument& document, const RemoveMate& op) {
  const auto it = find_by_id(document.mates, op.id);
  if (it == document.mates.end()) return std::unexpected(fmt::format("no mate with id '{}'", op.id));
  document.mates.erase(it);
  return AsmOpOutcome{op.id, false};
}

// Collects all the mates that use the parameter before refusing, so one message lists them
// together: with mates m1 and m2 it reads "still used by mate 'm1', mate 'm2'".
Outcome delete_parameter(AssemblyDocument& document, DeleteAssemblyParameter& op) {
  std::vector<std::string> users;
  for (const Mate& mate : document.mates) {
    if (mate_uses_parameter(mate, op.name)) users.push_back(fmt::format("mate '{}'", mate.id));
  }
  if (!users.empty()) {
    return std::unexpected(
        fmt::format("parameter '{}' is still used by {}; change those first", op.name, fmt::join(users, ", ")));
  }
  // The name is moved only now, after the scan and the message have finished reading it.
  return on_scratch_part(document, part::DeleteParameter{std::move(op.name)});
}

}  // namespace

std::expected<void, std::string> resolve_component_source(Component& component, const ModelSourceLookup& lookup) {
  if (const auto* model = std::get_if<ModelSource>(&component.source)) {
    // Calling an empty std::function would throw, so a missing lookup is reported as if no such
    // model were open.
    if (!lookup) return std::unexpected(fmt::format("no open model with id '{}'", model->model_id));
    auto stored = lookup(model->model_id);
    if (!stored) return std::unexpected(std::move(stored.error()));
    // This assignment destroys the ModelSource that `model` points to; the pointer must not be
    // used afterwards.
    component.source = std::move(*stored);
  }
  // A separate test rather than an else, because the lookup may just have supplied an embedded
  // part, which must be checked as well. On failure the component may already carry the new
  // source, which is why callers here pass a local object.
  if (auto* embedded = std::get_if<PartSource>(&component.source)) {
    if (auto problem = part::validate_part_document(*embedded->document)) {
      return std::unexpected(fmt::format("embedded part: {}", *problem));
    }
  }
  return {};
}

std::expected<void, std::string> merge_assembly_patch(JsonObject& record, const JsonObject& patch,
                                                      std::string_view id) {
  // All checks first: a refused patch leaves the record as it was.
  if (const JsonValue* given = patch.find("id")) {
    const std::string* text = given->as_string();
    // Repeating the current id is accepted; a different text, a null or a non-text value is
    // refused.
    if (text == nullptr || *text != id) return std::unexpected(std::string("an id cannot be changed"));
  }
  for (const json::JsonMember& member : patch) {
    if (member.key == "id") continue;
    if (member.key == "transform" && member.value.is_object()) {
      JsonObject merged;
      // Starts from the stored transform so that members the patch does not mention survive. If
      // there is none, or it is not an object, the merge starts empty.
      if (const JsonValue* current = record.find("transform"); current != nullptr && current->is_object()) {
        merged = *current->as_object();
      }
      const JsonObject& changes = *member.value.as_object();
      // Both removals come before the changes are copied in, so the old form of the orientation
      // cannot remain beside the new one. A stored quaternion patched with {"rotation": R} ends up
      // with R and no quaternion.
      if (changes.contains("rotation")) merged.erase("quaternion");
      if (changes.contains("quaternion")) merged.erase("rotation");
      // Merging goes one level deep: a null removes the member, and any other value, even an
      // object, replaces it whole.
      for (const json::JsonMember& change : changes) {
        if (change.value.is_null()) {
          merged.erase(change.key);
        } else {
          merged.insert(change.key, change.value);
        }
      }
      record.insert("transform", std::move(merged));
    } else if (member.value.is_null()) {
      record.erase(member.key);
    } else {
      // Nested objects other than `transform` are not merged, so a patch must give such a member
      // complete.
      record.insert(member.key, member.value);
    }
  }
  return {};
}

bool mate_uses_component(const Mate& mate, std::string_view component_id) {
  return mate.a.component == component_id || (mate.b && mate.b->component == component_id) ||
         (mate.c && mate.c->component == component_id) || (mate.d && mate.d->component == component_id);
}

// Walks the value depth first. Numbers, booleans and nulls add nothing, and neither do member
// names, as only member values are visited. Texts are appended, so one vector can gather several
// values.
void collect_value_texts(const JsonValue& value, std::vector<std::string>& texts) {
  if (const std::string* text = value.as_string()) {
    texts.push_back(*text);
  } else if (const json::JsonArray* array = value.as_array()) {
    for (const JsonValue& element : *array) collect_value_texts(element, texts);
  } else if (const JsonObject* object = value.as_object()) {
    for (const json::JsonMember& member : *object) collect_value_texts(member.value, texts);
  }
}

JsonValue mate_ref_scan_value(const MateRef& ref) {
  JsonValue value = json_form(ref, write_mate_ref_text);
  JsonObject* object = value.as_object();
  if (object == nullptr) return value;
  // These members hold ids or fixed words. Left in, a parameter sharing such a word would appear
  // to be in use and could not be deleted.
  for (std::string_view key : {"component", "body", "axis", "plane"}) object->erase(key);
  if (JsonValue* face = object->find("face"); face != nullptr && face->is_object()) {
    for (std::string_view key : {"plane", "normal"}) face->as_object()->erase(key);
  }
  if (JsonValue* edge = object->find("edge"); edge != nullptr && edge->is_object()) {
    for (std::string_view key : {"plane", "parallel", "type"}) edge->as_object()->erase(key);
  }
  if (const JsonValue* point = object->find("point")) {
    // Only the exact word "origin" is dropped; a point given in another form may contain
    // expressions and stays in the scan.
    if (const std::string* text = point->as_string(); text != nullptr && *text == "origin") object->erase("point");
  }
  return value;
}

std::expected<AsmOpOutcome, std::string> apply_asm_op(AssemblyDocument& document, AsmOp op,
                                                      const ModelSourceLookup& lookup) {
  // Each branch runs its checks before it changes the document.
  switch (op.index()) {
    // The case numbers are the positions of the alternatives in AsmOp, so reordering that variant
    // means renumbering here. With a mismatch std::get throws std::bad_variant_access.
    case 0: return add_component(document, std::get<AddComponent>(op), lookup);
    case 1: return update_component(document, std::get<UpdateComponent>(op), lookup);
    case 2: return remove_component(document, std::get<RemoveComponent>(op));
    case 3: return add_mate(document, std::get<AddMate>(op));
    case 4: return update_mate(document, std::get<UpdateMate>(op));
    case 5: return remove_mate(document, std::get<RemoveMate>(op));
    case 6: {
      auto& p = std::get<SetAssemblyParameter>(op);
      return on_scratch_part(document, part::SetParameter{std::move(p.name), std::move(p.value), p.min, p.max,
                                                          std::move(p.unit), std::move(p.description)});
    }
    case 7: return delete_parameter(document, std::get<DeleteAssemblyParameter>(op));
    case 8: {
      auto& r = std::get<RenameAssembly>(op);
      // Trimming serves the emptiness test alone: "   " is refused, while " Lift " is stored with
      // its spaces.
      if (part::trim_unicode(r.name).empty()) return std::unexpected(std::string("assembly name cannot be empty"));
      document.name = std::move(r.name);
      return AsmOpOutcome{};
    }
    case 9: {
      auto& e = std::get<SetExplodedView>(op);
      if (e.scale) {
        document.exploded_view = ExplodedView{std::move(*e.scale)};
      } else {
        // An operation without a scale removes the exploded view altogether.
        document.exploded_view.reset();
      }
      return AsmOpOutcome{};
    }
    // Changes nothing in the document and asks for a forced regeneration. An alternative added to
    // AsmOp without its own case would also land here.
    default: return AsmOpOutcome{std::nullopt, true};
  }
}

}  // namespace lv::assembly
