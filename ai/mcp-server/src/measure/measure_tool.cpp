/*
 * Turns one or two entities into a single `measure` request to the desktop program and answers
 * with its reply as text. Entities passed as arguments win; with neither given, a get_selection
 * call comes first and its items take their place. Both routes then meet in the same check and the
 * same conversion to JSON, so a selected item is held to the same rules as a typed one. No state
 * is kept between calls.
 */
#include "ai/mcp-server/src/measure/measure_tool.hpp"

#include <fmt/format.h>

#include <cmath>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::measure {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

constexpr std::string_view kUnits = "lengths mm, areas mm², volumes mm³, angles degrees";
// More than this many selected items cannot be measured together.
constexpr std::size_t kMaxSelected = 2;

// Indexes the word table by the enumerator's value, so the words in EnumDecl<EntityKind> must stay
// in the order of EntityKind: Edge is 1 and gives "edge".
std::string_view kind_word(EntityKind kind) { return args::EnumDecl<EntityKind>::values[static_cast<int>(kind)].word; }

bool given(const std::optional<std::string>& text) {
  return text && !core::trim_unicode_white_space(*text).empty();
}

asio::awaitable<ToolOutcome> measure(std::shared_ptr<const ServerContext> context, MeasureArgs args) {
  std::string model_id;
  std::optional<EntityArg> a = std::move(args.a);
  std::optional<EntityArg> b = std::move(args.b);
  // Refusing b alone here means that further down b can only be set when a is.
  if (!a && b) co_return bad_request_error("give a (and optionally b), or neither to measure the selection");
  if (a) {
    // The tool's model_id wins over the entity's own, which still travels inside the entity: with
    // model_id "m1" and a.model_id "m2", the request's modelId is "m1" and a's modelId is "m2".
    if (args.model_id) {
      model_id = *args.model_id;
    } else if (a->model_id) {
      model_id = *a->model_id;
    } else {
      co_return bad_request_error("model_id is required when a is given");
    }
  } else {
    auto selection = co_await control::control_call(*context->client, "get_selection", JsonValue(JsonObject{}));
    if (!selection) co_return tool_error(selection.error(), false);
    auto chosen = selection_entities(*selection);
    if (!chosen) co_return bad_request_error(std::move(chosen.error()));
    model_id = args.model_id ? *args.model_id : chosen->model_id;
    // The first item exists because selection_entities refuses an empty selection, and none is
    // dropped because it refuses more than two.
    a = chosen->entities.at(0);
    if (chosen->entities.size() > 1) b = chosen->entities.at(1);
  }
  if (auto problem = check_entity_arg(*a, "a")) co_return bad_request_error(std::move(*problem));
  if (b) {
    if (auto problem = check_entity_arg(*b, "b")) co_return bad_request_error(std::move(*problem));
  }
  JsonObject params;
  params.insert("modelId", model_id);
  params.insert("a", entity_ref_json(*a));
  if (b) params.insert("b", entity_ref_json(*b));
  auto reply = co_await control::control_call(*context->client, "measure", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), false);
  co_return ToolResult::text(measurement_text(*reply));
}

}  // namespace

// Only the presence of an id is tested, so id 0 passes, while a body_id of nothing but white space
// counts as missing. Fields the kind doesn't need are not refused.
std::optional<std::string> check_entity_arg(const EntityArg& entity, std::string_view label) {
  switch (entity.kind) {
    case EntityKind::Face:
    case EntityKind::Edge:
      if (given(entity.body_id) && entity.id) return std::nullopt;
      return fmt::format("{}: a face or edge needs body_id and id (from get_selection)", label);
    case EntityKind::Body:
      if (given(entity.body_id)) return std::nullopt;
      return fmt::format("{}: a body needs body_id", label);
    case EntityKind::Point:
      // NaN and infinity are refused because JSON has no number for them.
      if (entity.point && std::isfinite((*entity.point)[0]) && std::isfinite((*entity.point)[1]) &&
          std::isfinite((*entity.point)[2])) {
        return std::nullopt;
      }
      return fmt::format("{}: a point needs point: [x, y, z] (mm)", label);
  }
  return std::nullopt;
}

