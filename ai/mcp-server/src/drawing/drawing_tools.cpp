/*
 * Answers the four drawing tool calls by turning typed arguments into JSON params, sending them
 * with control_call and wording the reply as text. The handlers in the unnamed namespace are
 * coroutines that build the params, await the call and format the reply; three of them first run a
 * check that can refuse through tool_error before the call is made. Those checks and the reply
 * texts are plain functions declared in the header, so they work without a client.
 * drawing_op_names feeds both the published schema and the batch check, and drawing_tools ties
 * each handler to its name, description and schema.
 */
#include "ai/mcp-server/src/drawing/drawing_tools.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/drawing/drawing_digest.hpp"
#include "ai/mcp-server/src/format/display_name.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/format/string_items.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/src/modeling/file_tools.hpp"
#include "ai/mcp-server/src/modeling/operations.hpp"
#include "ai/mcp-server/src/server/path_argument.hpp"
#include "ai/mcp-server/src/server/write_access.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp::drawing {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonArray;
using json::JsonObject;
using json::JsonValue;
using protocol::ToolOutcome;
using protocol::ToolResult;

// Goes with a refusal by the batch check, which comes before the control call. A failure of the
// call itself gets its note from drawing_failure_note instead, since by then the batch may have
// been sent.
constexpr std::string_view kNotSent = "Nothing was sent to Lumovessa; the drawing is unchanged.";

// Gives the word of an enumerator by using its numeric value as the index into
// EnumDecl<E>::values. The table must therefore hold one word per enumerator, in the same order:
// SheetSizeArg::A3 has the value 1 and gives values[1], "A3".
template <class E>
std::string_view word(E value) {
  return args::EnumDecl<E>::values[static_cast<std::size_t>(value)].word;
}

// Gives refusals found on this side the same error type as a failed control call, so the handlers
// pass both to tool_error.
ControlCallError bad_request(std::string message) {
  return ControlCallError::with(ControlErrorKind::BadRequest, std::move(message));
}

// Builds a schema node and leaves out whichever part is empty. drawing_ops_schema passes an empty
// type for members that accept two types and adds the `type` array itself.
JsonValue typed(std::string_view type, std::string_view description = {}) {
  JsonObject o;
  if (!type.empty()) o.insert("type", type);
  if (!description.empty()) o.insert("description", description);
  return JsonValue(std::move(o));
}

JsonValue list_of(std::string_view item_type, std::string_view description = {}) {
  // The dereference copies the object out of the temporary value, which is destroyed at the end of
  // the statement, so `o` owns its members.
  JsonObject o = *typed("array", description).as_object();
  o.insert("items", typed(item_type));
  return JsonValue(std::move(o));
}

// A path's extension when it names a format (ASCII case ignored).
std::optional<DrawingFormatArg> format_of_extension(std::string_view extension) {
  // Each format word has three letters, so other lengths are turned away before a lower-case copy
  // is made.
  if (extension.size() != 3) return std::nullopt;
  const std::string lower = core::ascii_lower(extension);
  // The reverse of word(): the index of the matching word is cast back to the enumerator. "DXF"
  // becomes "dxf", matches values[1] and gives DrawingFormatArg::Dxf.
  for (std::size_t i = 0; i < std::size(args::EnumDecl<DrawingFormatArg>::values); ++i) {
    if (args::EnumDecl<DrawingFormatArg>::values[i].word == lower) return static_cast<DrawingFormatArg>(i);
  }
  return std::nullopt;
}

