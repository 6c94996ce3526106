/*
 * Each tool is a coroutine that turns its typed arguments into the params of one desktop call,
 * awaits that call and formats the reply as text. Whatever step fails first ends the coroutine
 * with a tool error, so nothing later is sent. Only the sketch edit may make an extra call
 * beforehand, to fetch the part's document when the sketch was given by id. The registry at the
 * end ties each coroutine to its name, description, argument schema and annotations.
 */
#include "ai/mcp-server/src/sketch/sketch_tools.hpp"

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/modeling/document_fetch.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "ai/mcp-server/src/sketch/dxf_tools.hpp"
#include "ai/mcp-server/src/sketch/edit_sketch.hpp"

namespace lv::mcp::sketch {

namespace {

using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

// Every failure of these tools is shown with the part-modelling hints.
constexpr bool kModeling = true;

// The context and the arguments are taken by value so that they live in the coroutine frame across
// each co_await; references could dangle once the caller has gone on.
asio::awaitable<ToolOutcome> edit_sketch(std::shared_ptr<const ServerContext> context, EditSketchArgs args) {
  auto argument = settle_sketch_argument(args.sketch);
  if (!argument) co_return tool_error(argument.error(), kModeling);
  JsonObject sketch;
  // A sketch given as an object skips this branch and costs no document fetch.
  if (const SketchId* id = std::get_if<SketchId>(&*argument)) {
    auto document = co_await modeling::fetch_document(*context->client, args.model_id);
    if (!document) co_return tool_error(document.error(), kModeling);
    auto stored = find_stored_sketch(*document, id->id);
    if (!stored) co_return tool_error(stored.error(), kModeling);
    // From here on an id and an inline object are handled alike: the desktop call receives the
    // whole sketch feature, not its id.
    sketch = std::move(*stored);
  } else {
    // SketchArgument has just two alternatives, so this get cannot throw after get_if has ruled
    // out the id.
    sketch = std::move(std::get<JsonObject>(*argument));
  }
  // Checked after an id is resolved: a bad edits value after an id costs
  // one read-only get_document.
  auto edits = settle_edits(args.edits);
  if (!edits) co_return tool_error(edits.error(), kModeling);
  JsonObject params;
  // model_id may be moved only now, since the document fetch above still needs it.
  params.insert("modelId", std::move(args.model_id));
  params.insert("sketch", std::move(sketch));
  params.insert("edits", std::move(*edits));
  auto reply = co_await control::control_call(*context->client, "edit_sketch", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), kModeling);
  co_return ToolResult::text(edit_reply_text(*reply));
}

asio::awaitable<ToolOutcome> inspect_dxf(std::shared_ptr<const ServerContext> context, InspectDxfArgs args) {
  auto params = inspect_dxf_params(args);
  // A refused argument ends the tool before anything is sent to the desktop program.
  if (!params) co_return tool_error(params.error(), kModeling);
  auto reply = co_await control::control_call(*context->client, "inspect_dxf", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error(), kModeling);
  co_return ToolResult::text(inspection_text(*reply));
}

asio::awaitable<ToolOutcome> import_dxf(std::shared_ptr<const ServerContext> context, ImportDxfArgs args) {
  auto params = import_dxf_params(args);
  // This check matters more here than for the reading tools, because the call below can add to a
  // part or create one.
  if (!params) co_return tool_error(params.error(), kModeling);
  auto reply = co_await control::control_call(*context->client, "import_dxf", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error(), kModeling);
  co_return ToolResult::text(import_summary_text(*reply));
}

protocol::ToolAnnotations annotations(std::string title, bool read_only) {
  // The third value is given only for a tool that writes: "Import DXF" with read_only false gets
  // false there, while "Inspect DXF" with true leaves it unset.
  return {std::move(title), read_only, read_only ? std::nullopt : std::optional<bool>(false), std::nullopt, false};
}

}  // namespace

ToolRegistry sketch_tools() {
  ToolRegistry r;
  // The argument type appears twice in each entry, in the schema and in the route. Both must name
  // the same record, or clients would be shown arguments other than those the coroutine is given.
  r.add({"edit_sketch",
         "Try sketch edits without changing the part: trim, extend, split, offset, fillet, chamfer, mirror, move, "
         "rotate, scale, patterns, explode, construction, delete, project. Returns the solved sketch, the ids "
         "created and notes on the relations and dimensions removed. Commit with apply_operations {\"op\": "
         "\"edit_sketch\", \"id\", \"edits\"}. The edits are in topic \"sketch_tools\".",
         args::input_schema<EditSketchArgs>(), annotations("Edit sketch", true)},
        route<EditSketchArgs>(edit_sketch));
  r.add({"inspect_dxf",
         "Read a DXF file without importing it: layers, units, entity counts, skipped types, extents and warnings.",
         args::input_schema<InspectDxfArgs>(), annotations("Inspect DXF", true)},
        route<InspectDxfArgs>(inspect_dxf));
  r.add({"import_dxf",
         "Import a DXF file as a sketch of a part (without model_id, of a new part named after the file): lines, "
         "arcs, circles, polylines, splines, ellipses, blocks, points and text; small gaps are closed. Returns the "
         "part and sketch ids and the regions; then extrude the sketch.",
         args::input_schema<ImportDxfArgs>(), annotations("Import DXF", false)},
        route<ImportDxfArgs>(import_dxf));
  return r;
}

}  // namespace lv::mcp::sketch
