/*
 * Checks a batch of assembly operations before it is sent, describes the batch as a JSON schema,
 * and words the outcome. The check reads the batch, matches each `op` against the tag list, then
 * tests the members that operation needs, stopping at the first problem with a message that names
 * the index. The schema draws on the same tag and mate type lists, so what is advertised and what
 * is accepted stay in step. After the call, one function words a failure by how far the request
 * got, and another turns a reply into a heading, the solver's message and the digest.
 */
#include "ai/mcp-server/src/assembly/assembly_operations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>

#include "ai/mcp-server/src/assembly/assembly_digest.hpp"
#include "ai/mcp-server/src/format/display_name.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/src/modeling/operations.hpp"

namespace lv::mcp::assembly {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// The check, its refusal messages and the schema's `enum` all read this list. A new tag needs the
// array size raised, and a branch in `check_operation` if it has required members; without a
// branch it is accepted with any members.
constexpr std::array<std::string_view, 11> kTags = {
    "add_component", "update_component", "remove_component", "add_mate",          "update_mate", "remove_mate",
    "set_parameter", "delete_parameter", "rename_assembly",  "set_exploded_view", "rebuild"};
// Shared by the `add_mate` check and the schema. A type that needs more than `type` and `a` also
// needs a row in `kMateNeeds`.
constexpr std::array<std::string_view, 14> kMateTypes = {
    "coincident", "concentric", "distance", "angle",       "parallel", "perpendicular", "tangent",
    "fixed",      "lock",       "gear",     "rack_pinion", "cam",      "symmetric",     "width"};

// A member a mate type cannot do without, with what it is.
struct MateNeed {
  std::string_view type;
  std::string_view member;
  std::string_view what;
};
// One row per required member, so a type may have several rows: `width` has two. They are tested
// in this order, so a width mate lacking both is told about `c` first. `what` goes into the
// refusal as the explanation in brackets.
constexpr MateNeed kMateNeeds[] = {
    {"gear", "ratio", "B turns ratio × A, e.g. teeth of A / teeth of B"},
    {"rack_pinion", "value", "mm of rack travel per pinion revolution"},
    {"symmetric", "c", "the symmetry plane reference"},
    {"width", "c", "first tab face"},
    {"width", "d", "second tab face"},
};

std::string joined(std::span<const std::string_view> words) {
  return fmt::format("{}", fmt::join(words, ", "));
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Returns null both when the member is missing and when it is not an object, so callers need one
// test for both.
const JsonObject* object_member(const JsonObject& o, std::string_view name) {
  const JsonValue* v = o.find(name);
  return v ? v->as_object() : nullptr;
}

bool string_member(const JsonObject& o, std::string_view name) {
  const JsonValue* v = o.find(name);
  return v != nullptr && v->is_string();
}

// Returns the refusal text, or nothing when the operation passes. `tag` must already be a known
// one. set_parameter, delete_parameter, set_exploded_view and rebuild have no branch here, so they
// pass and their members are not looked at.
std::optional<std::string> check_operation(const JsonObject& op, std::string_view tag, std::string_view label) {
  if (tag == "add_component") {
    const JsonObject* component = object_member(op, "component");
    if (component == nullptr) {
      // Doubled braces are fmt's escape for a single one; the reader sees {"source": {"model":
      // "m1"}}.
      return fmt::format("{}: needs a `component` object, e.g. {{\"source\": {{\"model\": \"m1\"}}}}", label);
    }
    const JsonObject* source = object_member(*component, "source");
    if (source == nullptr) {
      return fmt::format("{}: component needs `source`: {{\"path\": ...}}, {{\"part\": {{...}}}}, {{\"step\": ...}} or "
                         "{{\"model\": \"<modelId>\"}}",
                         label);
    }
    // The members are counted, not named: {"path": ..., "model": ...} is refused for having two,
    // and {} for having none, while a single member passes whatever it is called.
    if (source->size() != 1) return fmt::format("{}: `source` needs exactly one of path, part, step, model", label);
  } else if (tag == "update_component" || tag == "update_mate") {
    // Just the presence and kind of `id` and `patch` are tested. Whether the id exists in the
    // assembly, and what the patch holds, is not decided here.
    if (!string_member(op, "id") || object_member(op, "patch") == nullptr) {
      return fmt::format("{}: needs `id` and a `patch` object", label);
    }
  } else if (tag == "remove_component" || tag == "remove_mate") {
    if (!string_member(op, "id")) return fmt::format("{}: needs the `id` to remove", label);
  } else if (tag == "rename_assembly") {
    const JsonValue* name = op.find("name");
    if (name == nullptr || !name->is_string()) return fmt::format("{}: needs the new `name`", label);
    // The name rule is shared display name code; its problem text, if there is one, becomes the
    // refusal, with the label in front so that it still points at the operation.
    return format::display_name_problem(*name->as_string(), fmt::format("{}: name", label));
  } else if (tag == "add_mate") {
    const JsonObject* mate = object_member(op, "mate");
    if (mate == nullptr) return fmt::format("{}: needs a `mate` object with type, a, b", label);
    const JsonValue* type = mate->find("type");
    const std::string* type_text = type ? type->as_string() : nullptr;
    // Has to come before the loop over `kMateNeeds`, which dereferences `type_text`.
    if (type_text == nullptr || !listed(kMateTypes, *type_text)) {
      return fmt::format("{}: mate `type` must be one of {}", label, joined(kMateTypes));
    }
    if (object_member(*mate, "a") == nullptr) {
      return fmt::format("{}: mate needs `a`: {{\"component\": \"<id>\", \"face\": {{...}}}}", label);
    }
    for (const MateNeed& need : kMateNeeds) {
      if (need.type != *type_text) continue;
      const JsonValue* v = mate->find(need.member);
      // An explicit null counts as missing. The member's kind is not tested, so any other value
      // passes. A width mate with `c` but no `d` as the first operation gives "operations[0]
      // (add_mate): a width mate needs `d` (second tab face)".
      if (v == nullptr || v->is_null()) {
        return fmt::format("{}: a {} mate needs `{}` ({})", label, need.type, need.member, need.what);
      }
    }
  }
  return std::nullopt;
}

// The smallest schema node: a type, and a description when one is given. An empty description is
// left out rather than written as "".
JsonValue typed(std::string_view type, std::string_view description = {}) {
  JsonObject o;
  o.insert("type", type);
  if (!description.empty()) o.insert("description", description);
  return JsonValue(std::move(o));
}

// A JSON Schema `type` may be an array, meaning that a value of any listed type is accepted. It is
// used where a number or an expression string will do.
JsonValue typed_list(std::initializer_list<std::string_view> types, std::string_view description) {
  JsonArray list;
  for (std::string_view t : types) list.push_back(JsonValue(t));
  JsonObject o;
  o.insert("type", std::move(list));
  o.insert("description", description);
  return JsonValue(std::move(o));
}

template <std::size_t N>
JsonArray word_list(const std::array<std::string_view, N>& words) {
  JsonArray out;
  for (std::string_view w : words) out.push_back(JsonValue(w));
  return out;
}

// A second overload is needed because a braced list such as {"type", "a"} cannot deduce the N of
// the array template.
JsonArray word_list(std::initializer_list<std::string_view> words) {
  JsonArray out;
  for (std::string_view w : words) out.push_back(JsonValue(w));
  return out;
}

constexpr std::string_view kNotSent =
    "Nothing was sent to Lumovessa; the assembly is unchanged. Fix the arguments and retry.";

}  // namespace

std::expected<JsonArray, std::string> check_assembly_operations(const JsonValue& operations) {
  // The shared batch reader does the checks on the batch as a whole, so the loop below can look at
  // single operations. The two texts are the assembly's own wording for its refusals.
  auto read = modeling::read_batch(operations, "split the work",
                                   "`operations` must be an array of operation objects, e.g. [{\"op\": "
                                   "\"add_component\", \"component\": {\"source\": {\"model\": \"m1\"}}}]");
  // The reader's refusal is passed on unchanged.
  if (!read) return read;
  const JsonArray& batch = *read;
  // Operations are checked in order and the first refusal ends the check, so the caller hears of
  // one problem at a time, the one with the lowest index.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const JsonObject* op = batch[i].as_object();
    if (op == nullptr) return std::unexpected(fmt::format("operations[{}]: must be an object with an `op` field", i));
    const JsonValue* tag = op->find("op");
    const std::string* text = tag ? tag->as_string() : nullptr;
    if (text == nullptr) {
      return std::unexpected(fmt::format("operations[{}]: missing string field `op` (one of {})", i, joined(kTags)));
    }
    if (!listed(kTags, *text)) {
      // These three are operations on parts. Naming them gets a hint to use apply_operations,
      // where any other unknown word gets just the list of valid tags.
      const bool feature_op = *text == "add_feature" || *text == "update_feature" || *text == "delete_feature";
      return std::unexpected(fmt::format(
          "operations[{}]: unknown op \"{}\"{}; use one of {}", i, *text,
          feature_op ? " (feature operations belong to parts: use apply_operations on a part)" : "", joined(kTags)));
    }
    // Gives messages a prefix such as "operations[2] (add_mate)", counting from zero.
    const std::string label = fmt::format("operations[{}] ({})", i, *text);
    if (auto refusal = check_operation(*op, *text, label)) return std::unexpected(std::move(*refusal));
  }
  // The batch is returned as it was read; the checks neither change nor reorder it.
  return read;
}

