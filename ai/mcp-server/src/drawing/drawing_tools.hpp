/*
 * Declares the argument records of the drawing tools and describes them to the argument layer, so
 * that schema and reading come from one declaration. The structs hold values already read, with
 * std::optional keeping an absent argument apart from one that was given. The EnumDecl tables turn
 * enumerators into words, and the RecordDecl tuples give each member its argument name, its
 * description and the other spellings accepted. The functions between them split a tool's work
 * into a step before the control call and the wording of its result.
 */
#pragma once
// The drawing tools of the full profile: new_drawing, get_drawing,
// apply_drawing_operations and export_drawing, with their argument
// records, the drawing operation catalogue and the texts they answer with.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/modeling/part_tools.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::drawing {

// The numeric values of these enums index the EnumDecl tables further down. Inserting or
// reordering an enumerator needs the same change in its table, or the wrong word is sent.
enum class DrawingViewName { Front, Back, Left, Right, Top, Bottom, Iso };
enum class SheetSizeArg { A4, A3, A2, A1, A0, Letter, Tabloid };
enum class SheetOrientationArg { Landscape, Portrait };
// The drawing projection (not the camera projection of the view tools).
enum class ProjectionArg { FirstAngle, ThirdAngle };
// Also converted the other way: the .cpp casts the index of a matching file extension to this
// type.
enum class DrawingFormatArg { Pdf, Dxf, Svg };

struct NewDrawingArgs {
  // Either a model id or a file path; new_drawing_params tells them apart by a separator or a
  // leading ~.
  std::string source;
  std::optional<std::vector<DrawingViewName>> views;
  std::optional<SheetSizeArg> sheet_size;
  std::optional<SheetOrientationArg> orientation;
  // Kept as raw JSON because both a text such as "1:2" and a number are accepted. It is forwarded
  // without being interpreted, and null counts as absent.
  std::optional<json::JsonValue> scale;
  std::optional<ProjectionArg> projection;
  // Forwarded as it stands; its member names are not checked on this side.
  std::optional<json::JsonObject> title_block;
  std::optional<std::string> name;
  // Absent means true, and that value is sent. The two flags below are left out of the params when
  // absent.
  std::optional<bool> auto_dimension;
  std::optional<bool> bom_table;
  std::optional<bool> balloons;
};

struct GetDrawingArgs {
  std::string model_id;
  // Absent means false. The flag is not sent with the call; it shapes the digest made from the
  // reply.
  std::optional<bool> all_edges;
};

// The `operations` argument as sent; the batch check is the tool's.
struct DrawingOperationList {
  // Raw JSON of any kind, possibly not even an array, until check_drawing_operations has accepted
  // it.
  json::JsonValue value;
};

struct ApplyDrawingOperationsArgs {
  std::string model_id;
  DrawingOperationList operations;
  // Absent means false, a real run. The flag also picks the wording of the answer.
  std::optional<bool> dry_run;
  // Forwarded as requestId when given; otherwise the call carries none.
  std::optional<std::string> request_id;
};

struct ExportDrawingArgs {
  std::string model_id;
  std::string path;
  // Needed only when the path has no extension. If both are given they must agree.
  std::optional<DrawingFormatArg> format;
  // Absent or blank means no choice of sheet, in which case DXF and SVG may come out as several
  // files.
  std::optional<std::string> sheet;
  std::optional<bool> overwrite{};
};

// The nineteen drawing operation names, in the order of the schema's enum
// and of the batch check's message.
extern const std::vector<std::string_view> drawing_op_names;

// The schema of the `operations` list.
json::JsonValue drawing_ops_schema();

// The four tools, in their order of registration.
ToolRegistry drawing_tools();

// new_drawing: the params (source resolved) or the refusal; the answer.
std::expected<json::JsonObject, control::ControlCallError> new_drawing_params(const NewDrawingArgs& args);
// Takes the reply of a successful call; errors are answered by the handler before this is reached.
std::string new_drawing_text(const json::JsonValue& reply);

// apply_drawing_operations: the batch check; the outcome note of a failed
// call (empty: none); the answer.
std::expected<json::JsonArray, std::string> check_drawing_operations(const json::JsonValue& operations);
// The result is an owned string, so a caller that passes it on as a view has to keep it alive.
std::string drawing_failure_note(const control::ControlCallError& error);
// `count` is the number of operations sent, not a number read from the reply.
std::string drawing_change_text(const json::JsonValue& reply, std::string_view model_id, std::size_t count,
                                bool dry_run);

// export_drawing: the params (path resolved, format settled) or the
// refusal; the answer.
struct DrawingExport {
  // Holds `format`, `modelId`, `path` and, when one was chosen, `sheet`, ready to be sent.
  json::JsonObject params;
  DrawingFormatArg format;
  // The same path as in the params, kept for the answer. export_drawing updates both once the path
  // has been checked for writing.
  std::string path;
};
std::expected<DrawingExport, control::ControlCallError> settle_drawing_export(const ExportDrawingArgs& args);
// Expects the request after the write check, so that the path it falls back on is the one that was
// sent.
std::string export_drawing_text(const json::JsonValue& reply, const DrawingExport& request);

}  // namespace lv::mcp::drawing

