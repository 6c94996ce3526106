#pragma once
// The page records of a drawing: the drawing-wide page setup (`sheet`), the
// sheet list (`sheets`), the title block and the source model, with their
// words, the paper table and the scale rule that sheets and views share.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/json_rules.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"
#include "kernel/json/writer.hpp"

namespace lv::drawing {

enum class PaperSize { A4, A3, A2, A1, A0, Letter, Tabloid };
enum class SheetOrientation { Landscape, Portrait };
enum class ProjectionMethod { FirstAngle, ThirdAngle };
enum class SourceKind { Part, Assembly, Step };

template <>
struct Words<PaperSize> {
  static constexpr std::array<std::string_view, 7> words{"A4", "A3", "A2", "A1", "A0", "Letter", "Tabloid"};
};
template <>
struct Words<SheetOrientation> {
  static constexpr std::array<std::string_view, 2> words{"landscape", "portrait"};
};
template <>
struct Words<ProjectionMethod> {
  static constexpr std::array<std::string_view, 2> words{"first-angle", "third-angle"};
};
template <>
struct Words<SourceKind> {
  static constexpr std::array<std::string_view, 3> words{"part", "assembly", "step"};
};

// The drawing-wide page setup: what every sheet uses unless its entry in
// `sheets` says otherwise; the projection method is the whole drawing's.
struct SheetDef {
  PaperSize size = PaperSize::A3;
  SheetOrientation orientation = SheetOrientation::Landscape;
  std::optional<double> scale{};  // sheet mm per model mm
  ProjectionMethod projection = ProjectionMethod::FirstAngle;
  friend bool operator==(const SheetDef&, const SheetDef&) = default;
};

// One entry of `sheets`: an id and the page settings in which it differs.
struct Sheet {
  std::string id{};
  std::optional<std::string> name{};
  std::optional<PaperSize> size{};
  std::optional<SheetOrientation> orientation{};
  std::optional<double> scale{};
  friend bool operator==(const Sheet&, const Sheet&) = default;
};

struct TitleBlock {
  std::string title{};  // empty: the document's name is shown
  std::string part_number{};  // key "partNumber"
  std::string material{};
  std::string author{};
  std::string date{};
  std::string revision{};
  std::optional<std::string> company{};
  std::optional<std::string> checked{};
  std::optional<std::string> tolerance{};  // the general tolerance note
  friend bool operator==(const TitleBlock&, const TitleBlock&) = default;
};

struct Source {
  std::string model{};  // the source model's file, a file name or a path
  std::optional<SourceKind> kind{};
  friend bool operator==(const Source&, const Source&) = default;
};

// ---- Paper --------------------------------------------------------------------

struct PaperSides {
  double short_side = 0.0;
  double long_side = 0.0;
};
// Millimetres: A sizes of ISO 216, Letter 8.5 x 11 in, Tabloid 11 x 17 in.
PaperSides paper_sides(PaperSize size);

struct SheetSize {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const SheetSize&, const SheetSize&) = default;
};
// Landscape puts the long side across, portrait the short one.
SheetSize sheet_size(PaperSize size, SheetOrientation orientation);
inline SheetSize sheet_size(const SheetDef& def) { return sheet_size(def.size, def.orientation); }

// ---- The scale rule ----------------------------------------------------------------

// A number, or a text "a:b" (a / b) or a bare decimal text, trimmed;
// finite, above 0 and at most 1000. Messages: "bad scale '{}'" (the text as
// given), "scale must be a number or a string like \"1:2\"", "scale must be
// positive (got {})" (the value as compact JSON).
std::expected<double, std::string> parse_scale(const json::JsonValue& v);
// A scale member in text (null handled by the caller).
Read<double> read_scale(json::TextReader& r);

// ---- Codecs ---------------------------------------------------------------------------

// Text readers: object or positional array; unknown members skipped in
// `sheet`, `titleBlock` and `source`, refused in a `sheets` entry.
Read<SheetDef> read_sheet_def(json::TextReader& r);
Read<TitleBlock> read_title_block(json::TextReader& r);
Read<Source> read_source(json::TextReader& r);
Read<Sheet> read_sheet(json::TextReader& r);
Read<std::vector<Sheet>> read_sheets(json::TextReader& r);

// Value readers; failures read "invalid {label}: {reason}" with the labels
// "sheet", "sheet" and "title block".
std::expected<SheetDef, std::string> decode_sheet_def_value(const json::JsonValue& v);
std::expected<Sheet, std::string> decode_sheet_value(const json::JsonValue& v);
std::expected<TitleBlock, std::string> decode_title_block_value(const json::JsonValue& v);
// The same without the wrapper (for the document's value reader and tests).
Read<SheetDef> sheet_def_from_value(const json::JsonValue& v);
Read<Sheet> sheet_from_value(const json::JsonValue& v);
Read<TitleBlock> title_block_from_value(const json::JsonValue& v);
Read<Source> source_from_value(const json::JsonValue& v);

// Value forms: the written members, as the writers below make them.
json::JsonValue encode_sheet_def_value(const SheetDef& def);
json::JsonValue encode_sheet_value(const Sheet& sheet);
json::JsonValue encode_title_block_value(const TitleBlock& block);

// Word texts.
json::JsonValue paper_size_code(PaperSize size);
std::string_view paper_size_name(PaperSize size);

// Text writers of one record each (objects; the caller writes the key).
void write_sheet_def(json::JsonWriter& w, const SheetDef& def);
void write_sheet(json::JsonWriter& w, const Sheet& sheet);
void write_title_block(json::JsonWriter& w, const TitleBlock& block);
// The members "source" and "sheets" of the document object.
void write_source(json::JsonWriter& w, const Source& source);
void write_sheets(json::JsonWriter& w, const std::vector<Sheet>& sheets);

}  // namespace lv::drawing