// One flat item schema covers every operation: the members of all of them sit side by side and
// just `op` is required. What each operation needs beyond that is told in the descriptions and
// enforced by `check_operation`.
JsonValue asm_operations_schema() {
  // `as_object` points into the temporary that `typed` returns. The object is copied out within
  // the same statement, before that temporary is destroyed; keeping the pointer instead would
  // leave it dangling.
  JsonObject op = *typed("string").as_object();
  op.insert("enum", word_list(kTags));

  JsonObject component = *typed("object",
                                 "add_component: {id?, name?, source: {path}, {model}, {part} or {step}, transform?: "
                                 "{position?, rotation? (degrees) or quaternion?}, fixed?, suppressed?, color?}")
                               .as_object();
  JsonObject component_properties;
  component_properties.insert("source", typed("object"));
  component.insert("required", word_list({"source"}));
  component.insert("properties", JsonValue(std::move(component_properties)));

  JsonObject mate_type = *typed("string").as_object();
  mate_type.insert("enum", word_list(kMateTypes));
  JsonObject mate_properties;
  mate_properties.insert("type", JsonValue(std::move(mate_type)));
  mate_properties.insert("a", typed("object"));
  JsonObject mate =
      *typed("object",
             "add_mate: {id?, type, a, b?, value?, min?, max?, ratio?, c?, d?, flip?}: a limit mate has min and max; "
             "gear a ratio; rack_pinion value mm per turn; cam a the cam face, b the follower; symmetric c the plane; "
             "width a, b the slot faces, c, d the tab faces.")
           .as_object();
  // `b` is not in the required list, in line with `check_operation`, which insists on `type` and
  // `a` for each mate.
  mate.insert("required", word_list({"type", "a"}));
  mate.insert("properties", JsonValue(std::move(mate_properties)));

  JsonObject properties;
  properties.insert("op", JsonValue(std::move(op)));
  properties.insert("component", JsonValue(std::move(component)));
  properties.insert("mate", JsonValue(std::move(mate)));
  properties.insert("id", typed("string", "The component or mate id."));
  properties.insert("patch", typed("object", "update_component, update_mate: fields to replace."));
  properties.insert("name", typed("string", "The parameter name; rename_assembly: the new name."));
  properties.insert("value", typed_list({"number", "string"}, "set_parameter: a number or an expression."));
  properties.insert("scale", typed_list({"number", "string"},
                                        "set_exploded_view: the explode factor (display); without it, not exploded."));
  JsonObject items = *typed("object").as_object();
  items.insert("required", word_list({"op"}));
  items.insert("properties", JsonValue(std::move(properties)));

  JsonObject list = *typed("array").as_object();
  // The bounds let a client see the batch size before it calls. The upper one is the constant from
  // the modeling code, so a change there shows up here too.
  list.insert("minItems", JsonValue(1));
  list.insert("maxItems", JsonValue(static_cast<int>(modeling::kMaxOperations)));
  list.insert("items", JsonValue(std::move(items)));
  return JsonValue(std::move(list));
}