// The context and the arguments come in by value because the coroutine suspends at the control
// call, and references to the caller's objects could dangle by the time it resumes. The other
// handlers do the same.
asio::awaitable<ToolOutcome> new_drawing(std::shared_ptr<const ServerContext> context, NewDrawingArgs args) {
  auto params = new_drawing_params(args);
  if (!params) co_return tool_error(params.error(), true);
  auto reply = co_await control::control_call(*context->client, "new_drawing", JsonValue(std::move(*params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(new_drawing_text(*reply));
}

// Sends the id as given, with no check of its own. The other tools digest their replies with
// `false`, so this is the one through which all_edges reaches drawing_digest.
asio::awaitable<ToolOutcome> get_drawing(std::shared_ptr<const ServerContext> context, GetDrawingArgs args) {
  JsonObject params;
  params.insert("modelId", args.model_id);
  auto reply = co_await control::control_call(*context->client, "get_drawing", JsonValue(std::move(params)));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(format::reply_json_text(drawing_digest(*reply, args.all_edges.value_or(false))));
}

// Checks the batch here, then sends it whole in one call, so the operations are not applied by
// separate requests.
asio::awaitable<ToolOutcome> apply_drawing_operations(std::shared_ptr<const ServerContext> context,
                                                      ApplyDrawingOperationsArgs args) {
  const bool dry_run = args.dry_run.value_or(false);
  auto batch = check_drawing_operations(args.operations.value);
  if (!batch) co_return tool_error(bad_request(std::move(batch.error())), true, kNotSent);
  // Taken before the batch is moved into the params, because the answer needs the number
  // afterwards.
  const std::size_t count = batch->size();
  JsonObject params;
  if (dry_run) params.insert("dryRun", true);
  params.insert("modelId", args.model_id);
  params.insert("ops", std::move(*batch));
  if (args.request_id) params.insert("requestId", *args.request_id);
  auto reply =
      co_await control::control_call(*context->client, "apply_drawing_operations", JsonValue(std::move(params)));
  if (!reply) {
    // The note stays in a named local because tool_error is handed a view of it. An empty note
    // becomes nullopt, so no blank text is passed on.
    const std::string note = drawing_failure_note(reply.error());
    co_return tool_error(reply.error(), true,
                         note.empty() ? std::nullopt : std::optional<std::string_view>(note));
  }
  co_return ToolResult::text(drawing_change_text(*reply, args.model_id, count, dry_run));
}

// Settles format and path first, then has the path checked for writing, then makes the call. A
// refusal by either step thus comes before the application is asked to write.
asio::awaitable<ToolOutcome> export_drawing(std::shared_ptr<const ServerContext> context, ExportDrawingArgs args) {
  auto request = settle_drawing_export(args);
  if (!request) co_return tool_error(request.error(), true);
  // Whatever is neither Pdf nor Dxf is taken as Svg. A format added to the enum needs its own
  // branch here, or its path would be checked as an SVG file.
  const FileKind kind = request->format == DrawingFormatArg::Pdf   ? FileKind::Pdf
                        : request->format == DrawingFormatArg::Dxf ? FileKind::Dxf
                                                                   : FileKind::Svg;
  // DXF and SVG hold one sheet per file, so without a chosen sheet the export can write several
  // numbered files, and the path check is told so. A PDF takes the sheets as pages of one file.
  // The test reads the settled params, from which a blank `sheet` has already been dropped.
  const bool per_sheet = kind != FileKind::Pdf && !request->params.contains("sheet");
  auto written = co_await checked_write_path(
      context->roots.get(), request->path, kind,
      WriteOptions{.overwrite = args.overwrite.value_or(false), .numbered_siblings = per_sheet});
  if (!written) co_return tool_error(written.error(), true);
  // The checked path goes to both places: request->path is what the answer falls back on, the
  // params are what is sent. The copy comes first because the next line moves the string away.
  request->path = *written;
  request->params.insert("path", std::move(*written));
  auto reply = co_await control::control_call(*context->client, "export_drawing", JsonValue(request->params));
  if (!reply) co_return tool_error(reply.error(), true);
  co_return ToolResult::text(export_drawing_text(*reply, *request));
}

}  // namespace

// A name added here appears in the schema's enum and passes check_drawing_operations at once. The
// members it takes still have to be described in drawing_ops_schema.
const std::vector<std::string_view> drawing_op_names = {
    "add_view",          "update_view",       "move_view",         "remove_view",    "add_dimension",
    "update_dimension",  "remove_dimension",  "add_annotation",    "update_annotation", "remove_annotation",
    "update_title_block", "update_sheet",     "auto_dimension",    "rename_drawing", "add_sheet",
    "remove_sheet",      "move_sheet",        "add_dimension_set", "auto_balloon"};

// Describes the operations with one flat set of properties shared by them all, not with a schema
// per operation. Only `op` is required; which members belong to which operation is told in the
// descriptions and not enforced. additionalProperties is not set, so by the rules of JSON Schema
// unlisted members are allowed too.
JsonValue drawing_ops_schema() {
  JsonObject op = *typed("string").as_object();
  JsonArray names;
  for (std::string_view n : drawing_op_names) names.push_back(JsonValue(n));
  op.insert("enum", std::move(names));

  // A position is a pair, hence the equal lower and upper bounds.
  JsonObject position = *list_of("number").as_object();
  position.insert("minItems", 2);
  position.insert("maxItems", 2);

  JsonObject properties;
  properties.insert("op", JsonValue(std::move(op)));
  properties.insert("dimension",
                    typed("object", "add_dimension: {id?, view, kind, refs, text?, position?, tolerance?, axis?}"));
  properties.insert("annotation",
                    typed("object", "add_annotation: {id?, type, view?, refs?, text?, position?, ...}"));
  // `sheet` is an object for add_sheet but an id string for update_sheet and move_view, so the
  // node starts without a type and then gets both. `view` below is built the same way.
  JsonObject sheet = *typed("", "add_sheet: {id?, name?, size?, orientation?, scale?}; update_sheet, move_view: a "
                                "sheet id").as_object();
  sheet.insert("type", JsonArray{"object", "string"});
  properties.insert("sheet", JsonValue(std::move(sheet)));
  properties.insert("index", typed("integer", "add_sheet, move_sheet: 0-based position"));
  properties.insert("type", typed("string", "add_dimension_set: ordinate, baseline or chain"));
  properties.insert("axis", typed("string", "add_dimension_set: x or y"));
  properties.insert("origin", typed("string", "add_dimension_set: the origin point ref"));
  properties.insert("refs", list_of("string", "add_dimension_set: point refs"));
  JsonObject view = *typed("", "add_view: a view object; add_dimension_set, auto_balloon: a view id").as_object();
  view.insert("type", JsonArray{"object", "string"});
  properties.insert("view", JsonValue(std::move(view)));
  properties.insert("id", typed("string"));
  properties.insert("patch", typed("object"));
  properties.insert("position", JsonValue(std::move(position)));
  properties.insert("views", list_of("string"));
  properties.insert("replace", typed("boolean"));
  properties.insert("spacing", typed("number", "auto_balloon: gap between balloons, mm (default 2)"));
  properties.insert("side", typed("string", "auto_balloon: around (default), left, right, top or bottom"));
  properties.insert("name", typed("string"));

  JsonObject items = *typed("object").as_object();
  JsonArray required;
  required.push_back(JsonValue("op"));
  items.insert("required", std::move(required));
  items.insert("properties", std::move(properties));

  JsonObject list = *typed("array").as_object();
  // The same limits as in check_drawing_operations. The upper one comes from kMaxOperations in
  // both places, so the published and the enforced bound stay equal.
  list.insert("minItems", 1);
  list.insert("maxItems", static_cast<int>(modeling::kMaxOperations));
  list.insert("items", std::move(items));
  return JsonValue(std::move(list));
}

// Members the caller left out are omitted from the params, so their defaults are left to the
// receiver. autoDimension is the exception: it is sent in any case, as true when absent.
std::expected<JsonObject, ControlCallError> new_drawing_params(const NewDrawingArgs& args) {
  const std::string_view trimmed = core::trim_unicode_white_space(args.source);
  if (trimmed.empty()) {
    return std::unexpected(bad_request(
        "`source` is required: the modelId of an open part / assembly / STEP model, or an absolute .lvcad, .lvasm or "
        ".step path"));
  }
  std::string source(trimmed);
  // A slash or backslash anywhere, or a leading ~, marks a path; other text goes out as a model
  // id. `~/a.step` is resolved, while a bare `a.step` counts as an id. front() is valid because
  // empty text was refused above.
  if (trimmed.find_first_of("/\\") != std::string_view::npos || trimmed.front() == '~') {
    auto path = resolve_file_argument(trimmed);
    if (!path) return std::unexpected(std::move(path.error()));
    source = std::move(*path);
  }
  JsonObject params;
  params.insert("source", std::move(source));
  params.insert("autoDimension", args.auto_dimension.value_or(true));
  if (args.bom_table) params.insert("bomTable", *args.bom_table);
  if (args.balloons) params.insert("balloons", *args.balloons);
  if (args.views) {
    JsonArray views;
    for (DrawingViewName v : *args.views) views.push_back(JsonValue(word(v)));
    params.insert("views", std::move(views));
  }
  // The four sheet settings travel in one nested object, which is left out when none of them was
  // given.
  JsonObject sheet;
  if (args.sheet_size) sheet.insert("size", word(*args.sheet_size));
  if (args.orientation) sheet.insert("orientation", word(*args.orientation));
  // An explicit JSON null counts as no scale, the same as leaving the argument out.
  if (args.scale && !args.scale->is_null()) sheet.insert("scale", *args.scale);
  if (args.projection) sheet.insert("projection", word(*args.projection));
  if (!sheet.empty()) params.insert("sheet", std::move(sheet));
  if (args.title_block) params.insert("titleBlock", *args.title_block);
  if (args.name) {
    // The name is checked as given and trimmed afterwards. One that passes the check but is blank
    // is dropped, as if no name had been sent.
    if (auto problem = format::display_name_problem(*args.name, "name")) {
      return std::unexpected(bad_request(std::move(*problem)));
    }
    const std::string_view name = core::trim_unicode_white_space(*args.name);
    if (!name.empty()) params.insert("name", std::string(name));
  }
  return params;
}

// A reply without a text modelId does not fail the tool: the drawing was created by then, so the
// text shows "?" in place of the id and still carries the digest.
std::string new_drawing_text(const JsonValue& reply) {
  const std::string* id = format::text_member(reply, "modelId");
  const std::string model_id = id ? *id : std::string("?");
  return fmt::format("Created drawing {0}; it is open in the user's Lumovessa window. Check the dimension values and "
                     "warnings below, refine with apply_drawing_operations (model_id \"{0}\"), then export_drawing "
                     "(PDF/DXF) if the user wants a file.\n{1}",
                     model_id, format::reply_json_text(drawing_digest(reply, false)));
}

// Checks what can be told without the drawing: the list's shape and size, the operation names and
// the new name of a rename. It stops at the first problem and gives the position counted from 0,
// so a mistake in the second operation reads operations[1]. On success it returns a copy of the
// list with the operations unaltered.
std::expected<JsonArray, std::string> check_drawing_operations(const JsonValue& operations) {
  const JsonArray* list = operations.as_array();
  if (list == nullptr) return std::unexpected(std::string("`operations` must be an array of operation objects"));
  if (list->empty()) return std::unexpected(std::string("`operations` is empty"));
  if (list->size() > modeling::kMaxOperations) {
    return std::unexpected(
        fmt::format("at most {} operations per batch (got {})", modeling::kMaxOperations, list->size()));
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string* op = format::text_member((*list)[i], "op");
    if (op == nullptr) return std::unexpected(fmt::format("operations[{}] needs a string `op`", i));
    // The comparison is exact, so "Add_View" is unknown. The message lists the whole catalogue,
    // which lets the caller correct the name without another lookup.
    if (std::find(drawing_op_names.begin(), drawing_op_names.end(), *op) == drawing_op_names.end()) {
      return std::unexpected(fmt::format("operations[{}]: unknown op \"{}\"; use one of {}", i, *op,
                                         fmt::join(drawing_op_names, ", ")));
    }
    // The one operation whose other members are looked at here; its name has to pass the same
    // display_name_problem check as the `name` of new_drawing.
    if (*op == "rename_drawing") {
      const std::string* name = format::text_member((*list)[i], "name");
      if (name == nullptr) {
        return std::unexpected(fmt::format("operations[{}] (rename_drawing): needs the new `name`", i));
      }
      if (auto problem = format::display_name_problem(*name, fmt::format("operations[{}] (rename_drawing): name", i))) {
        return std::unexpected(std::move(*problem));
      }
    }
  }
  return *list;
}

// Chooses the note by what is known about the outcome. The pending-change note is tried first,
// because the text below claims a rollback and must not be given when that note applies. Of the
// remaining errors only the Remote kind gets the rollback text; for others the result is empty and
// the handler passes no note.
std::string drawing_failure_note(const ControlCallError& error) {
  if (auto note = modeling::pending_change_note(error)) return std::string(*note);
  if (error.kind == ControlErrorKind::Remote) {
    return "Nothing was changed: the whole batch was rolled back. Fix the failing operation (opIndex) and send the "
           "corrected batch again; get_drawing lists valid view and edge ids.";
  }
  return {};
}

// The request's dry_run flag is tested first, so the answer to a dry run does not depend on
// `committed`. For a real run, a reply whose `committed` is not true is reported as no change. The
// digest follows in all three cases.
std::string drawing_change_text(const JsonValue& reply, std::string_view model_id, std::size_t count, bool dry_run) {
  std::string line;
  if (dry_run) {
    line = fmt::format("Dry run OK: {} operation(s) validated; NOTHING was committed.", count);
  } else if (format::true_member(reply, "committed")) {
    line = fmt::format("Applied {} operation(s) to drawing {}: now at revision {} (one undo step).", count, model_id,
                       json::to_compact_text(format::member_or_null(reply, "revision")));
  } else {
    line = "The operations changed nothing.";
  }
  return line + "\n" + format::reply_json_text(drawing_digest(reply, false));
}

// Settles the format from two sources, the path's extension and the `format` argument. With an
// extension, `format` may be absent or must agree; without one, `format` is required and supplies
// the extension. The path `/tmp/a.DXF` alone gives Dxf and keeps its spelling, while `/tmp/a` with
// format svg becomes `/tmp/a.svg`.
std::expected<DrawingExport, ControlCallError> settle_drawing_export(const ExportDrawingArgs& args) {
  auto resolved = resolve_file_argument(args.path);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  std::string path = std::move(*resolved);
  const std::optional<std::string_view> extension = modeling::path_extension(path);
  DrawingFormatArg chosen{};
  if (extension) {
    const std::optional<DrawingFormatArg> named = format_of_extension(*extension);
    // An unknown extension is refused even when `format` is given: `/tmp/plan.v2` with format pdf
    // is not turned into `/tmp/plan.v2.pdf`.
    if (!named) {
      return std::unexpected(bad_request(fmt::format(
          "unsupported extension .{}; drawings export to .pdf, .dxf or .svg (save the drawing itself with save_part "
          "and a .lvdrw path)",
          *extension)));
    }
    // Enumerators are compared, not text, so a path ending in .PDF agrees with format "pdf".
    if (args.format && *args.format != *named) {
      return std::unexpected(bad_request(fmt::format("the path ends in .{} but format is \"{}\"; make them match",
                                                     word(*named), word(*args.format))));
    }
    chosen = *named;
  } else {
    if (!args.format) {
      return std::unexpected(
          bad_request("give `format` (\"pdf\", \"dxf\" or \"svg\") or a path ending in .pdf, .dxf or .svg"));
    }
    chosen = *args.format;
    path = modeling::with_extension(path, word(chosen));
  }
  JsonObject params;
  params.insert("format", word(chosen));
  params.insert("modelId", args.model_id);
  params.insert("path", path);
  // A blank sheet id counts as none. export_drawing relies on this when it tests the params for
  // `sheet` to decide whether numbered files are to be expected.
  if (args.sheet && !core::trim_unicode_white_space(*args.sheet).empty()) params.insert("sheet", *args.sheet);
  // The path can be moved here because the params already hold their own copy.
  return DrawingExport{std::move(params), chosen, std::move(path)};
}

// Words the result from the reply and uses the settled request for what the reply lacks.
std::string export_drawing_text(const JsonValue& reply, const DrawingExport& request) {
  // A missing byte count is shown as 0.0 KB instead of failing a finished export.
  const std::uint64_t bytes = format::unsigned_member(reply, "bytes").value_or(0);
  // Kilobytes of 1024 bytes with one decimal: 1536 bytes read as 1.5.
  const std::string size = core::format_fixed(static_cast<double>(bytes) / 1024.0, 1);
  // Kept in a local because the array pointer taken from it below points into this value.
  const JsonValue files_value = format::member_or_null(reply, "files");
  std::vector<std::string> files;
  if (const JsonArray* list = files_value.as_array()) files = format::string_items(*list);
  const std::string name = core::ascii_upper(word(request.format));
  // Only two or more files get the per-sheet wording. A single listed file falls through to the
  // sentence below, which takes the path from the reply's `path`, or from the request when that is
  // missing.
  if (files.size() >= 2) {
    return fmt::format("Wrote {} {} files, one per sheet ({} KB): {}", files.size(), name, size,
                       fmt::join(files, ", "));
  }
  const std::string* path = format::text_member(reply, "path");
  return fmt::format("Wrote {} drawing to {} ({} KB).", name, path ? *path : request.path, size);
}

// For each tool, input_schema and route are given the same argument record, which keeps the
// published schema in step with what the handler reads. A new tool has to name one record in both
// places.
ToolRegistry drawing_tools() {
  ToolRegistry r;
  r.add({"new_drawing",
         "Make a 2D drawing of a part, assembly or imported model (or a .lvcad, .lvasm, .step file) in the user's "
         "window: projected views with hidden lines, title block, automatic dimensions, and for assemblies a BOM and "
         "balloons. Returns its id, the views (v1, ...) with their edge ids, and the dimensions. It follows later "
         "changes of its source. Topic \"drawings\".",
         args::input_schema<NewDrawingArgs>(), tool_annotations("New drawing", false, false, false)},
        route<NewDrawingArgs>(new_drawing));
  r.add({"get_drawing",
         "A drawing's sheet, title block, views (id, orientation, scale, position) with their edges {id \"b0:e12\", "
         "shape, a, b, center, radius, visible} and holes, the dimensions with their measured values, annotations "
         "and warnings. Edge ids, with .start, .end, .mid or .center, are the refs of dimensions and annotations.",
         args::input_schema<GetDrawingArgs>(), tool_annotations("Get drawing", true, std::nullopt, std::nullopt)},
        route<GetDrawingArgs>(get_drawing));
  r.add({"apply_drawing_operations",
         "Edit a drawing as one transaction (one undo step; if an operation fails nothing changes): views, "
         "dimensions (measured, never typed; tolerances and fits), dimension sets, annotations (note, hole callout, "
         "centre mark, centreline, datum, feature control frame, surface finish, balloon, BOM table), title block "
         "and sheets. Views are named by their ids (v1, ...). The shapes and examples are in modeling_reference "
         "topic \"drawings\".",
         args::input_schema<ApplyDrawingOperationsArgs>(),
         tool_annotations("Apply drawing operations", false, false, false)},
        route<ApplyDrawingOperationsArgs>(apply_drawing_operations));
  r.add({"export_drawing",
         "Write a drawing as PDF (a page per sheet), DXF R12 or SVG (a file per sheet, name-1.dxf, ..., unless sheet "
         "picks one). The format comes from format or the extension. To save the drawing itself use save_part with a "
         ".lvdrw path.",
         args::input_schema<ExportDrawingArgs>(), tool_annotations("Export drawing", false, true, true)},
        route<ExportDrawingArgs>(export_drawing));
  return r;
}

}  // namespace lv::mcp::drawing
