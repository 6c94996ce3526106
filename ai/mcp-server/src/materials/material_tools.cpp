/*
 * Implements the tools that list the material library, set a material, and set a display look. The
 * two that change something first check their arguments and build a JSON operation in plain
 * functions, so a bad argument ends the call before anything is sent. A coroutine then sends the
 * operation over the control client, and another plain function turns the reply into text. Changes
 * to a part share apply_and_summarise, while a material for an assembly component goes out as an
 * assembly operation with its own reply text.
 */
#include "ai/mcp-server/src/materials/material_tools.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/part_summary.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::materials {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

// Added when the app itself refused the operation (a Remote error).
constexpr std::string_view kRefusedNote =
    "Nothing was changed. Fix the argument and retry (get_part shows body ids; list_materials the library).";
// Added to BadRequest errors.
constexpr std::string_view kNotSentNote = "Nothing was sent to Lumovessa.";
constexpr std::string_view kLookNext =
    "Next: render_views with quality \"render\" to see the look; mass_properties for the mass.";
constexpr std::string_view kUnits = "density g/cm³, youngsModulus GPa, yieldStrength / tensileStrength MPa";
constexpr std::string_view kListNext =
    "set_material with an id (or a custom {name, density}); set_appearance for colour and finish; render_views "
    "quality \"render\" for a product shot";
// The densest custom material accepted, in g/cm³ (above osmium's 22.6).
constexpr double kMaxCustomDensity = 30.0;
// The members of a library entry that list_materials passes on.
constexpr std::array<std::string_view, 7> kDigestMembers = {
    "id", "name", "category", "density", "youngsModulus", "yieldStrength", "tensileStrength"};

// The result points into `text`, which must outlive it.
std::string_view trimmed(std::string_view text) { return core::trim_unicode_white_space(text); }

// Copies the listed members in their fixed order and leaves out missing ones. An entry that is no
// object gives an empty digest, which list_materials_text still counts.
JsonValue material_digest(const JsonValue& entry) {
  JsonObject digest;
  const JsonObject* o = entry.as_object();
  if (o == nullptr) return JsonValue(std::move(digest));
  for (std::string_view name : kDigestMembers) {
    if (const JsonValue* v = o->find(name)) digest.insert(std::string(name), *v);
  }
  if (const JsonValue* appearance = o->find("appearance")) {
    const std::string* color = format::text_member(*appearance, "color");
    const std::string* finish = format::text_member(*appearance, "finish");
    // Colour "#c0c0c0" and finish "brushed" give "#c0c0c0 brushed". With one of them missing, the
    // trim below removes the stray space; with both missing, `look` is an empty text.
    const std::string look = fmt::format("{} {}", color ? *color : "", finish ? *finish : "");
    digest.insert("look", trimmed(look));
  }
  return JsonValue(std::move(digest));
}

// The arguments are taken by value because the coroutine suspends at the control call and needs
// them in its own frame.
asio::awaitable<ToolOutcome> list_materials(std::shared_ptr<const ServerContext> context, ListMaterialsArgs args) {
  auto reply = co_await control::control_call(*context->client, "list_materials",
                                              JsonValue(list_materials_params(args)));
  if (!reply) co_return tool_error(reply.error());
  co_return ToolResult::text(list_materials_text(*reply));
}

asio::awaitable<ToolOutcome> set_material(std::shared_ptr<const ServerContext> context, SetMaterialArgs args) {
  auto request = material_request(args);
  if (!request) co_return bad_request_error(std::move(request.error()));
  // Without a component id the operation is for a part and goes through the same path as
  // set_appearance.
  if (!request->component_id) {
    JsonArray ops{JsonValue(std::move(request->operation))};
    co_return co_await apply_and_summarise(*context->client, args.model_id, std::move(ops),
                                           std::move(request->title));
  }
  JsonObject params;
  params.insert("modelId", args.model_id);
  params.insert("ops", JsonArray{JsonValue(std::move(request->operation))});
  params.insert("strict", true);
  auto reply = co_await control::control_call(*context->client, "apply_assembly_operations",
                                              JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  // The operation has been moved out of the request by now; the component id and the label are
  // untouched and still usable.
  co_return ToolResult::text(
      component_material_text(*request->component_id, args.model_id, request->label, *reply));
}

asio::awaitable<ToolOutcome> set_appearance(std::shared_ptr<const ServerContext> context, SetAppearanceArgs args) {
  auto request = appearance_request(args);
  if (!request) co_return bad_request_error(std::move(request.error()));
  JsonArray ops{JsonValue(std::move(request->operation))};
  co_return co_await apply_and_summarise(*context->client, args.model_id, std::move(ops), std::move(request->title));
}

JsonObject typed(std::string_view type) {
  JsonObject o;
  o.insert("type", type);
  return o;
}

}  // namespace

