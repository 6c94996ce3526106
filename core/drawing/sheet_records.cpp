/*
 * Converts page setup, sheet entries, title block and source between JSON and their structs.
 * Reading has two routes, from a text stream and from a parsed value, which share the record specs
 * and the one scale rule in parse_scale. The text route hands each member to a callback by its
 * position in the spec, so the spec's member order and the callbacks must change together. Writers
 * emit objects only, leave out unset optionals, and also supply the value forms.
 */
#include "core/drawing/sheet_records.hpp"

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/part/values/text_util.hpp"
#include "kernel/json/record.hpp"

namespace lv::drawing {

using json::JsonValue;
using json::TextReader;

namespace {

// Inclusive upper bound: 1000 passes, 1000.5 is refused.
constexpr double kMaxScale = 1000.0;
constexpr std::string_view kScaleKindMessage = "scale must be a number or a string like \"1:2\"";

// The spec is built on the first call and shared afterwards. Its member order is the index
// read_sheet_def switches on, and also the order of a positional array, so a new member belongs at
// the end with a matching case.
const json::RecordSpec& sheet_def_spec() {
  static const json::RecordSpec spec{
      .name = "SheetDef",
      .members = {{"size", false}, {"orientation", false}, {"scale", false}, {"projection", false}},
      .unknown = json::UnknownMembers::Skip,
      .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

// Unlike the other specs here, this one leaves `unknown` at its default, under which an unknown
// member of a `sheets` entry is refused.
const json::RecordSpec& sheet_spec() {
  static const json::RecordSpec spec{
      .name = "Sheet",
      .members = {{"id", false}, {"name", false}, {"size", false}, {"orientation", false}, {"scale", false}},
      .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

// The first six members are plain texts and the last three nullable ones. read_title_block splits
// the index at 6, so moving a member across that border needs a change there as well.
const json::RecordSpec& title_block_spec() {
  static const json::RecordSpec spec{.name = "TitleBlock",
                                     .members = {{"title", false},
                                                 {"partNumber", false},
                                                 {"material", false},
                                                 {"author", false},
                                                 {"date", false},
                                                 {"revision", false},
                                                 {"company", false},
                                                 {"checked", false},
                                                 {"tolerance", false}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .too_long = json::TooLongArray::FewerElementsInArray};
  return spec;
}

const json::RecordSpec& source_spec() {
  static const json::RecordSpec spec{.name = "Source",
                                     .members = {{"model"}, {"kind", false}},
                                     .unknown = json::UnknownMembers::Skip,
                                     .too_long = json::TooLongArray::FewerElementsInArray,
                                     .length_names_missing_member = true};
  return spec;
}

// Adapts parse_scale, whose error is a bare string, to the error type RecordReader's member
// functions work with.
Read<double> scale_from_value(const JsonValue& v) {
  auto scale = parse_scale(v);
  if (!scale) return std::unexpected(json::json_error(std::move(scale.error())));
  return *scale;
}

// Turns a structured read error into the single text the decode functions return, with the label
// naming the record. A successful record is moved out rather than copied.
template <class T>
std::expected<T, std::string> labelled(Read<T> read, std::string_view label) {
  if (!read) return std::unexpected(invalid_record_text(label, read.error()));
  return std::move(*read);
}

// Assigns only after a successful read, so a failed word never overwrites the default already in
// `out`. Members that may be null go through read_nullable instead.
template <class E>
Status read_word_into(TextReader& r, E& out) {
  LV_DRW_TRY(word, read_word<E>(r));
  out = *word;
  return {};
}

Status read_string_into(TextReader& r, std::string& out) {
  LV_DRW_TRY(s, r.read_string());
  out = std::move(*s);
  return {};
}

}  // namespace

// ---- Paper --------------------------------------------------------------------

PaperSides paper_sides(PaperSize size) {
  // Each pair is short side first; sheet_size relies on that order. The inch formats are converted
  // at 25.4 mm, so Letter is 8.5 x 25.4 = 215.9 by 11 x 25.4 = 279.4.
  switch (size) {
    case PaperSize::A4: return {210.0, 297.0};
    case PaperSize::A3: return {297.0, 420.0};
    case PaperSize::A2: return {420.0, 594.0};
    case PaperSize::A1: return {594.0, 841.0};
    case PaperSize::A0: return {841.0, 1189.0};
    case PaperSize::Letter: return {215.9, 279.4};
    case PaperSize::Tabloid: return {279.4, 431.8};
  }
  // Reached only by a value outside the enumerators; it answers with A3, the default size of
  // SheetDef.
  return {297.0, 420.0};
}

// A3 in landscape gives width 420 and height 297; in portrait the two change places.
SheetSize sheet_size(PaperSize size, SheetOrientation orientation) {
  const PaperSides sides = paper_sides(size);
  if (orientation == SheetOrientation::Landscape) return {sides.long_side, sides.short_side};
  return {sides.short_side, sides.long_side};
}

// ---- The scale rule ----------------------------------------------------------------

std::expected<double, std::string> parse_scale(const JsonValue& v) {
  // Each accepted form only fills `scale`; the range test at the end is common to numbers, ratios
  // and bare decimals.
  double scale = 0.0;
  if (const json::JsonNumber* n = v.as_number()) {
    scale = json::number_to_f64(*n);
  } else if (const std::string* text = v.as_string()) {
    // Quotes the text untrimmed, so the message shows exactly what was given.
    const auto bad = [&] { return std::unexpected(fmt::format("bad scale '{}'", *text)); };
    const std::string_view trimmed = part::trim_unicode(*text);
    // Splits at the first colon and trims each side by itself, so " 1 : 2 " is read as 1 / 2 =
    // 0.5.
    if (const std::size_t colon = trimmed.find(':'); colon != std::string_view::npos) {
      const auto left = part::parse_decimal(part::trim_unicode(trimmed.substr(0, colon)));
      const auto right = part::parse_decimal(part::trim_unicode(trimmed.substr(colon + 1)));
      if (!left || !right) return bad();
      // A zero divisor needs no test of its own: "5:0" gives infinity and "0:0" gives NaN, and the
      // finite check below refuses both.
      scale = *left / *right;
    } else {
      const auto whole = part::parse_decimal(trimmed);
      if (!whole) return bad();
      scale = *whole;
    }
  } else {
    return std::unexpected(std::string(kScaleKindMessage));
  }
  // Written so that NaN fails too.
  if (!(std::isfinite(scale) && scale > 0.0 && scale <= kMaxScale)) {
    // The value is printed as JSON, so a text scale appears in quotes and a number without them.
    return std::unexpected(fmt::format("scale must be positive (got {})", json::to_compact_text(v)));
  }
  return scale;
}

// Takes the whole member as a value first, so text input obeys the same rule as parsed values; the
// reader then adds its own context to the message.
Read<double> read_scale(TextReader& r) {
  LV_DRW_TRY(v, r.read_value());
  auto scale = parse_scale(*v);
  if (!scale) return std::unexpected(r.error_here(scale.error()));
  return *scale;
}

// ---- Text readers ------------------------------------------------------------------

Read<SheetDef> read_sheet_def(TextReader& r) {
  // Members absent from the input keep the struct's initial values: A3, landscape, first-angle and
  // no scale.
  SheetDef def;
  LV_DRW_CHECK(json::read_text_record(r, sheet_def_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return read_word_into(r, def.size);
      case 1: return read_word_into(r, def.orientation);
      case 2: return read_nullable(r, def.scale, read_scale);
      // Stands for index 3, `projection`, the last member in the spec.
      default: return read_word_into(r, def.projection);
    }
  }));
  return def;
}

// An absent id leaves the string empty, and every other absent or null member leaves its optional
// unset, which means the drawing-wide setting applies.
Read<Sheet> read_sheet(TextReader& r) {
  Sheet sheet;
  LV_DRW_CHECK(json::read_text_record(r, sheet_spec(), [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return read_string_into(r, sheet.id);
      case 1: return read_nullable_string(r, sheet.name);
      case 2: return read_nullable(r, sheet.size, read_word<PaperSize>);
      case 3: return read_nullable(r, sheet.orientation, read_word<SheetOrientation>);
      default: return read_nullable(r, sheet.scale, read_scale);
    }
  }));
  return sheet;
}

// Entries keep their input order. The first entry that fails ends the read with its error and the
// sheets gathered so far are dropped. Ids are not compared here, so neither an empty nor a
// repeated id is refused at this point.
Read<std::vector<Sheet>> read_sheets(TextReader& r) {
  std::vector<Sheet> sheets;
  LV_DRW_CHECK(json::read_text_sequence(r, [&](std::size_t) -> Status {
    LV_DRW_TRY(sheet, read_sheet(r));
    sheets.push_back(std::move(*sheet));
    return {};
  }));
  return sheets;
}

Read<TitleBlock> read_title_block(TextReader& r) {
  TitleBlock block;
  // These tables map a spec index to its destination, in the same order as title_block_spec. They
  // point into the local `block`, so they are used only before it is returned.
  std::string* const texts[] = {&block.title, &block.part_number, &block.material,
                                &block.author, &block.date, &block.revision};
  std::optional<std::string>* const notes[] = {&block.company, &block.checked, &block.tolerance};
  LV_DRW_CHECK(json::read_text_record(r, title_block_spec(), [&](std::size_t i) -> Status {
    if (i < 6) return read_string_into(r, *texts[i]);
    // Index 6 goes to notes[0], `company`, and index 8 to notes[2], `tolerance`.
    return read_nullable_string(r, *notes[i - 6]);
  }));
  return block;
}

Read<Source> read_source(TextReader& r) {
  Source source;
  LV_DRW_CHECK(json::read_text_record(r, source_spec(), [&](std::size_t i) -> Status {
    // `model` must be a string when given, while `kind` may also be null and then stays unset.
    if (i == 0) return read_string_into(r, source.model);
    return read_nullable(r, source.kind, read_word<SourceKind>);
  }));
  return source;
}

// ---- Value readers ------------------------------------------------------------------

Read<SheetDef> sheet_def_from_value(const JsonValue& v) {
  // The reader's member calls return plain values even when something is wrong; whether the record
  // is good is known only from finish(), so `def` must not be used before that.
  json::RecordReader r(v, sheet_def_spec());
  SheetDef def;
  // The fallbacks repeat the member initializers of SheetDef, which the text reader uses directly.
  // Change both together, or the two routes will read the same input differently.
  def.size = r.defaulted_with<PaperSize>("size", PaperSize::A3, word_from_value<PaperSize>);
  def.orientation =
      r.defaulted_with<SheetOrientation>("orientation", SheetOrientation::Landscape, word_from_value<SheetOrientation>);
  def.scale = r.optional_with<double>("scale", scale_from_value);
  def.projection =
      r.defaulted_with<ProjectionMethod>("projection", ProjectionMethod::FirstAngle, word_from_value<ProjectionMethod>);
  return r.finish(std::move(def));
}

Read<Sheet> sheet_from_value(const JsonValue& v) {
  json::RecordReader r(v, sheet_spec());
  Sheet sheet;
  // Only the id has a fallback value; the optionals stay unset so that a sheet setting that was
  // left out can be told from one equal to the default.
  sheet.id = r.defaulted<std::string>("id", std::string());
  sheet.name = r.optional<std::string>("name");
  sheet.size = r.optional_with<PaperSize>("size", word_from_value<PaperSize>);
  sheet.orientation = r.optional_with<SheetOrientation>("orientation", word_from_value<SheetOrientation>);
  sheet.scale = r.optional_with<double>("scale", scale_from_value);
  return r.finish(std::move(sheet));
}

Read<TitleBlock> title_block_from_value(const JsonValue& v) {
  json::RecordReader r(v, title_block_spec());
  TitleBlock block;
  // An absent plain text becomes an empty string, while the three notes below stay unset, matching
  // what read_title_block yields.
  block.title = r.defaulted<std::string>("title", std::string());
  block.part_number = r.defaulted<std::string>("partNumber", std::string());
  block.material = r.defaulted<std::string>("material", std::string());
  block.author = r.defaulted<std::string>("author", std::string());
  block.date = r.defaulted<std::string>("date", std::string());
  block.revision = r.defaulted<std::string>("revision", std::string());
  block.company = r.optional<std::string>("company");
  block.checked = r.optional<std::string>("checked");
  block.tolerance = r.optional<std::string>("tolerance");
  return r.finish(std::move(block));
}

Read<Source> source_from_value(const JsonValue& v) {
  json::RecordReader r(v, source_spec());
  Source source;
  // `model` is the one member read with field() rather than with a fallback, as it is the one the
  // spec does not mark `false`.
  source.model = r.field<std::string>("model");
  source.kind = r.optional_with<SourceKind>("kind", word_from_value<SourceKind>);
  return r.finish(std::move(source));
}

// Shares the label "sheet" with decode_sheet_value, so the message alone does not tell the page
// setup from a list entry.
std::expected<SheetDef, std::string> decode_sheet_def_value(const JsonValue& v) {
  return labelled(sheet_def_from_value(v), "sheet");
}

std::expected<Sheet, std::string> decode_sheet_value(const JsonValue& v) { return labelled(sheet_from_value(v), "sheet"); }

std::expected<TitleBlock, std::string> decode_title_block_value(const JsonValue& v) {
  return labelled(title_block_from_value(v), "title block");
}

// ---- Writers ------------------------------------------------------------------------

json::JsonValue paper_size_code(PaperSize size) { return JsonValue(word_text(size)); }
std::string_view paper_size_name(PaperSize size) { return word_text(size); }

// Size, orientation and projection are written even when they equal the defaults; only an unset
// scale is left out.
void write_sheet_def(json::JsonWriter& w, const SheetDef& def) {
  w.begin_object();
  w.member("size", word_text(def.size));
  w.member("orientation", word_text(def.orientation));
  if (def.scale) w.key("scale").float_number(*def.scale);
  w.member("projection", word_text(def.projection));
  w.end_object();
}

// A member left out means the sheet follows the drawing-wide setup, so unset optionals must not be
// written as defaults.
void write_sheet(json::JsonWriter& w, const Sheet& sheet) {
  w.begin_object();
  w.member("id", std::string_view(sheet.id));
  if (sheet.name) w.member("name", std::string_view(*sheet.name));
  if (sheet.size) w.member("size", word_text(*sheet.size));
  if (sheet.orientation) w.member("orientation", word_text(*sheet.orientation));
  if (sheet.scale) w.key("scale").float_number(*sheet.scale);
  w.end_object();
}

// The six plain texts are written even when empty. A note is left out only when unset: one holding
// an empty string is still written, so the difference survives a round trip.
void write_title_block(json::JsonWriter& w, const TitleBlock& block) {
  w.begin_object();
  w.member("title", std::string_view(block.title));
  w.member("partNumber", std::string_view(block.part_number));
  w.member("material", std::string_view(block.material));
  w.member("author", std::string_view(block.author));
  w.member("date", std::string_view(block.date));
  w.member("revision", std::string_view(block.revision));
  if (block.company) w.member("company", std::string_view(*block.company));
  if (block.checked) w.member("checked", std::string_view(*block.checked));
  if (block.tolerance) w.member("tolerance", std::string_view(*block.tolerance));
  w.end_object();
}

// Writes its own key, so the writer must be inside an open object when this is called.
void write_source(json::JsonWriter& w, const Source& source) {
  w.key("source").begin_object();
  w.member("model", std::string_view(source.model));
  if (source.kind) w.member("kind", word_text(*source.kind));
  w.end_object();
}

// An empty list still writes the key with an empty array.
void write_sheets(json::JsonWriter& w, const std::vector<Sheet>& sheets) {
  w.key("sheets").begin_array();
  for (const Sheet& s : sheets) write_sheet(w, s);
  w.end_array();
}

// The value forms run the text writers, so which members are left out is decided in one place for
// both.
json::JsonValue encode_sheet_def_value(const SheetDef& def) { return value_form(def, write_sheet_def); }
json::JsonValue encode_sheet_value(const Sheet& sheet) { return value_form(sheet, write_sheet); }
json::JsonValue encode_title_block_value(const TitleBlock& block) { return value_form(block, write_title_block); }

}  // namespace lv::drawing
