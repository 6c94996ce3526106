/*
 * Implements the part tools and registers them, together with the save, export and mass tools, in
 * one ToolRegistry. A handler gets typed arguments, checks what it can locally, sends a control
 * call and turns the reply into text; failures come back as tool errors, not exceptions thrown
 * here. apply_operations and set_parameters both end in submit_part_change, so their batches share
 * one way of being sent and described. rebuild_part first asks for the model's kind, because each
 * kind needs a different request. The functions outside the unnamed namespace build params and
 * texts without any I/O.
 */
#include "ai/mcp-server/src/modeling/part_tools.hpp"

#include <fmt/format.h>

#include "ai/mcp-server/src/assembly/assembly_digest.hpp"
#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/display_name.hpp"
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
  // A local refusal is given the same error type as a failed control call, so
  // describe_change_failure words both. No revision is passed, because the part has not been read
  // at this point.
  const ControlCallError e = ControlCallError::with(ControlErrorKind::BadRequest, std::move(message));
  return tool_error(e, true, describe_change_failure(e, model_id, std::nullopt, dry_run));
}

asio::awaitable<ToolOutcome> new_part(std::shared_ptr<const ServerContext> context, NewPartArgs args) {
  if (args.name) {
    // A bad name is refused before any call, so no part is created for it. The check sees the name
    // as given; new_part_params trims it afterwards.
    if (auto problem = format::display_name_problem(*args.name, "name")) co_return bad_request_error(*problem);
  }
  auto reply = co_await control::control_call(*context->client, "new_part", JsonValue(new_part_params(args.name)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(new_part_text(*reply, context->profile));
}

// Uses the same fetch_document read that submit_part_change makes before a change, but puts the
// document itself into the answer.
asio::awaitable<ToolOutcome> get_part(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  auto reply = co_await fetch_document(*context->client, args.model_id);
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(get_part_text(args.model_id, *reply));
}

asio::awaitable<ToolOutcome> apply_operations(std::shared_ptr<const ServerContext> context, ApplyOperationsArgs args) {
  const bool dry_run = args.dry_run.value_or(false);
  auto batch = check_operations(args.operations.value);
  // Checking first means a faulty batch costs no control call: neither the read of the part nor
  // the change is sent.
  if (!batch) co_return refused_change(std::move(batch.error()), args.model_id, dry_run);
  // The count has to be taken before `batch` is moved from in the call below. A batch of 8 gives
  // "Applied 8 operation(s)".
  std::string heading = fmt::format("Applied {} operation(s)", batch->size());
  co_return co_await submit_part_change(*context->client, std::move(args.model_id), std::move(*batch), dry_run,
                                        std::move(args.request_id), std::move(heading));
}

asio::awaitable<ToolOutcome> set_parameters(std::shared_ptr<const ServerContext> context, SetParametersArgs args) {
  const bool dry_run = args.dry_run.value_or(false);
  // An empty map would otherwise pass set_parameter_ops as an empty batch and give the bare
  // heading "Set ", so it is refused here with an example.
  if (args.values.empty()) {
    co_return refused_change("`values` is empty; give at least one parameter, e.g. {\"width\": 120}", args.model_id,
                             dry_run);
  }
  auto ops = set_parameter_ops(args.values);
  // `args.model_id` is still intact for this refusal, as it is moved from only in the final call.
  if (!ops) co_return refused_change(std::move(ops.error()), args.model_id, dry_run);
  // The heading is built from the values, not from the operations. Both walk the same ordered map,
  // so the names appear in the order in which they are set.
  std::string heading = set_parameters_heading(args.values);
  co_return co_await submit_part_change(*context->client, std::move(args.model_id), std::move(*ops), dry_run,
                                        std::move(args.request_id), std::move(heading));
}

asio::awaitable<ToolOutcome> undo(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  // Undo and redo share history_step and differ in the method name and in the words used for
  // success. Neither builds a batch, so neither goes through submit_part_change.
  co_return co_await history_step(*context->client, std::move(args.model_id), "undo", "Undid the last change");
}

asio::awaitable<ToolOutcome> redo(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  co_return co_await history_step(*context->client, std::move(args.model_id), "redo", "Redid the last undone change");
}

asio::awaitable<ToolOutcome> rebuild_part(std::shared_ptr<const ServerContext> context, RebuildArgs args) {
  // An owned, trimmed copy is used for every request and message below, so " p1 " and "p1" address
  // the same model.
  const std::string model_id(core::trim_unicode_white_space(args.model_id));
  std::optional<std::string> request_id;
  if (args.request_id) {
    const std::string_view trimmed = core::trim_unicode_white_space(*args.request_id);
    // A request id of nothing but white space is treated as not given, which leaves `requestId`
    // out of the params instead of sending an empty one.
    if (!trimmed.empty()) request_id = std::string(trimmed);
  }
  JsonObject query;
  query.insert("modelId", model_id);
  // The kind has to be known before a rebuild is sent, since the branches below use different
  // methods. A failure here ends the call with nothing rebuilt.
  auto model = co_await control::control_call(*context->client, "get_model", JsonValue(std::move(query)));
  if (!model) co_return tool_error(model.error(), true);
  const std::string* kind = format::text_member(*model, "kind");
  // An imported model has no feature list to run again, so the tool answers with the alternatives
  // instead of sending a rebuild.
  if (kind != nullptr && *kind == "imported") {
    co_return tool_error(ControlCallError::with(
                             ControlErrorKind::BadRequest,
                             fmt::format("model {} is an imported STEP model and has no features to rebuild; close and "
                                         "reopen the file to reload it, or convert_to_part to edit it",
                                         model_id)),
                         true);
  }
  // An assembly has no rebuild method of its own here: the rebuild goes out as a strict batch
  // holding the single operation {"op": "rebuild"}. `force` is not passed on in this branch.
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
  // For a drawing, the get_drawing request is itself the step reported as re-projecting. Neither
  // `force` nor the request id is sent with it.
  if (kind != nullptr && *kind == "drawing") {
    JsonObject params;
    params.insert("modelId", model_id);
    auto reply = co_await control::control_call(*context->client, "get_drawing", JsonValue(std::move(params)));
    if (!reply) co_return tool_error(reply.error(), true);
    // A reply without an unsigned `revision` is shown as revision 0 and not treated as a failure.
    co_return ToolResult::text(fmt::format("Re-projected drawing {} from its source (revision {}). Call get_drawing "
                                           "for edge ids and dimension values.",
                                           model_id, format::unsigned_member(*reply, "revision").value_or(0)));
  }
  // Parts arrive here, and so does a model whose kind is missing or is none of those tested above.
  // An absent `force` means false, and the member is sent either way, unlike the optional request
  // id.
  const bool force = args.force.value_or(false);
  JsonObject params;
  params.insert("modelId", model_id);
  params.insert("force", force);
  if (request_id) params.insert("requestId", *request_id);
  // The last argument becomes the wording of the outcome, so it has to agree with the `force`
  // value put into the params above.
  co_return co_await send_and_describe_state(std::move(params), *context->client, model_id, "rebuild_part",
                                             force ? "Force-rebuilt (every step re-run, linked files re-read)"
                                                   : "Rebuilt");
}

// This text is the client's guide to the batch format, so a change to the accepted operations or
// their fields needs a matching change here.
constexpr std::string_view kApplyOperationsDescription =
    "Edit a parametric part: a batch of operations as one transaction (one undo step); if one fails nothing changes "
    "and the error names its opIndex and featureId. ops: add_feature {feature, after?}, update_feature {id, patch}, "
    "delete_feature, move_feature {id, after?}, suppress_feature {id, suppressed}, set_parameter {name, value, "
    "unit?, min?, max?}, delete_parameter, rename_part, set_rollback {to?}, add/update/remove_reference, "
    "set_material, set_appearance, edit_sketch {id, edits}. Feature types: sketch, extrude, revolve, box, cylinder, "
    "sphere, hole (plain or standard, e.g. tapped \"M6\"), thread, fillet, chamfer, linear_pattern, "
    "circular_pattern, mirror, loft, boundary, sweep, shell, draft; on imported geometry import, delete_face, "
    "offset_face, move_face, resize_hole. Numbers may be expressions over parameters. Give new features ids. Read "
    "modeling_reference before the first batch (fields, plane frames: XZ extrudes toward -Y, selectors, examples). "
    "Returns the feature status, bodies and changes.";

}  // namespace

// A missing name and a blank one give the same empty params: " " sends no `name`, while " Bracket
// " sends "Bracket".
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
  // The reply is worded even when members are missing: the id falls back to "?" and the name
  // further down to "part". `name` points into the local `document`, which therefore has to stay
  // alive until the final format call.
  const std::string model_id = id ? *id : std::string("?");
  const JsonValue document = format::member_or_null(reply, "document");
  const std::string* name = format::text_member(document, "name");
  JsonValue summary = format::part_summary(document, format::member_or_null(reply, "report"));
  // The summary is built from the document and report, and the id sits beside them in the reply,
  // so it is added here for the client to use in later calls.
  if (summary.is_object()) summary.as_object()->insert("modelId", model_id);
  // The next step has to name tools the client's profile works with: Core is pointed to
  // set_parameters and add_feature, the other profiles to apply_operations and modeling_reference.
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
  // The summary's own `parameters` list is dropped because the full document is added next to it.
  // as_object gives null for a summary that is not an object, which is then returned as it is.
  if (JsonObject* o = summary.as_object()) {
    o->erase("parameters");
    o->insert("modelId", std::string(model_id));
    o->insert("document", document);
  }
  return format::reply_json_text(summary);
}

