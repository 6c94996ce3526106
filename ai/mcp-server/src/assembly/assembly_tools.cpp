#include "ai/mcp-server/src/assembly/assembly_tools.hpp"

#include <fmt/format.h>

#include <cmath>

#include "ai/mcp-server/src/assembly/assembly_digest.hpp"
#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/string_items.hpp"
#include "ai/mcp-server/src/format/summary.hpp"
#include "ai/mcp-server/src/modeling/part_tools.hpp"
#include "ai/mcp-server/src/server/model_id_args.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::assembly {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

constexpr std::string_view kBomUnits = "volume mm³ per unit, mass g per unit (totalMass g)";

JsonValue rounded_numbers(JsonValue value) {
  format::round_reply_numbers(value);
  return value;
}

JsonArray point(const std::array<double, 3>& p) {
  JsonArray out;
  for (double x : p) out.push_back(JsonValue(x));
  return out;
}

bool mate_reference(const JsonValue& v) {
  const JsonValue* component = v.is_object() ? v.find("component") : nullptr;
  return component != nullptr && component->is_string();
}

asio::awaitable<ToolOutcome> new_assembly(std::shared_ptr<const ServerContext> context, NewAssemblyArgs args) {
  auto reply =
      co_await control::control_call(*context->client, "new_assembly", JsonValue(new_assembly_params(args.name)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(new_assembly_text(*reply));
}

asio::awaitable<ToolOutcome> get_assembly(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  JsonObject params;
  params.insert("modelId", args.model_id);
  auto reply = co_await control::control_call(*context->client, "get_assembly", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(get_assembly_text(args.model_id, *reply));
}

asio::awaitable<ToolOutcome> apply_assembly_operations(std::shared_ptr<const ServerContext> context,
                                                       ApplyAssemblyArgs args) {
  const bool dry_run = args.dry_run.value_or(false);
  auto batch = check_assembly_operations(args.operations.value);
  if (!batch) {
    const ControlCallError e = ControlCallError::with(ControlErrorKind::BadRequest, std::move(batch.error()));
    co_return tool_error(e, true, describe_assembly_failure(e, args.model_id, dry_run));
  }
  const std::size_t count = batch->size();
  JsonObject params;
  params.insert("modelId", args.model_id);
  params.insert("ops", std::move(*batch));
  params.insert("strict", true);
  if (dry_run) params.insert("dryRun", true);
  if (args.request_id) params.insert("requestId", *args.request_id);
  auto reply =
      co_await control::control_call(*context->client, "apply_assembly_operations", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true, describe_assembly_failure(reply.error(), args.model_id, dry_run));
  co_return ToolResult::text(assembly_change_text(*reply, args.model_id, count, dry_run));
}

asio::awaitable<ToolOutcome> assembly_bom(std::shared_ptr<const ServerContext> context, BomArgs args) {
  auto params = bom_params(args);
  if (!params) co_return bad_request_error(std::move(params.error()));
  auto reply = co_await control::control_call(*context->client, "assembly_bom", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(bom_text(*reply));
}

asio::awaitable<ToolOutcome> solve_assembly(std::shared_ptr<const ServerContext> context, SolveAssemblyArgs args) {
  auto params = solve_params(args);
  if (!params) co_return bad_request_error(std::move(params.error()));
  auto reply = co_await control::control_call(*context->client, "solve_assembly", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(solve_text(*reply, args.drag.has_value()));
}

asio::awaitable<ToolOutcome> mate_options(std::shared_ptr<const ServerContext> context, MateOptionsArgs args) {
  if (auto refusal = mate_reference_refusal(args)) co_return bad_request_error(std::move(*refusal));
  JsonObject params;
  params.insert("modelId", args.model_id);
  params.insert("a", std::move(args.a));
  params.insert("b", std::move(args.b));
  auto reply = co_await control::control_call(*context->client, "mate_options", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(mate_options_text(*reply));
}

asio::awaitable<ToolOutcome> check_interference(std::shared_ptr<const ServerContext> context, InterferenceArgs args) {
  auto reply =
      co_await control::control_call(*context->client, "check_interference", JsonValue(interference_params(args)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(interference_text(*reply));
}

constexpr std::string_view kApplyDescription =
    "Edit an assembly as ONE transaction (one solve, one undo step): add_component {component: {id?, name?, source: "
    "{path}|{part}|{step}|{model: \"<open part modelId>\"}, transform?: {position: [x,y,z], rotation: [rx,ry,rz] "
    "deg}, fixed?}}, update_component {id, patch}, remove_component {id}, add_mate {mate: {id?, type: coincident | "
    "concentric | distance | angle | parallel | perpendicular | tangent | fixed | lock | gear | rack_pinion | cam | "
    "symmetric | width, a, b, value? (or min/max: a limit mate), ratio?, c?, d?, flip?}}, update_mate, remove_mate, "
    "set_parameter, delete_parameter, rename_assembly, rebuild. A saved .lvasm as a component source is a rigid "
    "sub-assembly. A mate reference is {component, and ONE of face | edge | vertex | point | axis | plane} in the "
    "component's OWN (part) coordinates, using the part face/edge selectors (normal, plane, near, radius, ...). If an "
    "operation is invalid, a component cannot load, or a mate cannot be resolved or conflicts, NOTHING changes and "
    "the error names opIndex and the mate/component (featureId). The solver moves non-fixed components minimally "
    "and writes the solved transforms back. Returns the solve status, dof, per-component placement and per-mate "
    "status. dry_run=true checks without committing. Read modeling_reference topic \"assemblies\" before the first "
    "batch.";

}  // namespace

JsonObject new_assembly_params(const std::optional<std::string>& name) {
  // The same rule as a new part's name.
  return modeling::new_part_params(name);
}

std::string new_assembly_text(const JsonValue& reply) {
  const std::string* id = format::text_member(reply, "modelId");
  const std::string model_id = id ? *id : std::string("?");
  JsonValue digest = assembly_digest(format::member_or_null(reply, "document"), format::member_or_null(reply, "report"));
  digest.as_object()->insert("modelId", model_id);
  return fmt::format("Created assembly {0}; it is open in the user's Lumovessa window. Next: add components and mates "
                     "with apply_assembly_operations (model_id \"{0}\").\n{1}",
                     model_id, format::reply_json_text(digest));
}

std::string get_assembly_text(std::string_view model_id, const JsonValue& reply) {
  const JsonValue document = format::member_or_null(reply, "document");
  JsonValue digest = assembly_digest(document, format::member_or_null(reply, "report"));
  digest.as_object()->insert("modelId", std::string(model_id));
  digest.as_object()->insert("document", document);
  return format::reply_json_text(digest);
}

std::expected<JsonObject, std::string> bom_params(const BomArgs& args) {
  if (args.density_g_cm3 && !(std::isfinite(*args.density_g_cm3) && *args.density_g_cm3 > 0.0)) {
    return std::unexpected(std::string("density_g_cm3 must be a positive number (e.g. steel 7.85)"));
  }
  JsonObject params;
  params.insert("modelId", args.model_id);
  if (args.density_g_cm3) params.insert("density", *args.density_g_cm3);
  if (args.structure) {
    params.insert("structure",
                  args::EnumDecl<BomStructureArg>::values[static_cast<std::size_t>(*args.structure)].word);
  }
  return params;
}

std::string bom_text(const JsonValue& reply) {
  JsonValue out = rounded_numbers(reply);
  if (JsonObject* o = out.as_object()) {
    o->erase("units");
    o->insert("units", kBomUnits);
  }
  return format::reply_json_text(out);
}

std::expected<JsonObject, std::string> solve_params(const SolveAssemblyArgs& args) {
  JsonObject params;
  params.insert("modelId", args.model_id);
  if (args.drag) {
    const DragArg& drag = *args.drag;
    if (core::trim_unicode_white_space(drag.component).empty()) {
      return std::unexpected(std::string("drag.component is required (a component id from get_assembly)"));
    }
    for (std::size_t i = 0; i < 3; ++i) {
      if (!std::isfinite(drag.grab[i]) || !std::isfinite(drag.target[i])) {
        return std::unexpected(std::string("drag.grab and drag.target must be finite [x, y, z] points (mm)"));
      }
    }
    JsonObject d;
    d.insert("component", drag.component);
    d.insert("grab", point(drag.grab));
    d.insert("target", point(drag.target));
    params.insert("drag", std::move(d));
  }
  return params;
}

std::string solve_text(const JsonValue& reply, bool dragged) {
  const JsonValue copy = rounded_numbers(reply);
  const JsonValue moved_value = format::member_or_null(copy, "moved");
  std::vector<std::string> moved;
  if (const JsonArray* list = moved_value.as_array()) moved = format::string_items(*list);
  JsonArray placements;
  const JsonValue transforms = format::member_or_null(copy, "transforms");
  if (const JsonArray* list = transforms.as_array()) {
    for (const JsonValue& item : *list) {
      const std::string* id = format::text_member(item, "componentId");
      if (id == nullptr || std::find(moved.begin(), moved.end(), *id) == moved.end()) continue;
      JsonObject placement;
      placement.insert("component", *id);
      placement.insert("transform", format::member_or_null(item, "transform"));
      placements.push_back(JsonValue(std::move(placement)));
    }
  }
  JsonArray moved_list;
  for (const std::string& id : moved) moved_list.push_back(JsonValue(id));
  JsonObject summary;
  summary.insert("solve", format::member_or_null(copy, "solve"));
  summary.insert("moved", std::move(moved_list));
  summary.insert("placements", std::move(placements));
  const std::string heading =
      dragged ? fmt::format("Dragged (not committed): {} component(s) would move. To keep this pose, apply "
                            "update_component with these transforms.",
                            moved.size())
              : fmt::format("Solved (not committed): {} component(s) differ from the saved placement.", moved.size());
  return heading + "\n" + format::reply_json_text(JsonValue(std::move(summary)));
}

std::optional<std::string> mate_reference_refusal(const MateOptionsArgs& args) {
  for (const auto& [name, value] : {std::pair<std::string_view, const JsonValue*>{"a", &args.a}, {"b", &args.b}}) {
    if (!mate_reference(*value)) {
      return fmt::format("`{}` must be a mate reference with a component, e.g. {{\"component\": \"c1\", \"face\": "
                         "{{\"normal\": \"+Z\"}}}}",
                         name);
    }
  }
  return std::nullopt;
}

std::string mate_options_text(const JsonValue& reply) {
  return "Mate types that fit these references (best first):\n" + format::reply_json_text(rounded_numbers(reply));
}

JsonObject interference_params(const InterferenceArgs& args) {
  JsonObject params;
  params.insert("modelId", args.model_id);
  if (args.components) {
    JsonArray list;
    for (const std::string& c : *args.components) list.push_back(JsonValue(c));
    params.insert("components", std::move(list));
  }
  return params;
}

std::string interference_text(const JsonValue& reply) {
  const JsonValue result = rounded_numbers(reply);
  const JsonValue pairs = format::member_or_null(result, "pairs");
  const std::size_t n = pairs.is_array() ? pairs.as_array()->size() : 0;
  const std::string heading =
      n > 0 ? fmt::format("{} interfering pair(s) (approximate shared volume in mm³, deepest overlap in mm):", n)
            : std::string("No interference: no two components clash (contacts, if any, are listed under `contacts`).");
  return heading + "\n" + format::reply_json_text(result);
}

ToolRegistry assembly_tools() {
  ToolRegistry r;
  r.add({"new_assembly",
         "Create a new, empty assembly and open it in the user's Lumovessa window. Returns the new assembly's modelId "
         "(kind \"assembly\"). Next, add components (open parts by model id, {\"source\": {\"model\": \"m2\"}}, files "
         "with {\"path\": ...}, or STEP files) and mates with apply_assembly_operations; read modeling_reference topic "
         "\"assemblies\" first.",
         args::input_schema<NewAssemblyArgs>(), tool_annotations("New assembly", false, false, false)},
        route<NewAssemblyArgs>(new_assembly));
  r.add({"get_assembly",
         "Get an assembly's document and solve status: components (id, name, source, transform = placement, fixed, "
         "status, remaining dof, world bbox, volume), mates (id, type, status ok/redundant/conflicting/error with "
         "message, resolved geometry kinds), and the overall solve status (fully/under/over-constrained, dof, "
         "components that can still move). Call it before editing an assembly you did not just build.",
         args::input_schema<ModelIdArgs>(), tool_annotations("Get assembly", true, std::nullopt, std::nullopt)},
        route<ModelIdArgs>(get_assembly));
  r.add({"apply_assembly_operations", std::string(kApplyDescription), args::input_schema<ApplyAssemblyArgs>(),
         tool_annotations("Apply assembly operations", false, false, false)},
        route<ApplyAssemblyArgs>(apply_assembly_operations));
  r.add({"assembly_bom",
         "Bill of materials of an assembly: components grouped by source (same part file or identical part) with item "
         "number, name, source kind (path, part, step, assembly) and path, quantity, component ids and volume per unit "
         "(mm³); with density_g_cm3 also mass per unit and total (g). structure: \"top\" (default), \"indented\" "
         "(sub-assembly contents under their row, numbers 3.1, 3.2) or \"flat\" (parts over all levels). Suppressed or "
         "failed components are listed as excluded.",
         args::input_schema<BomArgs>(), tool_annotations("Bill of materials", true, std::nullopt, std::nullopt)},
        route<BomArgs>(assembly_bom));
  r.add({"solve_assembly",
         "Solve an assembly's mates WITHOUT committing anything, optionally dragging one component: drag {component, "
         "grab: [x,y,z] world point on it, target: [x,y,z]} moves it as far as its mates allow, like the user dragging "
         "it (test a mechanism: does the slider slide, does the crank turn, what else moves). Returns the solve status "
         "(dof, failing or redundant mates) and the new placements of the components that moved. To keep a pose, "
         "write those transforms with apply_assembly_operations update_component; to drive a mate to an exact value, "
         "use update_mate with a new value instead.",
         args::input_schema<SolveAssemblyArgs>(),
         tool_annotations("Solve / drag assembly", true, std::nullopt, std::nullopt)},
        route<SolveAssemblyArgs>(solve_assembly));
  r.add({"mate_options",
         "List the mate types that fit two references (e.g. two cylindrical faces → concentric, two planes → "
         "coincident, distance, parallel, angle), best first, with the world geometry of each reference (plane, axis, "
         "point or circle with origin/direction/radius). References use the add_mate form {component, body?, "
         "face|edge|vertex|point|axis|plane}. Use it before add_mate when unsure which mate applies; changes nothing.",
         args::input_schema<MateOptionsArgs>(), tool_annotations("Mate options", true, std::nullopt, std::nullopt)},
        route<MateOptionsArgs>(mate_options));
  r.add({"check_interference",
         "Check an assembly for interference (overlapping solids) between components (parts inside sub-assemblies are "
         "checked one by one, named \"sub/part\"), from their meshes. Lists every overlapping pair with the "
         "approximate shared volume (mm³), the penetration depth (mm; the shortest overlap along any axis), a "
         "classification and the overlap box, and how many pairs were checked. `pairs` holds clashes only; overlaps "
         "within the mesh tolerance (touching faces, a pin in a hole of the same diameter) are contacts, listed under "
         "`contacts`, with the unfiltered results kept. Marginal overlaps are confirmed with the exact solids "
         "(`exact: true`); `method` says whether that was used. `components` restricts the check to pairs involving "
         "them.",
         args::input_schema<InterferenceArgs>(),
         tool_annotations("Check interference", true, std::nullopt, std::nullopt)},
        route<InterferenceArgs>(check_interference));
  return r;
}

}  // namespace lv::mcp::assembly