// States the types alone. The density range and the non-blank name are checked in
// classify_material, so a value that fits this schema can still be refused there.
JsonValue material_schema() {
  JsonObject properties;
  properties.insert("id", typed("string"));
  properties.insert("name", typed("string"));
  properties.insert("density", typed("number"));
  properties.insert("youngsModulus", typed("number"));
  properties.insert("yieldStrength", typed("number"));
  properties.insert("appearance", typed("object"));
  JsonObject custom = typed("object");
  custom.insert("required", JsonArray{"name", "density"});
  custom.insert("properties", std::move(properties));
  JsonObject schema;
  schema.insert("anyOf", JsonArray{typed("string"), std::move(custom), typed("null")});
  return schema;
}

// ---- The part path --------------------------------------------------------------

std::string part_look_reply(std::string_view title, std::string_view model_id, const JsonValue& result) {
  const JsonValue document = format::member_or_null(result, "document");
  const JsonValue report = format::member_or_null(result, "report");
  JsonValue summary = format::part_summary(document, report);
  // Neither a material nor a look alters parameters or features, so both are dropped from the
  // summary of such a change.
  if (JsonObject* o = summary.as_object()) {
    o->erase("parameters");
    o->erase("features");
  }
  return fmt::format("{} on part {}: now at revision {} (one undo step; geometry unchanged).\n{}\n{}", title, model_id,
                     modeling::revision_text(&report), format::reply_json_text(summary), kLookNext);
}

// The texts and operations are owned by the coroutine frame, but the client is a reference and
// must live until the reply arrives. The callers here ensure that by holding the shared context
// while they wait.
asio::awaitable<ToolResult> apply_and_summarise(control::ControlClient& client, std::string model_id,
                                                JsonArray operations, std::string title) {
  JsonObject params;
  // Copied rather than moved, because the reply text below names the model again.
  params.insert("modelId", model_id);
  params.insert("ops", std::move(operations));
  params.insert("strict", true);
  auto reply = co_await control::control_call(client, "apply_operations", JsonValue(std::move(params)));
  if (!reply) {
    const control::ControlCallError& e = reply.error();
    // The note depends on how the call failed: a refusal by the app says that nothing was changed,
    // a bad request that nothing was sent. For other kinds it stays empty, since neither statement
    // is known to hold.
    std::optional<std::string_view> note;
    if (e.kind == control::ControlErrorKind::Remote) note = kRefusedNote;
    if (e.kind == control::ControlErrorKind::BadRequest) note = kNotSentNote;
    co_return tool_error(e, true, note);
  }
  co_return ToolResult::text(part_look_reply(title, model_id, *reply));
}

// ---- list_materials ---------------------------------------------------------------

JsonObject list_materials_params(const ListMaterialsArgs& args) {
  JsonObject params;
  if (args.query) {
    const std::string_view query = trimmed(*args.query);
    // A query of white space alone is left out, just like a missing one.
    if (!query.empty()) params.insert("query", query);
  }
  if (args.category) params.insert("category", args::enum_word(*args.category));
  return params;
}

std::string list_materials_text(const JsonValue& result) {
  JsonArray digests;
  // A reply without a `materials` array gives count 0 and an empty list instead of an error.
  if (const JsonValue* list = result.is_object() ? result.find("materials") : nullptr; list && list->is_array()) {
    for (const JsonValue& entry : *list->as_array()) digests.push_back(material_digest(entry));
  }
  const JsonValue* finishes = result.is_object() ? result.find("finishes") : nullptr;
  JsonObject reply;
  // Must be read before the digests are moved into the reply below.
  reply.insert("count", digests.size());
  reply.insert("units", kUnits);
  reply.insert("finishes", finishes ? *finishes : JsonValue(JsonArray{}));
  reply.insert("materials", std::move(digests));
  reply.insert("next", kListNext);
  JsonValue value(std::move(reply));
  // Runs on the finished reply, so it reaches the numbers inside the digests: a density of 2.70004
  // becomes 2.7.
  format::round_reply_numbers(value);
  return format::reply_json_text(value);
}

// ---- set_material -------------------------------------------------------------------

