/*
 * Offers two tools that forward a model id to the desktop program and turn its JSON reply into
 * text for the client. Each handler trims and checks its arguments, awaits one control call, and
 * passes the reply to a text builder. For recognition, the builder rounds a copy of the reply,
 * then groups, counts and cuts the lists of each body in place. For conversion, it puts a sentence
 * with the new id in front of a digest of the new part.
 */
#include "ai/mcp-server/src/direct/direct_tools.hpp"

#include <fmt/format.h>

#include <map>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/part_summary.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/server/model_id_args.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::direct {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

constexpr std::string_view kUnits = "mm, mm²";
// Sent as the member "next" of the recognition reply, so the client reads how to edit the features
// beside the face ids it needs for that.
constexpr std::string_view kEditingHint =
    "Edit with apply_operations on the part: resize_hole {faces, diameter}, delete_face {faces}, offset_face "
    "{faces, distance}, move_face {faces, direction?, distance}. Faces: {\"ids\": faceIds} now, or {\"near\": near} "
    "/ geometric filters (surface, concave, diameter, radius, normal) to keep the feature robust. "
    "modeling_reference topic \"imported\" has the details.";
// The lists that are counted and capped, in the order they are handled.
constexpr std::string_view kCountedLists[] = {"holes", "bosses", "fillets", "chamfers"};
// A hole's diameter is labelled with three decimals, trailing zeros dropped.
constexpr int kLabelDecimals = 3;

std::string trimmed(std::string_view text) { return std::string(core::trim_unicode_white_space(text)); }

std::string text_or(const JsonValue& object, std::string_view name, std::string_view fallback) {
  const std::string* text = format::text_member(object, name);
  return text ? *text : std::string(fallback);
}

