/*
 * Builds the requests for inspecting and importing a DXF file and turns the replies into JSON text
 * for the AI client. Both request builders resolve the path first and stop at the first refusal;
 * optional arguments are sent only when given. The reply functions cut the answer down: inspection
 * swaps the preview geometry for a count, and import keeps a few members, the state of the new
 * sketch and a hint for the next call. The functions share no state.
 */
#include "ai/mcp-server/src/sketch/dxf_tools.hpp"

#include <fmt/format.h>

#include <cmath>

#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/server/path_argument.hpp"

namespace lv::mcp::sketch {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// The sketch id the desktop program gives the first imported sketch.
constexpr std::string_view kDefaultSketchId = "dxf1";

ControlCallError refusal(std::string_view message) {
  return ControlCallError::with(ControlErrorKind::BadRequest, std::string(message));
}

// Works on its own copy, so the caller's reply keeps its full precision.
JsonValue rounded(JsonValue value) {
  format::round_reply_numbers(value);
  return value;
}

}  // namespace

std::expected<JsonObject, ControlCallError> inspect_dxf_params(const InspectDxfArgs& args) {
  auto path = resolve_file_argument(args.path);
  if (!path) return std::unexpected(std::move(path.error()));
  JsonObject params;
  params.insert("path", std::move(*path));
  if (args.units) params.insert("units", *args.units);
  return params;
}

std::string inspection_text(const JsonValue& reply) {
  JsonValue r = rounded(reply);
  if (JsonObject* o = r.as_object()) {
    const JsonValue* preview = o->find("preview");
    // Counted before the erase, which ends the life of what `preview` points to. A preview of 40
    // polylines becomes the number 40, and a missing one or one that is not an array becomes 0.
    const std::uint64_t polylines = preview != nullptr && preview->is_array() ? preview->as_array()->size() : 0;
    o->erase("preview");
    o->insert("previewPolylines", polylines);
  }
  return format::reply_json_text(r);
}

std::expected<JsonObject, ControlCallError> import_dxf_params(const ImportDxfArgs& args) {
  auto path = resolve_file_argument(args.path);
  if (!path) return std::unexpected(std::move(path.error()));
  JsonObject params;
  params.insert("path", std::move(*path));
  if (args.model_id) params.insert("modelId", *args.model_id);
  if (args.feature_id) params.insert("featureId", *args.feature_id);
  if (args.plane) {
    // Only the outer shape is checked here; the members of the plane go on as they came.
    if (!args.plane->is_object()) return std::unexpected(refusal("`plane` must be an object such as {\"base\": \"XY\"}"));
    params.insert("plane", *args.plane);
  }
  if (args.layers) {
    // An empty list is still sent, as [], and so stays distinct from no list at all.
    JsonArray layers;
    for (const std::string& layer : *args.layers) layers.emplace_back(layer);
    params.insert("layers", std::move(layers));
  }
  if (args.units) params.insert("units", *args.units);
  if (args.scale) {
    // isfinite turns away NaN and infinity, the second test zero and negative values.
    if (!std::isfinite(*args.scale) || !(*args.scale > 0.0)) {
      return std::unexpected(refusal("`scale` must be a positive number"));
    }
    params.insert("scale", *args.scale);
  }
  if (args.origin) {
    // Exact words: case counts and no white space is removed.
    if (*args.origin != "file" && *args.origin != "center" && *args.origin != "min") {
      return std::unexpected(refusal("`origin` must be \"file\", \"center\" or \"min\""));
    }
    params.insert("origin", *args.origin);
  }
  // A negative tolerance goes to the desktop program unchanged: its range
  // is the program's to judge.
  if (args.tolerance) params.insert("tolerance", *args.tolerance);
  if (args.text) params.insert("text", *args.text);
  return params;
}

std::string import_summary_text(const JsonValue& reply) {
  JsonObject summary;
  // Fixes the order of the summary's members. One that the reply lacks is left out and not written
  // as null.
  for (std::string_view name : {"modelId", "sketchId", "newPart", "import"}) {
    if (const JsonValue* v = reply.find(name)) summary.insert(std::string(name), rounded(*v));
  }
  const JsonValue* sketch_id = reply.find("sketchId");
  // The id is needed twice below, to find the sketch's entry in the report and to fill in the
  // hint, so a fallback stands in when the reply gives no string.
  const std::string sketch =
      sketch_id != nullptr && sketch_id->is_string() ? *sketch_id->as_string() : std::string(kDefaultSketchId);
  const JsonValue* report = reply.find("report");
  const JsonValue* features = report != nullptr && report->is_object() ? report->find("features") : nullptr;
  if (features != nullptr && features->is_array()) {
    for (const JsonValue& f : *features->as_array()) {
      const JsonValue* id = f.is_object() ? f.find("id") : nullptr;
      // Entries that are not objects or have no string id are skipped. If none matches, the
      // summary simply has no "sketch" member.
      if (id == nullptr || id->as_string() == nullptr || *id->as_string() != sketch) continue;
      JsonObject state;
      const JsonValue* status = f.find("status");
      const JsonValue* message = f.find("message");
      // Unlike the members above, a missing status or message is written as an empty JSON value,
      // so both keys are present whenever "sketch" is.
      state.insert("status", status ? *status : JsonValue());
      state.insert("message", message ? *message : JsonValue());
      summary.insert("sketch", std::move(state));
      break;
    }
  }
  // Doubled braces are fmt's escape for single ones; the one real placeholder is the sketch id,
  // which makes the example call ready to use.
  summary.insert("next", fmt::format("Check the region count in sketch.message, then extrude: apply_operations "
                                     "[{{\"op\": \"add_feature\", \"feature\": {{\"id\": \"e1\", \"type\": \"extrude\", "
                                     "\"sketch\": \"{}\", \"distance\": 3}}}}]; render_views to verify.",
                                     sketch));
  return format::reply_json_text(JsonValue(std::move(summary)));
}

}  // namespace lv::mcp::sketch