std::expected<MaterialChoice, std::string> classify_material(const JsonValue& material) {
  // The label makes the title read "Set material none" when the material is removed.
  if (material.is_null()) return MaterialChoice{JsonValue(), "none"};
  if (const std::string* text = material.as_string()) {
    const std::string_view id = trimmed(*text);
    if (id.empty()) {
      return std::unexpected(
          "`material` is empty; give a library id such as \"aluminium_6061\" (list_materials) or null to remove");
    }
    return MaterialChoice{JsonValue(id), std::string(id)};
  }
  if (material.is_object()) {
    const std::string* name = format::text_member(material, "name");
    const JsonValue* density = material.find("density");
    // A density given as a text (or missing) reads as NaN and fails the range.
    const double d = density && density->is_number() ? density->as_f64().value_or(NAN) : NAN;
    // Written as a negated range because comparisons with NaN are false: `d <= 0 || d > 30` would
    // let NaN through. A density of 0 is refused, 30 is accepted.
    if (name == nullptr || trimmed(*name).empty() || !(d > 0 && d <= kMaxCustomDensity)) {
      return std::unexpected(
          "a custom material needs `name` and `density` in g/cm³ (0..30), e.g. {\"name\": \"PU foam\", \"density\": "
          "0.05}");
    }
    // The object is passed on whole, so optional members such as youngsModulus travel with it.
    return MaterialChoice{material, *name};
  }
  return std::unexpected("`material` must be a library id string, a custom material object or null");
}

// Builds one of two operations. Component "c2" with "steel" gives update_component with id "c2"
// and a patch {material: "steel"}; without a component it gives set_material, with `body` when one
// is named. A component id takes precedence, and body_id is then not read.
std::expected<MaterialRequest, std::string> material_request(const SetMaterialArgs& args) {
  auto choice = classify_material(args.material.value);
  if (!choice) return std::unexpected(std::move(choice.error()));
  MaterialRequest request;
  request.label = choice->label;
  const std::string_view component = args.component_id ? trimmed(*args.component_id) : std::string_view();
  // A blank component id counts as none and falls through to the part operation.
  if (!component.empty()) {
    JsonObject patch;
    patch.insert("material", std::move(choice->value));
    request.component_id = std::string(component);
    request.operation.insert("op", "update_component");
    request.operation.insert("id", component);
    request.operation.insert("patch", std::move(patch));
    // The title stays empty here, because set_material words the component reply with
    // component_material_text instead.
    return request;
  }
  request.operation.insert("op", "set_material");
  request.operation.insert("material", std::move(choice->value));
  request.title = "Set material " + choice->label;
  if (args.body_id) {
    const std::string_view body = trimmed(*args.body_id);
    // A blank body id counts as none, so the operation carries no `body` and the title names no
    // body.
    if (!body.empty()) {
      request.operation.insert("body", body);
      request.title += " on body " + *args.body_id;
    }
  }
  return request;
}

std::string component_material_text(std::string_view component_id, std::string_view model_id,
                                    std::string_view label, const JsonValue& result) {
  JsonArray digests;
  // Each step down the reply tests for an object first; a missing report or body list ends in an
  // empty `bodies` array.
  const JsonValue* report = result.is_object() ? result.find("report") : nullptr;
  const JsonValue* bodies = report && report->is_object() ? report->find("bodies") : nullptr;
  if (bodies && bodies->is_array()) {
    for (const JsonValue& body : *bodies->as_array()) {
      const std::string* owner = format::text_member(body, "componentId");
      // Keeps the bodies owned by the changed component. A body without a text `componentId` is
      // skipped.
      if (owner && *owner == component_id) digests.push_back(format::body_digest(body));
    }
  }
  JsonObject reply;
  reply.insert("bodies", std::move(digests));
  return fmt::format("Component {} of assembly {} now uses material {} (one undo step).\n{}", component_id, model_id,
                     label, format::reply_json_text(JsonValue(std::move(reply))));
}

// ---- set_appearance ---------------------------------------------------------------

