/*
 * Serves the seven assembly tools of the MCP server by turning typed arguments into one control
 * call and the reply into text for the client. A handler refuses bad arguments first, where there
 * is something to check, then builds the params, awaits control_call and ends in either tool_error
 * or a text result. The params builders, checks and text functions outside the anonymous namespace
 * are plain functions without I/O, so they can be run without a client. assembly_tools ties each
 * handler to its name, description and schema. No state is kept between calls; the handlers share
 * only the ServerContext and its client.
 */
#include "ai/mcp-server/src/assembly/assembly_tools.hpp"

#include <fmt/format.h>

#include <cmath>

#include "ai/mcp-server/src/assembly/assembly_digest.hpp"
#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/display_name.hpp"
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

// bom_text writes this over whatever units text the reply carries, so the wording the client sees
// is fixed here.
constexpr std::string_view kBomUnits = "volume mm³ per unit, mass g per unit (totalMass g)";

// Takes its argument by value because round_reply_numbers changes the value in place; the caller's
// reply stays as it was received.
JsonValue rounded_numbers(JsonValue value) {
  format::round_reply_numbers(value);
  return value;
}

// JSON has no form for NaN or infinity, so solve_params checks the coordinates before it calls
// this.
JsonArray point(const std::array<double, 3>& p) {
  JsonArray out;
  for (double x : p) out.push_back(JsonValue(x));
  return out;
}

// Looks only at the component: it must be present and a string, and a value that is not an object
// fails through the null pointer. The face, edge or other geometry member is not examined, so
// {"component": "c1"} alone passes.
bool mate_reference(const JsonValue& v) {
  const JsonValue* component = v.is_object() ? v.find("component") : nullptr;
  return component != nullptr && component->is_string();
}