namespace lv::mcp::args {

// Each table gives the words for one enum in enumerator order. DrawingViewName::Iso, the seventh
// enumerator, has the value 6 and gives values[6], "iso".
template <>
struct EnumDecl<drawing::DrawingViewName> {
  static constexpr std::string_view name = "DrawingViewName";
  static constexpr EnumValue values[] = {{"front"}, {"back"},   {"left"}, {"right"},
                                         {"top"},   {"bottom"}, {"iso"}};
};
template <>
struct EnumDecl<drawing::SheetSizeArg> {
  static constexpr std::string_view name = "SheetSizeArg";
  static constexpr EnumValue values[] = {{"A4"}, {"A3"}, {"A2"}, {"A1"}, {"A0"}, {"Letter"}, {"Tabloid"}};
};
template <>
struct EnumDecl<drawing::SheetOrientationArg> {
  static constexpr std::string_view name = "SheetOrientationArg";
  static constexpr EnumValue values[] = {{"landscape"}, {"portrait"}};
};
template <>
struct EnumDecl<drawing::ProjectionArg> {
  static constexpr std::string_view name = "ProjectionArg";
  static constexpr EnumValue values[] = {{"first-angle"}, {"third-angle"}};
};
// These words serve as argument values, as the `format` param and as file extensions. They must
// stay lower case and three letters long, because format_of_extension compares them with a
// lower-cased extension of that length.
template <>
struct EnumDecl<drawing::DrawingFormatArg> {
  static constexpr std::string_view name = "DrawingFormatArg";
  static constexpr EnumValue values[] = {{"pdf"}, {"dxf"}, {"svg"}};
};

// Publishes a detailed schema but reads without enforcing it. This lets a malformed batch reach
// the tool's own check, whose messages name the failing operation.
template <>
struct ArgType<drawing::DrawingOperationList> {
  // The builder is not used, since the schema is complete in itself and refers to no shared
  // definitions.
  static json::JsonValue schema(SchemaBuilder&) { return drawing::drawing_ops_schema(); }
  // Succeeds for any JSON value; the error type is there for the common signature.
  static std::expected<drawing::DrawingOperationList, json::JsonError> read(const json::JsonValue& v) {
    return drawing::DrawingOperationList{v};
  }
};

inline constexpr std::string_view kDrawingIdDoc = "The open drawing's id.";

// The descriptions are what the caller sees of the defaults. Only the one for auto_dimension is
// filled in by new_drawing_params; the others must match what the receiver does when the member is
// missing.
template <>
struct RecordDecl<drawing::NewDrawingArgs> {
  using R = drawing::NewDrawingArgs;
  static constexpr std::string_view name = "NewDrawingArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::drawing::NewDrawingArgs";
  static constexpr std::string_view doc = "Arguments of `new_drawing`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::source, "source",
            "The model id of an open part, assembly or imported model, or an absolute .lvcad, .lvasm, .step or .stp "
            "path.",
            {.aliases = {"model_id", "modelId"}}),
      field(&R::views, "views", "Default front, top, right, iso."),
      field(&R::sheet_size, "sheet_size", "Default: A4 when the views fit at 1:1, else A3."),
      field(&R::orientation, "orientation", "Default landscape."),
      field(&R::scale, "scale",
            "\"1:2\", \"2:1\" or a number. Default: the largest standard scale that fits.",
            {.types = {"string", "number"}}),
      field(&R::projection, "projection", "Default first-angle."),
      field(&R::title_block, "title_block",
            "Any of title, partNumber, material, author, date, revision, company, checked, tolerance."),
      field(&R::name, "name", "Drawing name. Default \"<source> drawing\"."),
      field(&R::auto_dimension, "auto_dimension",
            "Overall sizes, holes and radii. Default true."),
      field(&R::bom_table, "bom_table", "Assemblies: a BOM table. Default true."),
      field(&R::balloons, "balloons", "Assemblies: item balloons. Default true."));
};

template <>
struct RecordDecl<drawing::GetDrawingArgs> {
  using R = drawing::GetDrawingArgs;
  static constexpr std::string_view name = "GetDrawingArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::drawing::GetDrawingArgs";
  static constexpr std::string_view doc = "Arguments of `get_drawing`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", kDrawingIdDoc, {.aliases = {"modelId"}}),
      field(&R::all_edges, "all_edges",
            "Also free-form edges, and views of more than 80 edges."));
};

// The aliases take the camel-case and short names that the control call itself uses (`modelId`,
// `ops`, `dryRun`, `requestId`), so arguments written in that form are read as well.
template <>
struct RecordDecl<drawing::ApplyDrawingOperationsArgs> {
  using R = drawing::ApplyDrawingOperationsArgs;
  static constexpr std::string_view name = "ApplyDrawingOperationsArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::drawing::ApplyDrawingOperationsArgs";
  static constexpr std::string_view doc = "Arguments of `apply_drawing_operations`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", kDrawingIdDoc, {.aliases = {"modelId"}}),
      field(&R::operations, "operations", "The operations, applied in order.", {.aliases = {"ops"}}),
      field(&R::dry_run, "dry_run", "Check and lay out without committing.", {.aliases = {"dryRun"}}),
      field(&R::request_id, "request_id", kRequestIdDoc,
            {.aliases = {"requestId"}}));
};

// Neither the link between path and format nor the write check can be seen in this declaration;
// both are applied by the handler after the record has been read.
template <>
struct RecordDecl<drawing::ExportDrawingArgs> {
  using R = drawing::ExportDrawingArgs;
  static constexpr std::string_view name = "ExportDrawingArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::drawing::ExportDrawingArgs";
  static constexpr std::string_view doc = "Arguments of `export_drawing`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", kDrawingIdDoc, {.aliases = {"modelId"}}),
      field(&R::path, "path",
            "Absolute path; the extension (.pdf, .dxf, .svg) is added when missing."),
      field(&R::format, "format", "Default: from the extension."),
      field(&R::sheet, "sheet",
            "One sheet id to write."),
      field(&R::overwrite, "overwrite",
            "Replace existing files of this format (after asking the user)."));
};

}  // namespace lv::mcp::args