std::expected<AppearanceRequest, std::string> appearance_request(const SetAppearanceArgs& args) {
  const std::string_view body = args.body_id ? trimmed(*args.body_id) : std::string_view();
  // A blank body id counts as missing, so faces with body_id "  " are refused too.
  if (args.faces && body.empty()) {
    return std::unexpected(
        "`faces` needs `body_id` (the body the faces belong to; see get_part bodies or get_selection)");
  }
  if (args.faces && !args.faces->is_object()) {
    return std::unexpected("`faces` must be a face selector object, e.g. {\"normal\": \"+Z\"}");
  }
  // Pairs member names with pointers into `args`. The same table drives the range check and the
  // insertion below, so a further 0..1 field needs one entry here.
  const std::array<std::pair<std::string_view, const std::optional<double>*>, 4> ranged = {{
      {"metalness", &args.metalness},
      {"roughness", &args.roughness},
      {"clearcoat", &args.clearcoat},
      {"opacity", &args.opacity},
  }};
  for (const auto& [member, value] : ranged) {
    // Fields that were not given are skipped. NaN and infinities are refused, and both ends, 0 and
    // 1, pass the range.
    if (*value && !(std::isfinite(**value) && **value >= 0.0 && **value <= 1.0)) {
      return std::unexpected(fmt::format("{} must be between 0 and 1 (got {})", member, core::format_display(**value)));
    }
  }
  // An absent opacity does not compare equal to 0.0, so this catches an explicit zero alone.
  if (args.opacity == 0.0) {
    return std::unexpected("opacity 0 would make it invisible; use 0.05 or more (or hide the body in the UI)");
  }
  JsonObject appearance;
  // Blank texts are left out, so a blank colour on its own still counts as nothing to set.
  if (args.color && !trimmed(*args.color).empty()) appearance.insert("color", trimmed(*args.color));
  if (args.finish) appearance.insert("finish", args::enum_word(*args.finish));
  for (const auto& [member, value] : ranged) {
    if (*value) appearance.insert(std::string(member), **value);
  }
  if (args.name && !trimmed(*args.name).empty()) appearance.insert("name", trimmed(*args.name));
  const bool reset = args.reset.value_or(false);
  // Reset and look fields exclude each other, and one of them must be present. `replace`,
  // `body_id` and `faces` are not look fields: {replace: true} alone ends in the second error.
  if (reset && !appearance.empty()) {
    return std::unexpected("give either reset: true (remove the appearance) or appearance fields, not both");
  }
  if (!reset && appearance.empty()) {
    return std::unexpected(
        "nothing to set: give color, finish, metalness, roughness, clearcoat, opacity or name (or reset: true)");
  }
  AppearanceRequest request;
  request.operation.insert("op", "set_appearance");
  // A null appearance is how the operation asks for removal.
  request.operation.insert("appearance", reset ? JsonValue() : JsonValue(std::move(appearance)));
  if (!body.empty()) request.operation.insert("body", body);
  if (args.faces) request.operation.insert("faces", *args.faces);
  // Sent just when true; false and absent produce the same operation.
  if (args.replace.value_or(false)) request.operation.insert("replace", true);
  std::string target = "the part";
  // The faces check above guarantees a body here, so faces on "b0" read "Set the appearance of
  // faces of body b0", and a call without a body reads "the part".
  if (!body.empty()) target = fmt::format("{}body {}", args.faces ? "faces of " : "", *args.body_id);
  request.title = fmt::format("{} the appearance of {}", reset ? "Removed" : "Set", target);
  return request;
}

// ---- Catalogue --------------------------------------------------------------------------

ToolRegistry material_tools() {
  ToolRegistry r;
  // An entry joins a description and a schema with the coroutine that serves the tool. The schema
  // and the route must name the same argument type, or clients would be told of members that the
  // tool does not read.
  r.add({"list_materials",
         "The material library: id, name, category, density (g/cm³), modulus, strengths and default look. query "
         "matches names and aliases (\"delrin\", \"mild steel\").",
         args::input_schema<ListMaterialsArgs>(),
         tool_annotations("List materials", true, std::nullopt, std::nullopt)},
        route<ListMaterialsArgs>(list_materials));
  r.add({"set_material",
         "Set the material of a part, one body (body_id) or an assembly component (component_id): a library id or "
         "name, a custom {name, density}, or null to remove it. It gives mass_properties, the BOM and drawings their "
         "mass, and the default look; one undo step, no geometry change.",
         args::input_schema<SetMaterialArgs>(), tool_annotations("Set material", false, false, true)},
        route<SetMaterialArgs>(set_material));
  // The rules told to the client here, such as faces needing body_id and reset removing the look,
  // are applied in appearance_request; a change there needs this text changed too.
  r.add({"set_appearance",
         "The display look of a part, a body, or some faces of a body (body_id with faces): colour, finish, "
         "metalness, roughness, clearcoat, opacity. The fields merge into the look; replace starts afresh, reset "
         "removes it. Never changes geometry or mass.",
         args::input_schema<SetAppearanceArgs>(), tool_annotations("Set appearance", false, false, true)},
        route<SetAppearanceArgs>(set_appearance));
  return r;
}

}  // namespace lv::mcp::materials