// Copies whatever is present, whatever the kind, so it relies on check_entity_arg having run
// before.
JsonValue entity_ref_json(const EntityArg& entity) {
  JsonObject o;
  o.insert("kind", std::string(kind_word(entity.kind)));
  if (entity.body_id) o.insert("bodyId", *entity.body_id);
  if (entity.id) o.insert("id", JsonValue(static_cast<std::uint64_t>(*entity.id)));
  if (entity.point) {
    JsonArray p;
    for (double c : *entity.point) p.push_back(JsonValue(c));
    o.insert("point", std::move(p));
  }
  if (entity.model_id) o.insert("modelId", *entity.model_id);
  return o;
}

std::expected<SelectionEntities, std::string> selection_entities(const JsonValue& reply) {
  const JsonValue* items = reply.find("items");
  const JsonArray empty;
  // A missing `items`, or one that isn't an array, is treated as an empty selection.
  const JsonArray& list = items != nullptr && items->is_array() ? *items->as_array() : empty;
  if (list.empty()) {
    return std::unexpected(std::string(
        "nothing is selected: ask the user to click one or two faces/edges in Lumovessa (Ctrl/Cmd-click for a "
        "second), or pass a and b"));
  }
  if (list.size() > kMaxSelected) {
    return std::unexpected(
        fmt::format("{} items are selected; measure takes one or two: pass a and b explicitly", list.size()));
  }
  SelectionEntities out;
  std::optional<std::string> model;
  for (const JsonValue& item : list) {
    EntityArg e;
    const std::string* kind = format::text_member(item, "kind");
    // Any other kind, or none, becomes Body: a vertex with bodyId "b0" and id 5 is measured as
    // body b0, with the id still attached.
    e.kind = kind && *kind == "face" ? EntityKind::Face : kind && *kind == "edge" ? EntityKind::Edge : EntityKind::Body;
    if (const std::string* body = format::text_member(item, "bodyId")) e.body_id = *body;
    // A larger id is left unset, since the cast would wrap 4294967296 to 0 and name another face;
    // a face or edge then fails check_entity_arg.
    if (auto id = format::unsigned_member(item, "id"); id && *id <= UINT32_MAX) e.id = static_cast<std::uint32_t>(*id);
    if (const std::string* m = format::text_member(item, "modelId")) {
      e.model_id = *m;
      if (!model) model = *m;
    }
    out.entities.push_back(std::move(e));
  }
  // This refusal comes even when the caller passed a model_id, because that is only consulted
  // after this function succeeds.
  if (!model) return std::unexpected(std::string("the selection has no modelId"));
  out.model_id = std::move(*model);
  return out;
}

std::string measurement_text(const JsonValue& reply) {
  // Rounding works in place, so it needs a copy of the const reply. A reply that isn't an object
  // is returned without units.
  JsonValue value = reply;
  format::round_reply_numbers(value);
  if (JsonObject* o = value.as_object()) o->insert("units", std::string(kUnits));
  return format::reply_json_text(value);
}

ToolRegistry measure_tools() {
  ToolRegistry r;
  r.add({"measure",
         "Measure with the kernel: one entity (face area and surface: normal, radius, axis; edge length, radius, "
         "centre; body volume, centre of mass; a point) or two (minimum distance with closest points, centre "
         "distance, angle). Omit a and b for the user's selection. Values measured on a display mesh are marked "
         "approximate.",
         args::input_schema<MeasureArgs>(), tool_annotations("Measure", true, std::nullopt, std::nullopt)},
        route<MeasureArgs>(measure));
  return r;
}

}  // namespace lv::mcp::measure