// Advice to follow an error, chosen by what is known about the assembly's state. Returns an empty
// string for kinds that have nothing to add.
std::string describe_assembly_failure(const ControlCallError& error, std::string_view model_id, bool dry_run) {
  // Asked first, so a note about a pending change wins over the advice by error kind.
  if (auto note = modeling::pending_change_note(error)) return std::string(*note);
  switch (error.kind) {
    case ControlErrorKind::ConnectionLost:
      // The link broke with the outcome unknown. Retrying blindly could apply the batch twice, so
      // the reader is sent to compare revisions first.
      return "The change may or may not have been applied. Call get_assembly and check the revision before retrying.";
    case ControlErrorKind::Remote:
      // The rollback text below would mislead after a dry run, which had no change to undo.
      if (dry_run) return "Dry run failed; dry runs never change the assembly.";
      return fmt::format("Nothing was changed: the whole batch was rolled back (assembly {}). Fix the operation named "
                         "by opIndex / the mate or component named by featureId and resend the batch (get_assembly "
                         "shows the current state).",
                         model_id);
    // The request was refused before it left, so the text can say for certain that the assembly is
    // unchanged.
    case ControlErrorKind::BadRequest: return std::string(kNotSent);
    default: return {};
  }
}

// `count` is the caller's number of operations and is not checked against the reply. Heading,
// solver message, digest and next steps follow each other, each on a new line.
std::string assembly_change_text(const JsonValue& reply, std::string_view model_id, std::size_t count,
                                 bool dry_run) {
  const JsonValue document = format::member_or_null(reply, "document");
  const JsonValue report = format::member_or_null(reply, "report");
  std::string text;
  if (dry_run) {
    // Tested before `committed`, so a dry run always gets this heading, whatever the reply says
    // about committing.
    text = fmt::format("Dry run OK: {} operation(s) validated and the assembly solves. NOTHING was committed; call "
                       "again without dry_run to apply. Would-be result:",
                       count);
  } else if (const JsonValue* committed = reply.is_object() ? reply.find("committed") : nullptr;
             committed != nullptr && *committed == JsonValue(false)) {
    // Reached just when `committed` is exactly false. A reply without that member, or with another
    // value in it, counts as committed and gets the revision heading.
    text = fmt::format("Applied {} operation(s) on assembly {}: nothing changed.", count, model_id);
  } else {
    text = fmt::format("Applied {} operation(s) on assembly {}: now at revision {} (one undo step).", count, model_id,
                       modeling::revision_text(&report));
  }
  const JsonValue solve = format::member_or_null(report, "solve");
  // The solver line appears just when `solve` is a non-empty object with a text `message`;
  // otherwise the digest follows the heading directly.
  if (const JsonObject* s = solve.as_object(); s != nullptr && !s->empty()) {
    if (const std::string* message = format::text_member(solve, "message")) text += "\nSolver: " + *message;
  }
  text += "\n";
  text += format::reply_json_text(assembly_digest(document, report));
  text += "\nNext: check solve.status / dof and every mate's status, then render_views to look at the assembly; "
          "check_interference and assembly_bom verify it.";
  return text;
}

}  // namespace lv::mcp::assembly