// Context and arguments are taken by value, here and in the other handlers, so that they live in
// the coroutine frame. A reference could dangle once the caller has gone on while the coroutine is
// suspended at co_await.
asio::awaitable<ToolOutcome> new_assembly(std::shared_ptr<const ServerContext> context, NewAssemblyArgs args) {
  if (args.name) {
    // A name that cannot be displayed is refused before the call, so no assembly is created for
    // it. An absent name skips the check.
    if (auto problem = format::display_name_problem(*args.name, "name")) co_return bad_request_error(*problem);
  }
  auto reply =
      co_await control::control_call(*context->client, "new_assembly", JsonValue(new_assembly_params(args.name)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(new_assembly_text(*reply));
}

// Needs no check of its own: the model id goes out as given, and an id that the other side refuses
// comes back as the error of the call.
asio::awaitable<ToolOutcome> get_assembly(std::shared_ptr<const ServerContext> context, ModelIdArgs args) {
  JsonObject params;
  params.insert("modelId", args.model_id);
  auto reply = co_await control::control_call(*context->client, "get_assembly", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(get_assembly_text(args.model_id, *reply));
}

// A batch refused here and a batch refused by the call both end in describe_assembly_failure, so
// the client gets the same kind of closing sentence whichever side found the fault.
asio::awaitable<ToolOutcome> apply_assembly_operations(std::shared_ptr<const ServerContext> context,
                                                       ApplyAssemblyArgs args) {
  const bool dry_run = args.dry_run.value_or(false);
  auto batch = check_assembly_operations(args.operations.value);
  if (!batch) {
    // The refusal is wrapped as a BadRequest control error because both tool_error and
    // describe_assembly_failure work from a ControlCallError.
    const ControlCallError e = ControlCallError::with(ControlErrorKind::BadRequest, std::move(batch.error()));
    co_return tool_error(e, true, describe_assembly_failure(e, args.model_id, dry_run));
  }
  // Must be read before the batch is moved into the params below; afterwards the moved-from array
  // no longer has a dependable size.
  const std::size_t count = batch->size();
  JsonObject params;
  params.insert("modelId", args.model_id);
  params.insert("ops", std::move(*batch));
  // Sent with every batch; the tool has no argument that turns it off.
  params.insert("strict", true);
  // The optional members are sent only when they say something: dry_run false and dry_run absent
  // give the same params, and a request id is passed on but not made up here.
  if (dry_run) params.insert("dryRun", true);
  if (args.request_id) params.insert("requestId", *args.request_id);
  auto reply =
      co_await control::control_call(*context->client, "apply_assembly_operations", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true, describe_assembly_failure(reply.error(), args.model_id, dry_run));
  co_return ToolResult::text(assembly_change_text(*reply, args.model_id, count, dry_run));
}

// bom_params yields either the params or the refusal text, so a bad density ends the call before
// anything is sent.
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
  // Whether a drag was asked for is taken from the arguments, not the reply, and decides the
  // wording of the heading.
  co_return ToolResult::text(solve_text(*reply, args.drag.has_value()));
}

asio::awaitable<ToolOutcome> mate_options(std::shared_ptr<const ServerContext> context, MateOptionsArgs args) {
  // Has to come before the params are built, since a and b are moved out of args there and would
  // no longer hold the references to check.
  if (auto refusal = mate_reference_refusal(args)) co_return bad_request_error(std::move(*refusal));
  JsonObject params;
  params.insert("modelId", args.model_id);
  params.insert("a", std::move(args.a));
  params.insert("b", std::move(args.b));
  auto reply = co_await control::control_call(*context->client, "mate_options", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(mate_options_text(*reply));
}

// Sends its params unchecked; component ids that do not exist are left for the other side to
// judge.
asio::awaitable<ToolOutcome> check_interference(std::shared_ptr<const ServerContext> context, InterferenceArgs args) {
  auto reply =
      co_await control::control_call(*context->client, "check_interference", JsonValue(interference_params(args)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(interference_text(*reply));
}

// Text the client reads to learn the form of the operations. The accepted forms are enforced by
// check_assembly_operations and published by asm_operations_schema, so a change there has to be
// carried over to this text by hand.
constexpr std::string_view kApplyDescription =
    "Edit an assembly as one transaction (one solve, one undo step; nothing changes when an operation, a component "
    "load or a mate fails, and the error names opIndex). ops: add_component {component: {id?, name?, source: {path} "
    "or {model}, transform?, fixed?}}, update_component {id, patch}, remove_component, add_mate {mate: {id?, type, "
    "a, b, value? or min/max, ...}}, update_mate, remove_mate, set_parameter, delete_parameter, rename_assembly, "
    "rebuild. A mate reference {component, and one of face, edge, vertex, point, axis, plane} uses the part's own "
    "coordinates and selectors. A saved .lvasm as a source is a rigid sub-assembly. Returns the solve status, dof, "
    "placements and mate status.";

}  // namespace

JsonObject new_assembly_params(const std::optional<std::string>& name) {
  // The same rule as a new part's name.
  return modeling::new_part_params(name);
}

std::string new_assembly_text(const JsonValue& reply) {
  const std::string* id = format::text_member(reply, "modelId");
  // A reply without a modelId still gives an answer, with "?" in the headline and in the digest,
  // instead of dereferencing null.
  const std::string model_id = id ? *id : std::string("?");
  JsonValue digest = assembly_digest(format::member_or_null(reply, "document"), format::member_or_null(reply, "report"));
  // as_object is dereferenced without a test, here and in get_assembly_text, so assembly_digest
  // must return an object even when document and report are null.
  digest.as_object()->insert("modelId", model_id);
  return fmt::format("Created assembly {0}; it is open in the user's Lumovessa window. Next: add components and mates "
                     "with apply_assembly_operations (model_id \"{0}\").\n{1}",
                     model_id, format::reply_json_text(digest));
}

std::string get_assembly_text(std::string_view model_id, const JsonValue& reply) {
  // Held in a local because it is used twice: as the source of the digest and, whole, as the
  // digest's document member. The model id comes from the caller's argument, not from the reply.
  const JsonValue document = format::member_or_null(reply, "document");
  JsonValue digest = assembly_digest(document, format::member_or_null(reply, "report"));
  digest.as_object()->insert("modelId", std::string(model_id));
  digest.as_object()->insert("document", document);
  return format::reply_json_text(digest);
}

std::expected<JsonObject, std::string> bom_params(const BomArgs& args) {
  // The negated form refuses zero, negative values, NaN and infinity in one test. For example 7.85
  // passes, while 0 and -1 are refused; an absent density is not checked and not sent.
  if (args.density_g_cm3 && !(std::isfinite(*args.density_g_cm3) && *args.density_g_cm3 > 0.0)) {
    return std::unexpected(std::string("density_g_cm3 must be a positive number (e.g. steel 7.85)"));
  }
  JsonObject params;
  params.insert("modelId", args.model_id);
  if (args.density_g_cm3) params.insert("density", *args.density_g_cm3);
  if (args.structure) {
    // The enumerator's number is the index into the word table, so Indented, number 1, is sent as
    // "indented". This holds only while the enum and the table have the same order.
    params.insert("structure",
                  args::EnumDecl<BomStructureArg>::values[static_cast<std::size_t>(*args.structure)].word);
  }
  return params;
}

std::string bom_text(const JsonValue& reply) {
  JsonValue out = rounded_numbers(reply);
  // A reply that is not an object is printed as it is, without the units member.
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
    // Trimming serves only to detect a blank id; the component is sent below as it was given.
    if (core::trim_unicode_white_space(drag.component).empty()) {
      return std::unexpected(std::string("drag.component is required (a component id from get_assembly)"));
    }
    // Checks all six coordinates, two per turn, before any of them is turned into JSON.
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

// Reports only what moved: the reply's transforms are filtered by its moved list, so the client is
// not handed the placements that stayed. With moved ["c2"] and transforms for c1 and c2,
// placements holds c2 alone and the heading counts 1.
std::string solve_text(const JsonValue& reply, bool dragged) {
  const JsonValue copy = rounded_numbers(reply);
  // Kept in a named local, as transforms is below, so that the array pointer taken from it stays
  // valid while the list is read. A missing or wrongly typed list simply counts as empty.
  const JsonValue moved_value = format::member_or_null(copy, "moved");
  std::vector<std::string> moved;
  if (const JsonArray* list = moved_value.as_array()) moved = format::string_items(*list);
  JsonArray placements;
  const JsonValue transforms = format::member_or_null(copy, "transforms");
  if (const JsonArray* list = transforms.as_array()) {
    for (const JsonValue& item : *list) {
      const std::string* id = format::text_member(item, "componentId");
      // Entries without a componentId are skipped along with the unmoved ones. The order of
      // placements is that of transforms, not that of moved.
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
  // The count is the length of the moved list, so an id that has no transform in the reply is
  // still counted. Both wordings say that nothing was committed, because the client has to apply
  // update_component to keep a pose.
  const std::string heading =
      dragged ? fmt::format("Dragged (not committed): {} component(s) would move. To keep this pose, apply "
                            "update_component with these transforms.",
                            moved.size())
              : fmt::format("Solved (not committed): {} component(s) differ from the saved placement.", moved.size());
  return heading + "\n" + format::reply_json_text(JsonValue(std::move(summary)));
}

// Checks a before b and stops at the first fault, so when both are wrong the message names a. The
// pairs hold pointers to avoid copying the JSON values.
std::optional<std::string> mate_reference_refusal(const MateOptionsArgs& args) {
  for (const auto& [name, value] : {std::pair<std::string_view, const JsonValue*>{"a", &args.a}, {"b", &args.b}}) {
    if (!mate_reference(*value)) {
      // Doubled braces are fmt's escape for a single one; the client reads {"component": "c1",
      // "face": {"normal": "+Z"}}.
      return fmt::format("`{}` must be a mate reference with a component, e.g. {{\"component\": \"c1\", \"face\": "
                         "{{\"normal\": \"+Z\"}}}}",
                         name);
    }
  }
  return std::nullopt;
}

// Does no sorting: "best first" relies on the order in which the reply lists the types.
std::string mate_options_text(const JsonValue& reply) {
  return "Mate types that fit these references (best first):\n" + format::reply_json_text(rounded_numbers(reply));
}

JsonObject interference_params(const InterferenceArgs& args) {
  JsonObject params;
  params.insert("modelId", args.model_id);
  // An absent list is left out of the params, whereas an empty one is sent as an empty array; the
  // two are kept distinct.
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
  // A pairs member that is missing or not an array counts as zero and selects the second heading.
  // The whole result follows either heading, so contacts are shown even when nothing overlaps.
  const std::size_t n = pairs.is_array() ? pairs.as_array()->size() : 0;
  const std::string heading =
      n > 0 ? fmt::format("{} interfering pair(s) (shared volume in mm³, approximate: measured on the meshes; "
                          "deepest overlap in mm):",
                          n)
            : std::string("No interference: no two components clash (contacts, if any, are listed under `contacts`).");
  return heading + "\n" + format::reply_json_text(result);
}

// The record type given to input_schema and the one given to route must be the same in each entry,
// or the published schema would differ from what the handler reads. new_assembly and
// apply_assembly_operations pass false for the annotation flags; the other five pass true and
// leave the rest unset, solve_assembly among them because it commits nothing.
ToolRegistry assembly_tools() {
  ToolRegistry r;
  r.add({"new_assembly",
         "Create an empty assembly in the user's window; returns its modelId. Then add components and mates with "
         "apply_assembly_operations (read topic \"assemblies\" first).",
         args::input_schema<NewAssemblyArgs>(), tool_annotations("New assembly", false, false, false)},
        route<NewAssemblyArgs>(new_assembly));
  r.add({"get_assembly",
         "An assembly's components (source, transform, fixed, status, dof, bbox, volume), mates (status, resolved "
         "geometry) and solve status (dof, what can still move).",
         args::input_schema<ModelIdArgs>(), tool_annotations("Get assembly", true, std::nullopt, std::nullopt)},
        route<ModelIdArgs>(get_assembly));
  r.add({"apply_assembly_operations", std::string(kApplyDescription), args::input_schema<ApplyAssemblyArgs>(),
         tool_annotations("Apply assembly operations", false, false, false)},
        route<ApplyAssemblyArgs>(apply_assembly_operations));
  r.add({"assembly_bom",
         "An assembly's bill of materials: items grouped by source with quantity, component ids, volume per unit "
         "and, with materials or density_g_cm3, masses. Suppressed or failed components are listed as excluded.",
         args::input_schema<BomArgs>(), tool_annotations("Bill of materials", true, std::nullopt, std::nullopt)},
        route<BomArgs>(assembly_bom));
  r.add({"solve_assembly",
         "Solve an assembly without committing, optionally dragging one component as far as its mates allow (as the "
         "user would): the solve status and the placements that moved. Keep a pose with update_component.",
         args::input_schema<SolveAssemblyArgs>(),
         tool_annotations("Solve / drag assembly", true, std::nullopt, std::nullopt)},
        route<SolveAssemblyArgs>(solve_assembly));
  r.add({"mate_options",
         "The mate types that fit two references, best first, with their world geometry. References as in add_mate.",
         args::input_schema<MateOptionsArgs>(), tool_annotations("Mate options", true, std::nullopt, std::nullopt)},
        route<MateOptionsArgs>(mate_options));
  r.add({"check_interference",
         "Overlapping solids between an assembly's components: per pair the shared volume, depth, class and box; "
         "touching pairs are listed as contacts; exact: true where the exact solids confirmed it.",
         args::input_schema<InterferenceArgs>(),
         tool_annotations("Check interference", true, std::nullopt, std::nullopt)},
        route<InterferenceArgs>(check_interference));
  return r;
}

}  // namespace lv::mcp::assembly
