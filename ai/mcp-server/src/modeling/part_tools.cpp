#include "ai/mcp-server/src/modeling/part_tools.hpp"

#include <fmt/format.h>

#include "ai/mcp-server/src/assembly/assembly_digest.hpp"
#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/part_summary.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/src/modeling/document_fetch.hpp"
#include "ai/mcp-server/src/modeling/file_tools.hpp"
#include "ai/mcp-server/src/modeling/mass_properties.hpp"
#include "ai/mcp-server/src/modeling/part_change.hpp"
#include "ai/mcp-server/src/server/model_id_args.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::modeling {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

// A refusal of the part-changing tools: nothing was sent.
ToolResult refused_change(std::string message, std::string_view model_id, bool dry_run) {
  const ControlCallError e = ControlCallError::with(ControlErrorKind::BadRequest, std::move(message));
  return tool_error(e, true, describe_change_failure(e, model_id, std::nullopt, dry_run));
}

asio::awaitable<ToolOutcome> new_part(std::shared_ptr<const ServerContext> context, NewPartArgs args) {
  auto reply = co_await control::control_call(*context->client, "new_part", JsonValue(new_part_params(args.name)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(new_part_text(*reply, context->profile));
}

asio::awaitable<ToolOutcome> get_part(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  auto reply = co_await fetch_document(*context->client, args.model_id);
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(get_part_text(args.model_id, *reply));
}

asio::awaitable<ToolOutcome> apply_operations(std::shared_ptr<const ServerContext> context, ApplyOperationsArgs args) {
  const bool dry_run = args.dry_run.value_or(false);
  auto batch = check_operations(args.operations.value);
  if (!batch) co_return refused_change(std::move(batch.error()), args.model_id, dry_run);
  std::string heading = fmt::format("Applied {} operation(s)", batch->size());
  co_return co_await submit_part_change(*context->client, std::move(args.model_id), std::move(*batch), dry_run,
                                        std::move(args.request_id), std::move(heading));
}

asio::awaitable<ToolOutcome> set_parameters(std::shared_ptr<const ServerContext> context, SetParametersArgs args) {
  const bool dry_run = args.dry_run.value_or(false);
  if (args.values.empty()) {
    co_return refused_change("`values` is empty; give at least one parameter, e.g. {\"width\": 120}", args.model_id,
                             dry_run);
  }
  auto ops = set_parameter_ops(args.values);
  if (!ops) co_return refused_change(std::move(ops.error()), args.model_id, dry_run);
  std::string heading = set_parameters_heading(args.values);
  co_return co_await submit_part_change(*context->client, std::move(args.model_id), std::move(*ops), dry_run,
                                        std::move(args.request_id), std::move(heading));
}

asio::awaitable<ToolOutcome> undo(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  co_return co_await history_step(*context->client, std::move(args.model_id), "undo", "Undid the last change");
}

asio::awaitable<ToolOutcome> redo(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  co_return co_await history_step(*context->client, std::move(args.model_id), "redo", "Redid the last undone change");
}

asio::awaitable<ToolOutcome> rebuild_part(std::shared_ptr<const ServerContext> context, RebuildArgs args) {
  const std::string model_id(core::trim_unicode_white_space(args.model_id));
  std::optional<std::string> request_id;
  if (args.request_id) {
    const std::string_view trimmed = core::trim_unicode_white_space(*args.request_id);
    if (!trimmed.empty()) request_id = std::string(trimmed);
  }
  JsonObject query;
  query.insert("modelId", model_id);
  auto model = co_await control::control_call(*context->client, "get_model", JsonValue(std::move(query)));
  if (!model) co_return tool_error(model.error(), true);
  const std::string* kind = format::text_member(*model, "kind");
  if (kind != nullptr && *kind == "imported") {
    co_return tool_error(ControlCallError::with(
                             ControlErrorKind::BadRequest,
                             fmt::format("model {} is an imported STEP model and has no features to rebuild; close and "
                                         "reopen the file to reload it, or convert_to_part to edit it",
                                         model_id)),
                         true);
  }
  if (kind != nullptr && *kind == "assembly") {
    JsonObject rebuild;
    rebuild.insert("op", "rebuild");
    JsonArray ops;
    ops.push_back(JsonValue(std::move(rebuild)));
    JsonObject params;
    params.insert("modelId", model_id);
    params.insert("ops", std::move(ops));
    params.insert("strict", true);
    if (request_id) params.insert("requestId", *request_id);
    auto reply =
        co_await control::control_call(*context->client, "apply_assembly_operations", JsonValue(std::move(params)));
    if (!reply) co_return tool_error(reply.error(), true);
    co_return ToolResult::text(
        assembly::assembly_change_reply("Rebuilt (components reloaded, mates re-solved)", model_id, *reply));
  }
  if (kind != nullptr && *kind == "drawing") {
    JsonObject params;
    params.insert("modelId", model_id);
    auto reply = co_await control::control_call(*context->client, "get_drawing", JsonValue(std::move(params)));
    if (!reply) co_return tool_error(reply.error(), true);
    co_return ToolResult::text(fmt::format("Re-projected drawing {} from its source (revision {}). Call get_drawing "
                                           "for edge ids and dimension values.",
                                           model_id, format::unsigned_member(*reply, "revision").value_or(0)));
  }
  const bool force = args.force.value_or(false);
  JsonObject params;
  params.insert("modelId", model_id);
  params.insert("force", force);
  if (request_id) params.insert("requestId", *request_id);
  co_return co_await send_and_describe_state(std::move(params), *context->client, model_id, "rebuild_part",
                                             force ? "Force-rebuilt (every step re-run, linked files re-read)"
                                                   : "Rebuilt");
}

constexpr std::string_view kApplyOperationsDescription =
    "The main modeling tool: apply a batch of operations to a parametric part as ONE transaction (one regeneration, "
    "one undo step). If any operation is invalid or any feature fails to build, NOTHING changes, and the error names "
    "the failing operation (opIndex) and feature (featureId).\n"
    "Operations (by `op`; ? = optional): add_feature {feature, after?}; update_feature {id, patch} (shallow merge); "
    "delete_feature {id}; move_feature {id, after?}; suppress_feature {id, suppressed}; set_parameter {name, value?, "
    "unit?, min?, max?, description?} (creates the parameter if it is missing); delete_parameter {name}; rename_part "
    "{name}; set_rollback {to?} (the rollback bar: features after `to` are not regenerated, new features are inserted "
    "at the bar; omit `to` to roll to the end).\n"
    "Feature types: sketch (plane XY/XZ/YZ + offset; closed profiles rect, circle, polygon, slot, path), extrude, "
    "revolve, box, cylinder, sphere, hole (a plain diameter, or standard holes of kind tapped, clearance, "
    "counterbore, countersink or counterdrill with a size such as \"M6\" or \"1/4-20 UNC\"; see the holes topic), "
    "thread (cosmetic or modelled thread on a cylindrical face), fillet (profile circular, or curvature for G2), "
    "chamfer (with edge selectors), linear_pattern, circular_pattern, mirror, loft (through two or more section "
    "sketches; optional startCondition/endCondition normal, tangent G1 or curvature G2 to the body face a section "
    "lies on), boundary (a solid through section sketches and optional guide-curve sketches, with none, normal, "
    "tangent or curvature end conditions to adjacent faces), sweep (a profile sketch along lines and arcs or a "
    "helix), shell (hollow with a wall thickness, open faces by face selector), draft (tilts planar faces); extrude "
    "also takes draftAngle for a taper; for geometry without history (imported STEP, see convert_to_part): import, "
    "delete_face, offset_face, move_face, resize_hole.\n"
    "Lengths in mm, angles in degrees, Z is up; every number may be an expression string over parameter names, e.g. "
    "\"width/2 - wall\".\n"
    "Give every new feature an explicit unique id so that later operations can reference it (an extrude names its "
    "sketch).\n"
    "Call modeling_reference before your first batch for exact fields, plane frames (XZ normal is -Y!), selectors "
    "and worked examples.\n"
    "Keep batches small (one logical step); dry_run=true checks without committing.\n"
    "Returns the revision, per-feature status, bodies (bbox size, volume) and what changed; then call render_views "
    "to look at the result.";

}  // namespace

JsonObject new_part_params(const std::optional<std::string>& name) {
  JsonObject params;
  if (name) {
    const std::string_view trimmed = core::trim_unicode_white_space(*name);
    if (!trimmed.empty()) params.insert("name", std::string(trimmed));
  }
  return params;
}

std::string new_part_text(const JsonValue& reply, ToolProfile profile) {
  const std::string* id = format::text_member(reply, "modelId");
  const std::string model_id = id ? *id : std::string("?");
  const JsonValue document = format::member_or_null(reply, "document");
  const std::string* name = format::text_member(document, "name");
  JsonValue summary = format::part_summary(document, format::member_or_null(reply, "report"));
  if (summary.is_object()) summary.as_object()->insert("modelId", model_id);
  const std::string hint =
      profile == ToolProfile::Core
          ? fmt::format("Use model_id \"{}\" in every call. Next: set_parameters with all sizes, then one add_feature "
                        "per feature (see the worked example), then get_part.",
                        model_id)
          : fmt::format("Next: add named parameters and features with apply_operations (model_id \"{}\"); read "
                        "modeling_reference first if you have not.",
                        model_id);
  return fmt::format("Created part {} \"{}\"; it is open in the user's Lumovessa window. {}\n{}", model_id,
                     name ? std::string_view(*name) : std::string_view("part"), hint,
                     format::reply_json_text(summary));
}

std::string get_part_text(std::string_view model_id, const JsonValue& reply) {
  const JsonValue document = format::member_or_null(reply, "document");
  JsonValue summary = format::part_summary(document, format::member_or_null(reply, "report"));
  if (JsonObject* o = summary.as_object()) {
    o->erase("parameters");
    o->insert("modelId", std::string(model_id));
    o->insert("document", document);
  }
  return format::reply_json_text(summary);
}

ToolRegistry part_tools() {
  ToolRegistry r;
  r.add({"new_part",
         "Create a new, empty parametric part and open it in the user's Lumovessa CAD window (the user sees it). "
         "Returns the new part's modelId (use it in every modeling tool) and the empty document at revision 0. Next, "
         "define parameters and features with apply_operations (read modeling_reference first if you have not yet). "
         "Use this for text-to-CAD and image-to-CAD; to change an existing part use get_part instead.",
         args::input_schema<NewPartArgs>(), tool_annotations("New part", false, false, false)},
        route<NewPartArgs>(new_part));
  r.add({"get_part",
         "Get a parametric part's full document and regeneration status: parameters (name, value or expression, "
         "unit), every feature with its id and fields in order, per-feature status (ok / ERROR with message / "
         "suppressed / skipped), bodies (id, bbox {min,max,size} in mm, volume mm³, face/edge counts) and the "
         "revision. Call it before editing a part you did not just build, to learn the exact feature ids, parameter "
         "names and current values. Works only on models of kind \"part\" (made by new_part or opened from a .lvcad "
         "file).",
         args::input_schema<ModelIdArgs>(), tool_annotations("Get part", true, std::nullopt, std::nullopt)},
        route<ModelIdArgs>(get_part));
  r.add({"apply_operations", std::string(kApplyOperationsDescription), args::input_schema<ApplyOperationsArgs>(),
         tool_annotations("Apply modeling operations", false, false, false)},
        route<ApplyOperationsArgs>(apply_operations));
  r.add({"set_parameters",
         "Change one or more named parameters of a part in one transaction (the fastest way to resize a design: "
         "\"make it 10 mm wider\" → {\"width\": 90}). Values are numbers in the parameter's unit or expressions over "
         "other parameters; missing parameters are created with unit mm. The part regenerates once; if any feature "
         "fails with the new values, NOTHING changes and the error names the failing feature. Returns the revision, "
         "feature status, bodies and the size and volume changes. Call get_part first if you do not know the "
         "parameter names.",
         args::input_schema<SetParametersArgs>(), tool_annotations("Set parameters", false, false, true)},
        route<SetParametersArgs>(set_parameters));
  r.add({"undo",
         "Undo the last committed change to a part (one apply_operations or set_parameters call, or one edit the "
         "user made in the UI). Returns the restored state (revision, parameters, feature status, bodies and what "
         "changed). Use it to back out of a step that built successfully but is not what the user wanted.",
         args::input_schema<ModelIdArgs>(), tool_annotations("Undo", false, false, false)},
        route<ModelIdArgs>(undo));
  r.add({"redo",
         "Redo the change most recently undone on a part. Returns the state after redo (revision, parameters, "
         "feature status, bodies and what changed).",
         args::input_schema<ModelIdArgs>(), tool_annotations("Redo", false, false, false)},
        route<ModelIdArgs>(redo));
  r.add({"rebuild_part",
         "Rebuild (regenerate) a model without changing its design: a part re-runs its features (force: true skips "
         "every cached step and re-reads linked STEP files, e.g. after the file changed on disk; no undo step); an "
         "assembly reloads its component files and re-solves its mates (one undo step); a drawing is re-projected "
         "from its source. Use it when the user asks to rebuild, when a referenced file changed, or to recheck "
         "feature status. Returns the state and what changed. A big part can take minutes: pass a unique request_id, "
         "and if the call answers still_running do not resend it; wait for it (or cancel it) with operation_status.",
         args::input_schema<RebuildArgs>(), tool_annotations("Rebuild", false, false, true)},
        route<RebuildArgs>(rebuild_part));
  r.add({"save_part",
         "Save a parametric part as a Lumovessa part file (.lvcad, the native parametric format with all parameters "
         "and features), or an assembly as .lvasm, at an absolute path on the user's computer. Overwrites an "
         "existing file. Returns the absolute path, the saved revision, the byte size and the SHA-256 of the written "
         "file: check them to verify the save. Only save when the user asks or agrees, and ask where if the user did "
         "not say. Reopen the file later with open_step_file. For other CAD tools, CNC or 3D printing use "
         "export_model. Also saves a drawing (kind \"drawing\") as .lvdrw; save the drawing's part first.",
         args::input_schema<SavePartArgs>(), tool_annotations("Save part (.lvcad)", false, true, true)},
        route<SavePartArgs>(save_part));
  r.add({"export_model",
         "Export a model to STEP (exact B-rep geometry for other CAD tools and CNC), STL or 3MF (meshes for 3D "
         "printing) or OBJ at an absolute path on the user's computer; with `sketch` (a sketch feature id) export "
         "that sketch of a part as a 2D DXF (laser/waterjet cutting). The format comes from `format` or from the "
         "path's extension (.step, .stp, .stl, .3mf, .obj, .dxf). Works for parts, assemblies and imported models. "
         "Overwrites an existing file. Only export when the user asks or agrees. Returns the written path and the "
         "file size, plus a WARNING list when something could not be exported as exact geometry (e.g. a mesh-only "
         "imported body left out of an assembly STEP file): relay it to the user. An export keeps no parameters, so "
         "use save_part for an editable file. Export drawings with export_drawing.",
         args::input_schema<ExportModelArgs>(), tool_annotations("Export STEP/STL", false, true, true)},
        route<ExportModelArgs>(export_model));
  r.add({"mass_properties",
         "Exact mass properties computed by the geometry kernel for a whole model or one body: volume (mm³ and cm³), "
         "surface area (mm²), centre of mass [x,y,z] (mm) and bounding box {min,max,size} (mm), plus the material and "
         "mass in g and kg from the materials assigned with set_material (per body when they differ; the centre of "
         "mass is then mass-weighted). Bodies without a material are listed in `unassigned`. `density_g_cm3` "
         "overrides the materials (e.g. aluminium 2.70, steel 7.85, ABS 1.04, PLA 1.24). Works for parts, assemblies "
         "and imported models. Use it to check that a built part matches the requested dimensions and to answer "
         "weight questions instead of estimating. The body summaries of get_model_info, get_part and "
         "apply_operations carry this same volume.",
         args::input_schema<MassPropertiesArgs>(), tool_annotations("Mass properties", true, std::nullopt, std::nullopt)},
        route<MassPropertiesArgs>(mass_properties));
  return r;
}

}  // namespace lv::mcp::modeling
