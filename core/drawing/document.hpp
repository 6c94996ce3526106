#pragma once
// The drawing document: what a .lvdrw file holds, its two schema ids, the
// rule that picks one for a save, and the whole-file reader and writer.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/annotation_records.hpp"
#include "core/drawing/dimension_records.hpp"
#include "core/drawing/json_rules.hpp"
#include "core/drawing/sheet_records.hpp"
#include "core/drawing/view_records.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/writer.hpp"

namespace lv::drawing {

inline constexpr std::string_view kDrawingSchemaV1 = "lumovessa.drawing/1";
inline constexpr std::string_view kDrawingSchemaV2 = "lumovessa.drawing/2";
inline constexpr std::string_view kDrawingExtension = "lvdrw";
inline constexpr std::string_view kDefaultDrawingName = "Drawing";

struct DrawingDocument {
  std::string schema{kDrawingSchemaV1};
  std::string name{kDefaultDrawingName};
  SheetDef sheet{};
  TitleBlock title_block{};  // key "titleBlock"
  Source source{};
  std::vector<View> views{};
  std::vector<Dimension> dimensions{};
  std::vector<Annotation> annotations{};
  std::vector<Sheet> sheets{};  // empty: one implicit sheet "s1"
  friend bool operator==(const DrawingDocument&, const DrawingDocument&) = default;
};

// Reads a document from text: the named form (unknown root members skipped,
// a repeated one refused, null refused for every root member) or the
// positional form (reaching `source`: a shorter array reports length 4).
// Errors carry their line and column.
std::expected<DrawingDocument, json::JsonError> parse_drawing_document(std::string_view text);

struct SchemaError {
  std::string message{};
  std::string hint{};
  friend bool operator==(const SchemaError&, const SchemaError&) = default;
};
// `schema` must be one of the two ids exactly: else "unsupported drawing
// schema '{}'" with the hint "this drawing was made by a newer Lumovessa
// version".
std::expected<void, SchemaError> check_drawing_schema(const DrawingDocument& doc);

// The id a save writes: the second exactly when the drawing uses sheets, an
// assembly or STEP source, a view's `sheet` or `explode`, a dimension's
// `tolerance` or `axis` or an ordinate dimension, an annotation of a kind
// beyond notes, hole callouts, centre lines and marks, or an annotation's
// `sheet`.
std::string_view required_drawing_schema(const DrawingDocument& doc);

// The indented text of a document without a final line feed. Refused, naming
// the member, when a two-number member (`position`, `center`, a plane's
// `point`) holds a number that is not finite: it would be written as null,
// which no reader takes back. Other non-finite numbers are written null and
// read back as absent.
std::expected<std::string, std::string> serialize_drawing_file(const DrawingDocument& doc);
// The document as one JSON object in the file's members, order and
// omissions, in the writer's layout: the file writes it indented, the
// drawing replies compact. Writes every document; a number that is not
// finite becomes null (the file refuses those in points beforehand).
void write_drawing_document(json::JsonWriter& w, const DrawingDocument& doc);
// The path of the first such member ("views[2].position"), or nothing.
std::optional<std::string> find_non_finite_point(const DrawingDocument& doc);

// "{where} is not a valid Lumovessa drawing: {error}": the file's path, or
// "the recovery snapshot", then the error as users see it.
std::string invalid_drawing_message(std::string_view where, const json::JsonError& error);

}  // namespace lv::drawing