// A missing or non-numeric diameter is taken as 0. The zeros go first and the point after them, so
// 6.600 becomes "6.6", 10.000 becomes "10" and 0.000 becomes "0"; the point stops the first loop
// from eating zeros of the whole part.
std::string diameter_text(const JsonValue& hole) {
  const JsonValue* d = hole.find("diameter");
  std::string text = core::format_fixed(d != nullptr && d->is_number() ? *d->as_f64() : 0.0, kLabelDecimals);
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A missing member or one that is not an array has length 0, so "counts" holds a number for each
// counted list whatever the desktop sent.
std::size_t list_length(const JsonObject& body, std::string_view name) {
  const JsonValue* list = body.find(name);
  return list != nullptr && list->is_array() ? list->as_array()->size() : 0;
}

// Keeps the first `keep` entries in their order; a shorter list, or a member that is not an array,
// stays as it is.
void cut_list(JsonObject& body, std::string_view name, std::uint64_t keep) {
  JsonValue* list = body.find(name);
  if (list == nullptr || !list->is_array()) return;
  JsonArray& items = *list->as_array();
  if (items.size() > keep) items.erase(items.begin() + static_cast<std::ptrdiff_t>(keep), items.end());
}

// Rewrites one body in place. The order of the steps matters: sizes and lengths are taken from the
// full lists, and only then are the lists cut.
void shape_body(JsonObject& body, std::uint64_t max_items, bool include_planes) {
  std::map<std::string, std::uint64_t> sizes;
  // Grouped before the loop below shortens "holes", so holeSizes covers the holes that are no
  // longer listed too.
  if (const JsonValue* holes = body.find("holes"); holes != nullptr && holes->is_array()) {
    for (const JsonValue& hole : *holes->as_array()) ++sizes[hole_group_label(hole)];
  }
  JsonObject counts;
  for (std::string_view name : kCountedLists) {
    const std::size_t length = list_length(body, name);
    counts.insert(std::string(name), JsonValue(static_cast<std::uint64_t>(length)));
    // With 75 holes and max_items 60, counts.holes is 75, the first 60 holes stay and
    // holesNotListed is 15. A list within the limit gets no NotListed member.
    if (length > max_items) {
      cut_list(body, name, max_items);
      body.insert(fmt::format("{}NotListed", name), JsonValue(static_cast<std::uint64_t>(length - max_items)));
    }
  }
  body.insert("counts", JsonValue(std::move(counts)));
  if (!sizes.empty()) {
    JsonObject hole_sizes;
    for (const auto& [label, count] : sizes) hole_sizes.insert(label, JsonValue(count));
    body.insert("holeSizes", JsonValue(std::move(hole_sizes)));
  }
  if (include_planes) {
    cut_list(body, "planes", max_items);
    return;
  }
  // Both inputs must be read before the erasures below. 40 listed planes with planesOmitted 5 give
  // planarFaces 45; without planesOmitted the sum is just the listed ones.
  const std::uint64_t omitted = format::unsigned_member(JsonValue(body), "planesOmitted").value_or(0);
  const std::uint64_t planar = list_length(body, "planes") + omitted;
  body.erase("planes");
  body.erase("planesOmitted");
  body.insert("planarFaces", JsonValue(planar));
}

// The arguments and the share of the context are taken by value, so they live in the coroutine's
// frame and stay valid while the control call is awaited. Bad arguments are answered before that
// call, without a round trip to the desktop.
asio::awaitable<ToolOutcome> recognize_features(std::shared_ptr<const ServerContext> context, RecognizeArgs args) {
  const std::string model_id = trimmed(args.model_id);
  if (model_id.empty()) co_return bad_request_error(std::string(kModelIdRequired));
  // Only an explicit 0 is refused; a missing max_items becomes kDefaultMaxItems when the text is
  // built.
  if (args.max_items && *args.max_items == 0) co_return bad_request_error("max_items must be at least 1");
  JsonObject params;
  params.insert("modelId", model_id);
  if (args.body_id) {
    const std::string body_id = trimmed(*args.body_id);
    // A body_id of nothing but white space counts as not given, so the request then names no body.
    if (!body_id.empty()) params.insert("bodyId", body_id);
  }
  auto reply = co_await control::control_call(*context->client, "recognize_features", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(
      recognition_text(*reply, args.max_items.value_or(kDefaultMaxItems), args.include_planes.value_or(false)));
}

// Follows the same path as recognize_features: trim, refuse an empty id, call, build the text. The
// trimmed id is kept because the answer names the old model next to the new part.
asio::awaitable<ToolOutcome> convert_to_part(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  const std::string model_id = trimmed(args.model_id);
  if (model_id.empty()) co_return bad_request_error(std::string(kModelIdRequired));
  JsonObject params;
  params.insert("modelId", model_id);
  auto reply = co_await control::control_call(*context->client, "convert_to_part", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(conversion_text(model_id, *reply));
}

}  // namespace

std::string hole_group_label(const JsonValue& hole) {
  const JsonValue* wizard = hole.find("wizard");
  if (wizard != nullptr && wizard->is_object()) {
    const std::string* role = format::text_member(*wizard, "role");
    // Only the role "drill" is labelled by its wizard data, with a stand-by word for each missing
    // text. A hole with another role, or with no wizard object, falls through to its measured
    // diameter.
    if (role != nullptr && *role == "drill") {
      return fmt::format("{} {} ({})", text_or(*wizard, "size", "custom"), text_or(*wizard, "kind", "hole"),
                         text_or(*wizard, "feature", "?"));
    }
  }
  return fmt::format("Ø{} {}", diameter_text(hole), format::true_member(hole, "through") ? "through" : "blind");
}

std::string recognition_text(const JsonValue& reply, std::uint64_t max_items, bool include_planes) {
  JsonValue value = reply;
  // Rounding comes before shaping, so the hole labels are made from the same rounded diameters the
  // client sees in the list. It works on a copy, as the reply is the caller's.
  format::round_reply_numbers(value);
  // A reply that is not an object skips all shaping and is returned as rounded JSON without hint
  // or units.
  if (JsonObject* top = value.as_object()) {
    if (JsonValue* bodies = top->find("bodies"); bodies != nullptr && bodies->is_array()) {
      for (JsonValue& body : *bodies->as_array()) {
        if (JsonObject* b = body.as_object()) shape_body(*b, max_items, include_planes);
      }
    }
    top->insert("next", std::string(kEditingHint));
    top->insert("units", std::string(kUnits));
  }
  return format::reply_json_text(value);
}

std::string conversion_text(std::string_view model_id, const JsonValue& reply) {
  const std::string* id = format::text_member(reply, "modelId");
  // A reply without a text modelId still gives an answer, with "?" wherever the new id would
  // stand.
  const std::string new_id = id ? *id : std::string("?");
  JsonValue digest = format::part_summary(format::member_or_null(reply, "document"),
                                          format::member_or_null(reply, "report"));
  std::string warning;
  if (JsonObject* d = digest.as_object()) {
    d->insert("modelId", new_id);
    const JsonValue* mesh_only = d->find("meshOnlyBodies");
    if (mesh_only != nullptr && mesh_only->is_array() && !mesh_only->as_array()->empty()) {
      // Starts with a space and stays empty when there are no mesh-only bodies, so the sentence
      // below reads correctly with and without it.
      warning = fmt::format(
          " WARNING: {} of its bodies could not be converted to exact solids and are mesh-only (see "
          "meshOnlyBodies); they cannot be edited.",
          mesh_only->as_array()->size());
    }
  }
  return fmt::format(
      "Converted imported model {} into part {} (base feature \"import\"); it is open in the user's Lumovessa "
      "window and the imported model stays open.{} Next: recognize_features (model_id \"{}\") to find holes and "
      "fillets, then apply_operations on \"{}\".\n{}",
      model_id, new_id, warning, new_id, new_id, format::reply_json_text(digest));
}

// Each tool names its argument type twice, in input_schema and in route. The two must match, or
// the schema shown to clients would describe other arguments than the handler takes.
ToolRegistry direct_tools() {
  ToolRegistry r;
  r.add({"convert_to_part",
         "Make an imported STEP model editable: a new part whose first feature (import) holds its solids; the "
         "imported model stays open. Then recognize_features and apply_operations (delete_face, offset_face, "
         "move_face, resize_hole or any feature). Shells that cannot become solids stay as mesh-only bodies, listed "
         "under meshOnlyBodies.",
         args::input_schema<ModelIdArgs>(), tool_annotations("Convert imported model to part", false, false, false)},
        route<ModelIdArgs>(convert_to_part));
  r.add({"recognize_features",
         "Holes (diameter, depth, through or blind, axis), bosses, fillets, chamfers and, with include_planes, large "
         "planar faces of a part or imported model, with face ids and near points for face selectors: e.g. every Ø6 "
         "hole to Ø6.6 is one resize_hole with faces {\"surface\": \"cylinder\", \"concave\": true, \"diameter\": "
         "6}. Wizard holes name their feature (edit it instead). On an imported model the ids are those of "
         "convert_to_part's part.",
         args::input_schema<RecognizeArgs>(), tool_annotations("Recognize features", true, std::nullopt, std::nullopt)},
        route<RecognizeArgs>(recognize_features));
  return r;
}

}  // namespace lv::mcp::direct