// Each entry names its argument type twice, once for the advertised schema and once for the route
// that parses the call. The two have to stay the same type, or clients would be told of arguments
// the handler does not read.
ToolRegistry part_tools() {
  ToolRegistry r;
  r.add({"new_part",
         "Create an empty parametric part in the user's window; returns its modelId. Then add parameters and "
         "features with apply_operations (read modeling_reference first).",
         args::input_schema<NewPartArgs>(), tool_annotations("New part", false, false, false)},
        route<NewPartArgs>(new_part));
  r.add({"get_part",
         "A part's document and state: parameters, features in order with their status (ok, ERROR with its message, "
         "suppressed), bodies (bbox, volume) and the revision. Read it before editing a part you did not just build.",
         args::input_schema<ModelIdArgs>(), tool_annotations("Get part", true, std::nullopt, std::nullopt)},
        route<ModelIdArgs>(get_part));
  r.add({"apply_operations", std::string(kApplyOperationsDescription), args::input_schema<ApplyOperationsArgs>(),
         tool_annotations("Apply modeling operations", false, false, false)},
        route<ApplyOperationsArgs>(apply_operations));
  // The promise that an idle parameter is named is kept by the drive warnings in part_change_text,
  // which get the names this batch sets.
  r.add({"set_parameters",
         "Set named parameters in one transaction, the quick way to resize (\"10 mm wider\": {\"width\": 90}): "
         "numbers or expressions; missing ones are created (mm). If a feature fails nothing changes. A parameter "
         "that drives nothing is named.",
         args::input_schema<SetParametersArgs>(), tool_annotations("Set parameters", false, false, true)},
        route<SetParametersArgs>(set_parameters));
  // The same argument type serves get_part, undo and redo, since a model id is all they take.
  r.add({"undo",
         "Undo the last committed change of a part, assembly or drawing (one tool call or one edit of the user).",
         args::input_schema<ModelIdArgs>(), tool_annotations("Undo", false, false, false)},
        route<ModelIdArgs>(undo));
  r.add({"redo",
         "Redo the change undone last.",
         args::input_schema<ModelIdArgs>(), tool_annotations("Redo", false, false, false)},
        route<ModelIdArgs>(redo));
  r.add({"rebuild_part",
         "Regenerate a part without changing it (force: true skips cached steps and re-reads linked STEP files), "
         "reload an assembly's components, or re-project a drawing. A long rebuild answers still_running: follow it "
         "with operation_status.",
         args::input_schema<RebuildArgs>(), tool_annotations("Rebuild", false, false, true)},
        route<RebuildArgs>(rebuild_part));
  // This handler and the next two are not defined in this namespace block; they are registered
  // here so that one call gives the whole set of part tools.
  r.add({"save_part",
         "Save a part (.lvcad, with its parameters and features), an assembly (.lvasm) or a drawing (.lvdrw, after "
         "its part); returns the path, revision, size and SHA-256. Saving to the model's own file again needs no "
         "overwrite. For other programs use export_model.",
         args::input_schema<SavePartArgs>(), tool_annotations("Save part (.lvcad)", false, true, true)},
        route<SavePartArgs>(save_part));
  r.add({"export_model",
         "Write a part, assembly or imported model as STEP (exact, for CAD and CNC), STL, 3MF or OBJ (meshes for "
         "printing), or with sketch one sketch as DXF. The format comes from format or the extension. A WARNING "
         "lists what could not be written exactly: tell the user. Keeps no parameters (save_part does).",
         args::input_schema<ExportModelArgs>(), tool_annotations("Export model", false, true, true)},
        route<ExportModelArgs>(export_model));
  r.add({"mass_properties",
         "Volume (mm³, cm³), area, centre of mass and bbox of a model or one body, with the mass (g, kg) from its "
         "materials or a density given. Exact on solids; bodies measured on their display mesh are named as "
         "approximate. Use it for sizes and weights.",
         args::input_schema<MassPropertiesArgs>(), tool_annotations("Mass properties", true, std::nullopt, std::nullopt)},
        route<MassPropertiesArgs>(mass_properties));
  return r;
}

}  // namespace lv::mcp::modeling
